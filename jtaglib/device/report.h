#pragma once
namespace kestre {
// The library's message boxes: one line "Caption: text" on standard error.
void showMessage(const char *caption, const char *text);
}
