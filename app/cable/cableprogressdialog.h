#pragma once

// Installs the progress window interactive cable operations show: a modal progress
// dialog with an Abort button.
void installCableProgressDialog();
