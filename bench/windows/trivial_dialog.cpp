// Baseline: a GUI program that shows a task dialog at once, like the
// program's missing-runtime dialog (same flags, buttons and icon).
#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = L"A dialog.\n\nWith <A href=\"https://example.invalid/\">a link</A>.";
  int button = 0;
  ::TaskDialogIndirect(&config, &button, nullptr, nullptr);
  return 0;
}
