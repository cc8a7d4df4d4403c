#pragma once

namespace kerangka::win32 {

// Tells the user that the WebView2 runtime is missing, with a link to its
// download page, and waits until the dialog is closed. A dialog that cannot
// be shown is passed over in silence.
void show_runtime_missing_dialog();

}  // namespace kerangka::win32
