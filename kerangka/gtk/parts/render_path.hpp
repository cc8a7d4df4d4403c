#pragma once
// How the web views draw: through the engine's GL compositor, or without it.
//
// Where the only OpenGL is a software renderer (Mesa's llvmpipe and its
// kind), the compositor costs more than it saves: every frame is rasterised
// by the CPU through compiled shaders, and each engine process maps the
// renderer's code generator. Drawing without compositing is then faster to
// the first paint and far lighter. With a real GPU the engine keeps its own
// default.
#include <functional>
#include <optional>
#include <string>

namespace kerangka::gtk {

enum class RenderPath {
  engine_default,       // a GPU can be had: the engine decides
  without_compositing,  // software GL only, or none
};

// What the decision is made from.
struct RenderFacts {
  // The GL stack is told to use its software renderer.
  bool software_forced = false;
  // A GPU render node exists that this user may open.
  bool gpu_render_node = false;
};

RenderPath choose_render_path(const RenderFacts& facts);

// The facts as this machine gives them: `env` reads a variable, `dri_folder`
// holds the render nodes (normally /dev/dri).
RenderFacts read_render_facts(const std::function<std::optional<std::string>(const char*)>& env,
                              const std::string& dri_folder);

// Decided once per process, on first use, from the real environment.
// render_settings.hpp applies it to a web view's settings.
RenderPath render_path();

}  // namespace kerangka::gtk
