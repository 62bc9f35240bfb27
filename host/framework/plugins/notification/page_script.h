#pragma once
#include <string>

namespace fw::plugins {

// Backs the page's Notification constructor with plugin:notification|notify,
// so a notification goes through the same permission check as every command.
std::string notification_page_script();

}  // namespace fw::plugins
