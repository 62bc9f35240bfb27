#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "framework/core/plugin.h"

namespace fw::plugins {

// Start at login through an XDG autostart entry. Settings: {"args": [...]}.
std::unique_ptr<fw::Plugin> make_autostart_plugin(const QJsonObject& settings);

// The entry's file for this program and its text.
QString autostart_entry_path(const QString& identifier);
QString autostart_entry(const QString& name, const QString& program, const QStringList& args);
// Quotes one word of a desktop entry's Exec key.
QString exec_quote(const QString& word);

}  // namespace fw::plugins
