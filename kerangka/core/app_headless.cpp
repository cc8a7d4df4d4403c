#include <memory>
#include <utility>

#include "kerangka/app.hpp"
#include "kerangka/builtin_modules.hpp"
#include "kerangka/backend.hpp"
#include "runtime.hpp"

namespace kerangka {

// The runtime of Builder::build without its backend: the modules are
// registered in the same order and set up, nothing else happens.
App App::headless(AppContext context) {
  auto rt = std::make_shared<detail::Runtime>();
  rt->context = std::move(context);
  if (auto r = rt->register_builtin_modules(); !r) platform::fatal(r.error().debug_description());
  if (auto r = rt->register_module(channel_module()); !r) platform::fatal(r.error().debug_description());
  return App(rt);
}

}  // namespace kerangka
