#pragma once

// The icon and logo live in the shell library's resources; a static library's
// resources must be registered before their first use.
void initShellResources();
