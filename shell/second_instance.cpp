#include "second_instance.hpp"

#include "main_window.hpp"


namespace veltaro {

void on_second_instance(kerangka::App& app, std::vector<std::string> args, std::string cwd) {
  (void)args;
  (void)cwd;
  const auto window = app.get_window(MAIN_WINDOW_LABEL);
  if (!window) return;  // not built yet: nothing to bring forward
  // Failures are ignored: the second copy has been answered already and
  // nobody is there to be told. Full screen is left as it is.
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace veltaro
