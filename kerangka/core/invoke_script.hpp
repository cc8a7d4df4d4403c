#pragma once
// The shell's own page scripts, injected at the start of every document.
#include <string>
#include <string_view>

namespace kerangka::detail {

// The shell's flag and its internal object `window.__kerangka` with
// `invoke(cmd, args)`, which sends the page-message envelope through the
// engine's channel function (backend::kChannelFunction) with `key` in it.
std::string render_invoke_script(std::string_view key);

// `window.__kerangka.metadata`: the labels of the current window and web view.
std::string render_labels_script(std::string_view window_label, std::string_view webview_label);

}  // namespace kerangka::detail
