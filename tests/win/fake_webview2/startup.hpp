#pragma once
// What every entry of the fake does first, once per process: runs the
// commands in FAKE_WEBVIEW2_SETUP (separated by ';'), so that a test can set
// the fake up before the program under test makes its first call.
namespace fake_webview2 {

void ensure_started();

}  // namespace fake_webview2
