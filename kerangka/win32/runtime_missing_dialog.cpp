/*
 * Shows a blocking error dialog that says the WebView2 runtime could not be found and links to its
 * download page. The dialog has an error icon and an OK button. Clicking the link goes through
 * on_dialog_event, which hands the link's target to the shell to open while the dialog stays up.
 * The dialog's result is not used.
 */
#include "runtime_missing_dialog.hpp"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

namespace kerangka::win32 {

namespace {

// The macro is used twice, so that the link's visible text and its href cannot differ.
#define KERANGKA_WEBVIEW2_DOWNLOAD L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/"

// The <A href> markup becomes a link only because TDF_ENABLE_HYPERLINKS is set in the config.
constexpr wchar_t kContent[] =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from <A href=\"" KERANGKA_WEBVIEW2_DOWNLOAD L"\">"
    KERANGKA_WEBVIEW2_DOWNLOAD L"</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.";

#undef KERANGKA_WEBVIEW2_DOWNLOAD

// The link opens in the default browser; the dialog stays until OK or
// cancel.
HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    const auto* href = reinterpret_cast<const wchar_t*>(lparam);
    if (href != nullptr) ::ShellExecuteW(nullptr, nullptr, href, nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_runtime_missing_dialog() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  // TDF_ALLOW_DIALOG_CANCELLATION lets Esc and the close box dismiss the dialog, though it has no
  // Cancel button.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  // There is no main instruction, so the content text is the dialog's only message.
  config.pszMainInstruction = nullptr;
  config.pszContent = kContent;
  config.pfCallback = &on_dialog_event;
  int button = 0;
  (void)::TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace kerangka::win32
