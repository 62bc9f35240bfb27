#pragma once
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/core/app.h"
#include "framework/core/result.h"

namespace vyntra {

inline constexpr const char* kProductName = "Vyntra";

// The tray tooltip for an unread total.
std::string unread_tooltip(uint32_t count);

// Shows the unread total on the tray icon "main" (picture and tooltip) and as
// the overlay of the window "main". Every image is decoded before anything
// changes, so a bad image leaves tray and window as they were.
fw::Status set_unread(fw::App& app, uint32_t count, const std::optional<QByteArray>& tray,
                      const std::optional<QByteArray>& overlay);

}  // namespace vyntra
