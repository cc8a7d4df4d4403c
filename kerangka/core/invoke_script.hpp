#pragma once
// The shell's own page scripts, injected at the start of every document.
#include <string>
#include <string_view>

namespace kerangka::detail {

// The name of the function a backend's channel script leaves on `window`: it
// takes the request as JSON text ({cmd, key, args} or {cmd, key, bytes}) and
// returns a promise of the shell's answer {ok, value}; it rejects (or never
// settles) when the shell dropped the request.
inline constexpr std::string_view kChannelFunction = "__kerangka_ipc";

// The shell's flag and its internal object `window.__kerangka` with
// `invoke(cmd, args)`, carrying `key` as a JSON string.
std::string render_invoke_script(std::string_view key);

// `window.__kerangka.metadata`: the labels of the current window and web view.
std::string render_labels_script(std::string_view window_label, std::string_view webview_label);

}  // namespace kerangka::detail
