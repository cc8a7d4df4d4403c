/*
 * Implements a top-level shell window and the child container that its content fills. create
 * registers both window classes, makes the hidden window with the object as its creation
 * parameter, adds the container at the client area's size, and then shows the window. Both window
 * procedures find the object through GWLP_USERDATA. attach_view marks the window as known to the
 * shell; only from then on is a close carried out and the shell told of the window's destruction.
 * After WM_NCDESTROY, window_ is null, and the queries that check it return the closed-window
 * error.
 */
#include "top_window.hpp"

#include <algorithm>

#include "engine.hpp"
#include "foreground.hpp"
#include "os_error.hpp"
#include "placement.hpp"
#include "wide_text.hpp"

namespace kerangka::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"kerangka-window";
constexpr wchar_t kContainerClass[] = L"kerangka-container";
// The same style and extended style go into the placement and minimum-size calculations, so the
// outer sizes computed there match the window as it is created.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = 0;

void register_classes(HINSTANCE instance, WNDPROC window_proc, WNDPROC container_proc) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // COLOR_WINDOW + 1 is how a system colour is passed as a class background brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  // Each fails harmlessly when registered before.
  ::RegisterClassExW(&window_class);
  // The container class reuses the same structure, changing only its procedure and name, so it
  // shares the cursor, redraw style and background.
  window_class.lpfnWndProc = container_proc;
  window_class.lpszClassName = kContainerClass;
  ::RegisterClassExW(&window_class);
}

// Returns null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY or the destructor
// has cleared it.
TopWindow* from(HWND window) { return reinterpret_cast<TopWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

// When GetClientRect fails, the rectangle stays all zero.
RECT client_rect(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  return rect;
}

}  // namespace

// Only copies what the window needs later; the native windows are made in create.
TopWindow::TopWindow(Win32Engine& engine, const backend::WindowSpec& wanted, std::optional<UniqueIcon> icon)
    : engine_(engine),
      label_(wanted.label),
      webview_label_(wanted.webview_label),
      min_size_(wanted.min_size),
      icon_(std::move(icon)) {}

// The user data is cleared before DestroyWindow, so WM_NCDESTROY finds no object and on_destroyed
// never runs from the destructor, where shared_from_this would fail and the shell would be told of
// a window being torn down.
TopWindow::~TopWindow() {
  end_view();
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

Result<std::shared_ptr<TopWindow>> TopWindow::create(Win32Engine& engine, const backend::WindowSpec& wanted,
                                                    std::optional<UniqueIcon> icon) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  register_classes(instance, &TopWindow::window_proc, &TopWindow::container_proc);
  // A shared_ptr is needed because on_destroyed calls shared_from_this. The raw pointer goes in as
  // the creation parameter that WM_NCCREATE picks up.
  auto self = std::make_shared<TopWindow>(engine, wanted, std::move(icon));

  const InitialPlacement placement = initial_placement(wanted, kStyle, kExStyle);
  // Without a stored position, CW_USEDEFAULT lets the system choose where the window goes.
  const POINT position = placement.position.value_or(POINT{CW_USEDEFAULT, CW_USEDEFAULT});
  const std::wstring title = platform::windows::widen(wanted.title);
  // Made hidden, so that a window asked for full screen never shows framed.
  const HWND window = ::CreateWindowExW(kExStyle, kWindowClass, title.c_str(), kStyle, position.x, position.y,
                                        placement.outer.cx, placement.outer.cy, nullptr, nullptr, instance, self.get());
  // Nothing native exists yet, so dropping self is enough.
  if (window == nullptr) {
    return make_error(ErrorKind::Runtime,
                      "the native window could not be created: " + platform::windows::os_error_text(::GetLastError()));
  }
  const RECT client = client_rect(window);
  // The client rectangle starts at (0,0), so right and bottom are its width and height.
  self->container_ = ::CreateWindowExW(0, kContainerClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                       client.right, client.bottom, window, nullptr, instance, self.get());
  if (self->container_ == nullptr) {
    const DWORD error = ::GetLastError();
    // Destroying the top window also destroys its children. Because attached_ is false, the shell
    // is not told.
    self->destroy_unannounced();
    return make_error(ErrorKind::Runtime,
                      "the web view's container could not be created: " + platform::windows::os_error_text(error));
  }

  // Full screen is entered before the first ShowWindow, so the framed window is never seen.
  if (wanted.fullscreen) self->fullscreen_.enter(window);
  ::ShowWindow(window, SW_SHOWNORMAL);
  bring_to_foreground(window);
  return self;
}

void TopWindow::attach_view(std::unique_ptr<ViewHost> view) {
  view_ = std::move(view);
  attached_ = true;
  // The client area may have changed while the content was being made.
  fit_container();
  // A close that came during making is posted again rather than run here. It then passes through
  // WM_CLOSE with attached_ set and reaches DefWindowProcW, which destroys the window.
  if (close_deferred_ && window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void TopWindow::destroy_unannounced() {
  // Cleared first, because DestroyWindow runs on_destroyed synchronously and would otherwise tell
  // the shell.
  attached_ = false;
  end_view();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void TopWindow::close_container() {
  end_view();
  if (container_ != nullptr) {
    ::DestroyWindow(container_);
    // Nulling container_ makes fit_container do nothing and webview_label return nullopt, while
    // the top window itself stays.
    container_ = nullptr;
  }
}

void TopWindow::end_view() {
  // Moving the view out before close() means a second call (WM_DESTROY, then the destructor) finds
  // nothing. It also means container sizes no longer reach the view while it closes.
  if (auto view = std::move(view_)) view->close();
}

void TopWindow::fit_container() {
  if (window_ == nullptr || container_ == nullptr) return;
  const RECT client = client_rect(window_);
  ::MoveWindow(container_, 0, 0, client.right, client.bottom, TRUE);
}

// The shell learns of the end once the window is gone. The shell may drop
// its last reference to this object while it is told; it lives until the
// message is handled.
void TopWindow::on_destroyed() {
  // Holds the object alive through the host call, which may release the last other reference.
  auto keep = shared_from_this();
  window_ = nullptr;
  container_ = nullptr;
  // The icon is released only now, after the window that showed it is gone.
  icon_.reset();
  if (attached_) {
    attached_ = false;
    engine_.host().on_window_destroyed(label_);
  }
}

LRESULT CALLBACK TopWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_GETMINMAXINFO arrives before WM_NCCREATE and goes to DefWindowProcW, since from() is still
  // null. window_ is set here so that WM_CREATE can already send WM_SETICON to it.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TopWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  TopWindow* self = from(window);
  if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    const LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
    self->on_destroyed();
    return result;
  }
  return self->handle(message, wparam, lparam);
}

LRESULT TopWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // The icon goes with the window from its creation, as the window's
      // own (small) icon. No separate large icon is set: the shell takes the
      // taskbar's from the executable's icon resource.
      if (icon_) ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_->get()));
      return 0;
    case WM_GETMINMAXINFO:
      // The minimum applies to the framed window only, never in full screen.
      if (min_size_ && !fullscreen_.active()) {
        // min_size_ is in logical units. It is scaled to outer pixels at the window's DPI, with
        // the frame included.
        const SIZE least = minimum_outer_size(*min_size_, kStyle, kExStyle, window_dpi(window_));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The larger of the two values wins, so a min_size below the system's own minimum track
        // size never lowers it.
        info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, least.cx);
        info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, least.cy);
      }
      return 0;
    case WM_SIZE:
      // A minimized window reports a zero client area. Skipping it keeps the content's last size
      // for when the window is restored.
      if (wparam != SIZE_MINIMIZED) fit_container();
      return 0;
    case WM_SETFOCUS:
      if (view_) view_->focus();
      return 0;
    case WM_DPICHANGED:
      // The window keeps its logical size on a monitor of another scale.
      if (!fullscreen_.active()) {
        // The system passes its suggested outer rectangle for the new scale in lparam.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_CLOSE:
      // Closing while the content is being made would leave the shell a
      // window that is gone; the close is carried out once it is made.
      if (!attached_) {
        close_deferred_ = true;
        return 0;
      }
      // Falls through to DefWindowProcW, which destroys the window.
      break;
    case WM_DESTROY:
      // The parent gets WM_DESTROY before its children are destroyed, so the content is let go
      // while the container still exists.
      end_view();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

// The container has no handle field of its own. It stores the object only to forward its size to
// the view.
LRESULT CALLBACK TopWindow::container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TopWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (message == WM_SIZE) {
    // The view gets the container's client rectangle, which always starts at (0,0).
    if (TopWindow* self = from(window); self != nullptr && self->view_) self->view_->resize(client_rect(window));
    return 0;
  }
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

Error TopWindow::gone() const {
  return make_error(ErrorKind::Runtime, "the window `" + label_ + "` has been closed");
}

// Returns no label once the container was closed or the window is gone, because the window then
// holds no web view.
std::optional<std::string> TopWindow::webview_label() const {
  if (window_ == nullptr || container_ == nullptr) return std::nullopt;
  return webview_label_;
}

Result<bool> TopWindow::is_fullscreen() {
  if (window_ == nullptr) return gone();
  return fullscreen_.active();
}

Result<void> TopWindow::set_fullscreen(bool fullscreen) {
  if (window_ == nullptr) return gone();
  if (fullscreen) {
    fullscreen_.enter(window_);
  } else {
    fullscreen_.leave(window_);
  }
  return ok();
}

Result<void> TopWindow::maximize() {
  if (window_ == nullptr) return gone();
  ::ShowWindow(window_, SW_MAXIMIZE);
  return ok();
}

Result<void> TopWindow::unminimize() {
  if (window_ == nullptr) return gone();
  // Only a minimized window is restored, so a maximized window is left maximized.
  if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
  return ok();
}

Result<void> TopWindow::set_focus() {
  if (window_ == nullptr) return gone();
  // A hidden, minimized or already foreground window is left as it is.
  if (::IsWindowVisible(window_) && !::IsIconic(window_) && ::GetForegroundWindow() != window_) {
    bring_to_foreground(window_);
  }
  return ok();
}

Result<bool> TopWindow::is_maximized() {
  if (window_ == nullptr) return gone();
  return ::IsZoomed(window_) != FALSE;
}

Result<bool> TopWindow::is_minimized() {
  if (window_ == nullptr) return gone();
  return ::IsIconic(window_) != FALSE;
}

Result<bool> TopWindow::is_focused() {
  if (window_ == nullptr) return gone();
  return ::GetForegroundWindow() == window_;
}

Result<bool> TopWindow::is_visible() {
  if (window_ == nullptr) return gone();
  return ::IsWindowVisible(window_) != FALSE;
}

Result<std::string> TopWindow::title() {
  if (window_ == nullptr) return gone();
  const int length = ::GetWindowTextLengthW(window_);
  // One extra character makes room for the terminator; a negative length counts as zero.
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  // The buffer is cut to the count actually copied, and a failed call leaves it empty. For
  // example, for the title "Main" the length is 4, the buffer holds 5, 4 are copied, and the
  // string keeps 4.
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
  return platform::windows::narrow(text);
}

void TopWindow::hide() {
  // Unlike the other methods, hiding a window that is gone does nothing and reports no error.
  if (window_ != nullptr) ::ShowWindow(window_, SW_HIDE);
}

}  // namespace kerangka::win32
