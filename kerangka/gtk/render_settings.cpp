/*
 * Applies render_path()'s choice to web view settings; without compositing, hardware acceleration
 * is set to never.
 */
#include "render_settings.hpp"

#include "render_path.hpp"

namespace kerangka::gtk {

void apply_render_path(WebKitSettings* settings) {
  if (render_path() == RenderPath::without_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace kerangka::gtk
