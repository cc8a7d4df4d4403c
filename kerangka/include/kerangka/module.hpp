#pragma once
#include <string_view>

#include "kerangka/command.hpp"
#include "kerangka/result.hpp"

namespace kerangka {

class App;
struct RunEvent;

// A built-in or added module of the shell. Page requests reach it under
// "plugin:<name>|<command>" once the access table has granted them.
class Module {
 public:
  virtual ~Module() = default;
  virtual std::string_view name() const = 0;
  // Run once when the shell initialises its modules, in module-list order.
  virtual Result<void> setup(App& app) { (void)app; return ok(); }
  // Takes a command addressed to this module; false when it has no such
  // command (the shell then answers "Command {} not found").
  virtual bool handle(App& app, std::string_view command, CommandRequest& request) {
    (void)app; (void)command; (void)request;
    return false;
  }
  // Sees the application's run events (ready, exit requested, exit) before
  // the program's run-event callback; may prevent an exit request.
  virtual void on_event(App& app, RunEvent& event) {
    (void)app; (void)event;
  }
};

}  // namespace kerangka
