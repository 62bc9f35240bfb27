#pragma once
// The framework's plugins that the page reaches as "plugin:<name>|<command>".
#include <QJsonObject>
#include <QString>
#include <memory>

#include "../core/plugin.h"

namespace fw::plugins {
std::unique_ptr<fw::Plugin> make_opener_plugin(const QJsonObject& settings);
std::unique_ptr<fw::Plugin> make_notification_plugin(const QJsonObject& settings);
std::unique_ptr<fw::Plugin> make_process_plugin(const QJsonObject& settings);
std::unique_ptr<fw::Plugin> make_clipboard_manager_plugin(const QJsonObject& settings);
std::unique_ptr<fw::Plugin> make_dialog_plugin(const QJsonObject& settings);
std::unique_ptr<fw::Plugin> make_fs_plugin(const QJsonObject& settings);
std::unique_ptr<fw::Plugin> make_credentials_plugin(const QJsonObject& settings);
// Shows a notification the page made with the standard Notification constructor.
void present_web_notification(const QString& title, const QString& body);
}  // namespace fw::plugins
