#include "invoke_script.hpp"

#include <nlohmann/json.hpp>

#include "kerangka/backend.hpp"

namespace kerangka::detail {

namespace {
std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }
}  // namespace

// The invoke function resolves or rejects only on a well-formed answer of the
// shell. A dropped request (wrong key, web view gone) shows up as a failed
// transport or an answer without `ok`; its promise then never settles, as if
// nobody had answered.
//
// Page scripts run after this one and may hook any built-in they can reach
// (Object.prototype setters and toJSON, Function.prototype.call, Promise's
// then, ...). So every built-in used here is taken now, and the key never
// sits in an object or passes through a function a page can reach: the
// message is one string, joined with `+` from strings made here; the page's
// own arguments are serialised on their own.
std::string render_invoke_script(std::string_view key) {
  std::string script = R"JS(
(function () {
  "use strict";
  if (window.__kerangka) return;
  var post = window.)JS";
  script += backend::kChannelFunction;
  script += R"JS(;
  var stringify = JSON.stringify;
  var toText = String;
  var isView = ArrayBuffer.isView;
  var toArray = Array.from;
  var Bytes = Uint8Array;
  var Buffer = ArrayBuffer;
  var P = Promise;
  var then = P.prototype.then;
  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var KEY = )JS";
  script += js_string(key);
  script += R"JS(;
  var KEY_MEMBER = ',"key":' + stringify(KEY);
  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      var body;
      try {
        var tail;
        if (args instanceof Buffer) {
          tail = ',"bytes":' + stringify(toArray(new Bytes(args))) + '}';
        } else if (isView(args)) {
          tail = ',"bytes":' + stringify(toArray(new Bytes(args.buffer, args.byteOffset, args.byteLength))) + '}';
        } else {
          var text = stringify(args === undefined ? {} : args);
          tail = typeof text === "string" ? ',"args":' + text + '}' : '}';
        }
        body = '{"cmd":' + stringify(toText(cmd)) + KEY_MEMBER + tail;
      } catch (e) {
        reject(e);
        return;
      }
      if (typeof post !== "function") return;
      apply(then, post(body), [function (reply) {
        if (reply && reply.ok === true) resolve(reply.value);
        else if (reply && reply.ok === false) reject(reply.value);
      }, function () {}]);
    });
  }
  var shell = {};
  defineProperty(shell, "invoke", { value: invoke, enumerable: true });
  defineProperty(window, "__KERANGKA__", { value: true });
  defineProperty(window, "__kerangka", { value: shell });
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
