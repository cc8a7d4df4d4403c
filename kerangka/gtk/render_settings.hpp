#pragma once
#include <webkit2/webkit2.h>

namespace kerangka::gtk {

// Sets `settings` so that a web view made with them draws the way
// render_path() chose.
void apply_render_path(WebKitSettings* settings);

}  // namespace kerangka::gtk
