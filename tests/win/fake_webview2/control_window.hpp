#pragma once
// The control channel for other processes: a hidden top-level window of
// class protocol::kControlClass whose title is the channel's name
// (FAKE_WEBVIEW2_CHANNEL, or protocol::kDefaultChannel), so that a driver
// finds it with FindWindowW. It takes one command per WM_COPYDATA and sends
// the answer back by WM_COPYDATA to the window named in wParam. It belongs
// to the thread that made the first environment, the thread that owns the
// web view, so that events are raised there.
namespace fake_webview2 {

// Makes the window on the calling thread, unless the process has one.
void ensure_control_window();

}  // namespace fake_webview2
