#include <memory>
#include <utility>

#include "kerangka/app.hpp"
#include "runtime.hpp"

namespace kerangka {

// The runtime of Builder::build without an engine: the modules are registered
// in the same order and set up, nothing else happens.
App App::headless(AppContext context, std::string_view local_origin) {
  auto rt = std::make_shared<Runtime>(std::move(context), std::string(), std::string(),
                                      [](CommandRequest) { return false; }, std::nullopt);
  if (auto r = rt->start_engine(nullptr, local_origin); !r) platform::fatal(r.error().debug_description());
  if (auto r = rt->register_builtin_modules(); !r) platform::fatal(r.error().debug_description());
  if (auto r = rt->register_channel_module(); !r) platform::fatal(r.error().debug_description());
  return App(rt);
}

}  // namespace kerangka
