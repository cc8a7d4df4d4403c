#pragma once
// The gate every page request passes: origin, invoke key, access table, then
// routing to a module or to the program's own dispatcher.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kerangka/access_table.hpp"
#include "kerangka/command.hpp"
#include "kerangka/module.hpp"

namespace kerangka {

class App;

// What the engine reports about a request, never what the page claims.
struct RequestMeta {
  std::string key;            // the invoke key that came with the request
  std::string origin_url;     // address of the requesting document
  std::string window_label;   // label of the window holding the calling web view
  std::string webview_label;  // label of the calling web view
};

// Runs the gate on one request and delivers it: refusals are answered through
// the request's reply, granted module commands go to their module, program
// commands to `handler`. A request with a wrong key is dropped unanswered and
// one line (without the expected key) goes to standard error; the function
// then returns false.
bool dispatch_page_request(App& app, const AccessTable& table, std::mutex& table_lock,
                           std::string_view expected_key, const RequestMeta& meta,
                           CommandRequest request,
                           const std::vector<std::unique_ptr<Module>>& modules,
                           const CommandHandler& handler);

}  // namespace kerangka
