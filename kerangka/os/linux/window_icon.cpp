// The default window icon on Linux. The program's icon set is embedded, but
// decoding it is not wired up yet: the window carries no icon of the
// program's own.
#include "kerangka/backend.hpp"

namespace kerangka::platform {

std::optional<RgbaImage> load_window_icon(std::span<const EmbeddedIcon>) { return std::nullopt; }

}  // namespace kerangka::platform
