#pragma once
#include "kerangka/assets.hpp"
#include "kerangka/context.hpp"

namespace veltaro {

// Builds the application context from the compiled-in values. Called once,
// on the context thread; a constant that fails to parse ends the process.
kerangka::AppContext create_context(kerangka::AssetTable assets);

}  // namespace veltaro
