// PLACEHOLDER gate: key check and the origin rule of the program's own
// commands only; every module command is refused. Replaced by the full gate
// together with the access table.
#include "kerangka/gate.hpp"

#include <cstdio>

#include "kerangka/local_origin.hpp"

namespace kerangka {

namespace {
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool admitted_origin(std::string_view url) {
  if (starts_with(url, kLocalOrigin) &&
      (url.size() == kLocalOrigin.size() || url[kLocalOrigin.size()] == '/')) {
    return true;
  }
  for (std::string_view host : {"online.veltaro.id", "cadangan.veltaro.id"}) {
    std::string prefix = "https://" + std::string(host);
    if (starts_with(url, prefix)) {
      std::string_view rest = url.substr(prefix.size());
      if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#') return true;
    }
  }
  return false;
}
}  // namespace

bool dispatch_page_request(App&, const AccessTable&, std::mutex&, std::string_view expected_key,
                           const RequestMeta& meta, CommandRequest request,
                           const std::vector<std::unique_ptr<Module>>&, const CommandHandler& handler) {
  if (meta.key != expected_key) {
    std::fprintf(stderr, "invoke key mismatch: request for command %s dropped\n", request.command.c_str());
    return false;
  }
  if (starts_with(request.command, "plugin:") || !admitted_origin(meta.origin_url)) {
    request.reply.reject("Command " + request.command + " not allowed by ACL");
    return true;
  }
  std::string name = request.command;
  CommandReply reply = request.reply;
  if (!handler || !handler(std::move(request))) reply.reject("Command " + name + " not found");
  return true;
}

}  // namespace kerangka
