// The program's entry: configures the shell, has the application context
// built on a thread of its own, builds the shell and runs its event loop.
#include <optional>
#include <string>
#include <utility>

#include "commands.hpp"
#include "create_context.hpp"
#include "embedded_assets.hpp"
#include "kerangka/app.hpp"
#include "kerangka/backend.hpp"
#include "kerangka/single_instance.hpp"
#include "main_window.hpp"
#include "product.hpp"
#include "second_instance.hpp"

int main() {
  kerangka::Builder builder;  // creates the per-run invoke key
  builder.plugin(kerangka::single_instance_module(veltaro::on_second_instance));
  builder.invoke_handler(veltaro::handle_command);
  builder.setup(veltaro::setup_main_window);

  kerangka::AssetTable assets = veltaro::embedded_asset_table();

  // The context is built on a thread with a stack of 8 MiB; main only waits.
  std::optional<kerangka::AppContext> context;
  auto made = kerangka::platform::run_on_thread("context-gen", 8 * 1024 * 1024, [&] {
    context.emplace(veltaro::create_context(std::move(assets)));
  });
  if (!made) {
    kerangka::platform::fatal("unable to create thread with 8MiB stack: " + made.error().debug_description());
  }

  auto app = builder.build(std::move(*context));
  if (!app) {
    kerangka::platform::fatal("gagal menjalankan " + std::string(veltaro::kProductName) + ": " +
                              app.error().debug_description());
  }
  app->run([](kerangka::App&, kerangka::RunEvent&) {});
}
