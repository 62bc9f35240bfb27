/*
 * Shows an unread count on the tray icon and as the window's overlay. set_unread handles the tray
 * first and the window second, skipping whichever does not exist, and stops at the first failure.
 * A failure in the window part therefore leaves the tray already updated.
 */
#include "set_unread.h"

#include "config/app_context.h"
#include "decode_icon_bytes.h"

namespace vyntra {

std::string unread_tooltip(uint32_t count) {
  if (count == 0) return kProductName;
  return std::string(kProductName) + " — непрочитанных: " + std::to_string(count);
}

fw::Status set_unread(fw::App& app, uint32_t count, const std::optional<QByteArray>& tray,
                      const std::optional<QByteArray>& overlay) {
  fw::TrayIcon* tray_icon = app.tray_by_id("main");
  fw::Window* window = app.get_webview_window("main");

  // The tray is brought up to date first; a bad overlay afterwards does not undo it.
  if (tray_icon) {
    std::optional<fw::RgbaImage> tray_picture;
    // A count of zero ignores the given picture and restores the default icon, as does a missing
    // picture. With neither available, the call fails before the tray is touched.
    if (count != 0 && tray) {
      auto decoded = decode_icon_bytes(*tray);
      if (!decoded) return fw::Status::failure(decoded.error());
      tray_picture = std::move(*decoded);
    } else if (app.context().default_window_icon) {
      tray_picture = app.context().default_window_icon;
    } else {
      return fw::Status::failure("no icon");
    }
    if (auto s = tray_icon->set_icon(*tray_picture); !s) return s;
    if (auto s = tray_icon->set_tooltip(unread_tooltip(count)); !s) return s;
  }

  if (window) {
    std::optional<fw::RgbaImage> overlay_picture;
    if (count != 0 && overlay) {
      auto decoded = decode_icon_bytes(*overlay);
      if (!decoded) return fw::Status::failure(decoded.error());
      overlay_picture = std::move(*decoded);
    }
    // With a zero count or no overlay given, the optional is empty here.
    if (auto s = window->set_overlay_icon(overlay_picture); !s) return s;
  }
  return fw::Status::success();
}

}  // namespace vyntra
