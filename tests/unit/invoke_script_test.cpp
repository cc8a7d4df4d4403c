// The shell's page-side invoke script, run in a JavaScript engine against a
// stand-in channel.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "invoke_script.hpp"

// The engine keeps small allocations of its own until the process ends; they
// are not this code's leaks. (Read only by the leak checker of sanitizer
// builds.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

namespace {

// Each test gets a new context on one shared engine. `eval` is the only way into the page, and
// `load` runs the rendered script in it. The page globals `sent`, `pending` and `results` record
// each request, its open promise and how each tracked call ended.
class InvokeScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // One engine for the whole run, kept to the end: each test gets a fresh
    // global object of its own.
    static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
    // A fresh context per test means globals, channel replacements and `window.__kerangka` from
    // one test never reach the next.
    context_ = jsc_context_new_with_virtual_machine(machine);
    // `window` is the global object; the channel records each request and
    // leaves its promise for the test to settle.
    eval(R"JS(
      var window = globalThis;
      var sent = [];
      var pending = [];
      var results = {};
      window.__kerangka_ipc = function (body) {
        sent.push(JSON.parse(body));
        return new Promise(function (resolve, reject) { pending.push({resolve: resolve, reject: reject}); });
      };
      function track(name, promise) {
        results[name] = 'pending';
        promise.then(function (v) { results[name] = 'resolved:' + JSON.stringify(v); },
                     function (e) { results[name] = 'rejected:' + String(e); });
      }
    )JS");
  }
  // Only the context is released; the static machine lives until the process ends.
  void TearDown() override { g_object_unref(context_); }

  // Returns the value's string form, or "exception: " plus the message when the code threw, or an
  // empty string when the engine gave neither, so tests compare plain strings.
  std::string eval(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    JSCException* exception = jsc_context_get_exception(context_);
    std::string out;
    if (exception) {
      out = std::string("exception: ") + jsc_exception_get_message(exception);
      // Clearing here keeps a thrown error from showing up again in the next `eval` of the same
      // test.
      jsc_context_clear_exception(context_);
    } else if (value) {
      char* text = jsc_value_to_string(value);
      out = text ? text : "";
      g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
  }

  // A rendered script that throws would come back as "exception: …" instead of "undefined" and
  // fail here.
  void load(const std::string& key) { ASSERT_EQ(eval(kerangka::detail::render_invoke_script(key)), "undefined"); }

  JSCContext* context_ = nullptr;
};

// `sent` holds each request parsed back from the channel's JSON body. The key uses every
// punctuation mark of the z85 alphabet and must arrive unchanged. Omitted arguments become {},
// while an explicit null stays null.
TEST_F(InvokeScript, SendsCommandKeyAndArguments) {
  load("k3y.-:+=^!/*?&<>()[]{}@%$#");
  eval("track('a', window.__kerangka.invoke('buka_tautan', {url: 'https://a.b/'}));");
  EXPECT_EQ(eval("JSON.stringify(sent[0])"),
            R"({"cmd":"buka_tautan","key":"k3y.-:+=^!/*?&<>()[]{}@%$#","args":{"url":"https://a.b/"}})");
  eval("track('b', window.__kerangka.invoke('alih_layar_penuh'));");
  EXPECT_EQ(eval("JSON.stringify(sent[1].args)"), "{}") << "missing arguments travel as {}";
  eval("track('c', window.__kerangka.invoke('x', null));");
  EXPECT_EQ(eval("JSON.stringify(sent[2].args)"), "null");
}

// The key holds a quote, a backslash, a closing script tag and a newline, which
// `render_invoke_script` must escape. In the JavaScript comparison, 'a"b\\c</script>\n' decodes to
// the same characters as the C++ literal.
TEST_F(InvokeScript, KeysThatNeedEscapingStayIntact) {
  load("a\"b\\c</script>\n");
  eval("track('a', window.__kerangka.invoke('x', {}));");
  EXPECT_EQ(eval("sent[0].key === 'a\"b\\\\c</script>\\n'"), "true");
}

// Byte payloads go under "bytes" in place of "args". A subarray sends only its own view:
// [9,8,7,6].subarray(1,3) gives [8,7]. A bare ArrayBuffer is sent too.
TEST_F(InvokeScript, BytesTravelAsBytes) {
  load("k");
  eval("track('a', window.__kerangka.invoke('x', new Uint8Array([1, 2, 255])));");
  eval("track('b', window.__kerangka.invoke('x', new Uint8Array([9, 8, 7, 6]).subarray(1, 3)));");
  eval("track('c', window.__kerangka.invoke('x', new Uint8Array([5]).buffer));");
  EXPECT_EQ(eval("JSON.stringify(sent[0])"), R"({"cmd":"x","key":"k","bytes":[1,2,255]})");
  EXPECT_EQ(eval("JSON.stringify(sent[1].bytes)"), "[8,7]");
  EXPECT_EQ(eval("JSON.stringify(sent[2].bytes)"), "[5]");
}

// Five requests are settled five ways. Only an answer carrying `ok` settles the caller: ok true
// resolves with `value`, and ok false rejects with `value` as the message. Each result is read in
// a later `eval`, after the promise reactions have run.
TEST_F(InvokeScript, SettlesOnlyOnTheShellsAnswer) {
  load("k");
  for (const char* name : {"ok", "err", "bare", "dropped", "garbage"}) {
    eval(std::string("track('") + name + "', window.__kerangka.invoke('x', {}));");
  }
  eval("pending[0].resolve({ok: true, value: 42});");
  eval("pending[1].resolve({ok: false, value: 'Command x not found'});");
  eval("pending[2].resolve({});");
  eval("pending[3].reject(new TypeError('Load failed'));");
  eval("pending[4].resolve(null);");
  EXPECT_EQ(eval("results.ok"), "resolved:42");
  EXPECT_EQ(eval("results.err"), "rejected:Command x not found");
  EXPECT_EQ(eval("results.bare"), "pending") << "an answer without `ok` is no answer";
  EXPECT_EQ(eval("results.dropped"), "pending") << "a dropped request never settles";
  EXPECT_EQ(eval("results.garbage"), "pending");
}

// A cyclic object cannot be turned into JSON, so the call rejects before anything reaches the
// channel.
TEST_F(InvokeScript, UnserialisableArgumentsReject) {
  load("k");
  eval("var cyc = {}; cyc.self = cyc; track('a', window.__kerangka.invoke('x', cyc));");
  EXPECT_EQ(eval("results.a.indexOf('rejected:')"), "0");
  EXPECT_EQ(eval("sent.length"), "0");
}

// `first` is taken after the first load, so the identity check shows that a second load under
// another key, a replaced channel and both kinds of assignment leave the original object and key
// "k" in place.
TEST_F(InvokeScript, ThePageCannotReplaceOrRedirectIt) {
  load("k");
  eval("var first = window.__kerangka;");
  // A second run, a replaced channel and assignments change nothing.
  load("other");
  eval("window.__kerangka_ipc = function () { throw new Error('redirected'); };");
  eval("window.__kerangka = {invoke: function () { return 'fake'; }};");
  eval("window.__kerangka.invoke = function () { return 'fake'; };");
  EXPECT_EQ(eval("window.__kerangka === first"), "true");
  eval("track('a', window.__kerangka.invoke('x', {}));");
  EXPECT_EQ(eval("sent.length"), "1");
  EXPECT_EQ(eval("sent[0].key"), "k");
  EXPECT_EQ(eval("window.__KERANGKA__"), "true");
  // JSON and Promise replaced later are not used either.
  eval("JSON.stringify = function () { return '{}'; }; Promise = function () {};");
  eval("track('b', window.__kerangka.invoke('y', {}));");
  EXPECT_EQ(eval("sent[1].cmd"), "y");
}

// The channel is removed before loading, so the call yields a promise that never settles, and
// nothing is thrown.
TEST_F(InvokeScript, WithoutAChannelNothingIsSent) {
  eval("delete window.__kerangka_ipc;");
  load("k");
  eval("track('a', window.__kerangka.invoke('x', {}));");
  EXPECT_EQ(eval("results.a"), "pending");
}

// The labels script must run after `load`, since it adds to `window.__kerangka`. The second run
// with other labels must leave the first labels in place.
TEST_F(InvokeScript, LabelsScriptAddsTheMetadata) {
  load("k");
  ASSERT_EQ(eval(kerangka::detail::render_labels_script("utama", "utama")), "undefined");
  EXPECT_EQ(eval("window.__kerangka.metadata.currentWindow.label"), "utama");
  EXPECT_EQ(eval("window.__kerangka.metadata.currentWebview.label"), "utama");
  EXPECT_EQ(eval("window.__kerangka.metadata.currentWebview.windowLabel"), "utama");
  ASSERT_EQ(eval(kerangka::detail::render_labels_script("lain", "lain")), "undefined");
  EXPECT_EQ(eval("window.__kerangka.metadata.currentWindow.label"), "utama") << "set once per document";
}

}  // namespace

#include "kerangka/app.hpp"

namespace {

// Keys are 20 characters from the 85-character z85 alphabet. Each builder embeds its own key in
// its script as `var KEY = "…";`, and two builders must not share one.
TEST(BuilderKey, EachBuilderMakesItsOwnKeyAndScript) {
  const std::string z85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  kerangka::Builder first;
  kerangka::Builder second;
  for (const auto* builder : {&first, &second}) {
    ASSERT_EQ(builder->invoke_key().size(), 20u);
    EXPECT_EQ(builder->invoke_key().find_first_not_of(z85), std::string::npos);
    EXPECT_NE(builder->invoke_script().find("var KEY = \"" + builder->invoke_key() + "\";"), std::string::npos);
  }
  EXPECT_NE(first.invoke_key(), second.invoke_key());
}

}  // namespace
