#include "page_channel.hpp"

#include "kerangka/backend.hpp"
#include "shell_hosts.hpp"

namespace kerangka::win32 {

// Every built-in the function uses is taken while the script runs, before
// any page script can replace it, and the fetch's options are objects
// without a prototype, so no setter a page puts on Object.prototype sees a
// message. The request carries no cookies and no referrer and is never
// cached; the runtime adds the sending document's Origin header itself.
const std::string& channel_script() {
  static const std::string script = [] {
    const std::string name(backend::kChannelFunction);
    const std::string url(kChannelUrl);
    return "(function (global) {\n"
           "  if (global." + name + ") return;\n"
           "  var post = global.fetch;\n"
           "  var call = Reflect.apply;\n"
           "  var bare = Object.create;\n"
           "  var define = Object.defineProperty;\n"
           "  var then = Promise.prototype.then;\n"
           "  var bodyText = Response.prototype.text;\n"
           "  var parse = JSON.parse;\n"
           "  function request(text) {\n"
           "    var headers = bare(null);\n"
           "    headers[\"Content-Type\"] = \"text/plain\";\n"
           "    var init = bare(null);\n"
           "    init.method = \"POST\";\n"
           "    init.body = text;\n"
           "    init.headers = headers;\n"
           "    init.mode = \"cors\";\n"
           "    init.cache = \"no-store\";\n"
           "    init.credentials = \"omit\";\n"
           "    init.referrerPolicy = \"no-referrer\";\n"
           "    return init;\n"
           "  }\n"
           "  function readReply(response) { return call(bodyText, response, []); }\n"
           "  define(global, \"" + name + "\", {\n"
           "    value: function (text) {\n"
           "      var sent = call(post, global, [\"" + url + "\", request(text)]);\n"
           "      return call(then, call(then, sent, [readReply]), [parse]);\n"
           "    }\n"
           "  });\n"
           "})(window);\n";
  }();
  return script;
}

}  // namespace kerangka::win32
