#include "render_path.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kerangka::gtk {

namespace {

// Mesa's reading of a boolean variable: these words, in any case, are true.
bool is_true(const std::string& value) {
  std::string lower;
  for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "1" || lower == "true" || lower == "yes" || lower == "y";
}

bool is_software_driver(const std::string& name) {
  return name == "llvmpipe" || name == "softpipe" || name == "swr";
}

}  // namespace

RenderPath choose_render_path(const RenderFacts& facts) {
  if (facts.software_forced || !facts.gpu_render_node) return RenderPath::without_compositing;
  return RenderPath::engine_default;
}

// Cheap on purpose (microseconds, no driver loaded, no device opened): asking
// the display's GL for its renderer name means loading the GL driver, which
// for the software renderer alone costs over 100 ms and 60 MiB here. Every
// hardware GL driver the engine can use renders through a DRM render node;
// without one the engine's GL can only be the software renderer (or none).
// access() rather than open() so that a powered-down GPU is not woken.
RenderFacts read_render_facts(const std::function<std::optional<std::string>(const char*)>& env,
                              const std::string& dri_folder) {
  RenderFacts facts;
  if (auto value = env("LIBGL_ALWAYS_SOFTWARE")) facts.software_forced = is_true(*value);
  if (auto driver = env("GALLIUM_DRIVER")) facts.software_forced |= is_software_driver(*driver);

  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dri_folder.c_str()), closedir);
  if (!folder) return facts;
  while (const dirent* entry = readdir(folder.get())) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
    const std::string node = dri_folder + "/" + entry->d_name;
    if (access(node.c_str(), R_OK | W_OK) == 0) {
      facts.gpu_render_node = true;
      break;
    }
  }
  return facts;
}

RenderPath render_path() {
  static const RenderPath chosen = choose_render_path(read_render_facts(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
      },
      "/dev/dri"));
  return chosen;
}

}  // namespace kerangka::gtk
