#include "invoke_script.hpp"

#include <nlohmann/json.hpp>

namespace kerangka::detail {

namespace {
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }
}  // namespace

// The invoke function resolves or rejects only on a well-formed answer of the
// shell. A dropped request (wrong key, malformed, web view gone) shows up as a
// failed transport or an answer without `ok`; its promise then never settles,
// as if nobody had answered. Everything the function uses is captured before
// any page script runs, so a page that replaces `JSON`, `Promise` or the
// channel later cannot redirect requests of other scripts.
std::string render_invoke_script(std::string_view key) {
  std::string script = R"JS(
(function () {
  "use strict";
  if (window.__kerangka) return;
  var post = window.)JS";
  script += kChannelFunction;
  script += R"JS(;
  var stringify = JSON.stringify;
  var isView = ArrayBuffer.isView;
  var toArray = Array.from;
  var Bytes = Uint8Array;
  var Buffer = ArrayBuffer;
  var P = Promise;
  var KEY = )JS";
  script += js_string(key);
  script += R"JS(;
  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      var message = { cmd: String(cmd), key: KEY };
      if (args instanceof Buffer) {
        message.bytes = toArray(new Bytes(args));
      } else if (isView(args)) {
        message.bytes = toArray(new Bytes(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.args = args === undefined ? {} : args;
      }
      var body;
      try {
        body = stringify(message);
      } catch (e) {
        reject(e);
        return;
      }
      if (typeof post !== "function") return;
      post(body).then(function (reply) {
        if (reply && reply.ok === true) resolve(reply.value);
        else if (reply && reply.ok === false) reject(reply.value);
      }, function () {});
    });
  }
  var shell = {};
  Object.defineProperty(shell, "invoke", { value: invoke, enumerable: true });
  Object.defineProperty(window, "__KERANGKA__", { value: true });
  Object.defineProperty(window, "__kerangka", { value: shell });
})();
)JS";
  return script;
}

std::string render_labels_script(std::string_view window_label, std::string_view webview_label) {
  std::string script = R"JS(
(function () {
  var shell = window.__kerangka;
  if (!shell || shell.metadata) return;
  Object.defineProperty(shell, "metadata", { enumerable: true, value: Object.freeze({
    currentWindow: Object.freeze({ label: )JS";
  script += js_string(window_label);
  script += R"JS( }),
    currentWebview: Object.freeze({ windowLabel: )JS";
  script += js_string(window_label);
  script += ", label: ";
  script += js_string(webview_label);
  script += R"JS( })
  }) });
})();
)JS";
  return script;
}

}  // namespace kerangka::detail
