#pragma once
// The tray, the main window's hide-to-tray rule and the second-launch rule.
#include <string>
#include <vector>

#include "framework/core/app.h"

namespace vyntra {

fw::Status on_setup(fw::App& app);
bool started_hidden(const std::vector<std::string>& args);
void show_main_window(fw::App& app);
void on_tray_menu_event(fw::App& app, const fw::MenuEvent& event);
void on_tray_icon_event(fw::App& app, fw::TrayIcon& tray, const fw::TrayIconEvent& event);
void on_window_event(fw::Window& window, fw::WindowEvent& event);
void on_second_instance(fw::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vyntra
