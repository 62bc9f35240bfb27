#pragma once
// What the page's save options turn into in the save dialog.
#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace fw::plugins {

// The dialog's fixed window title.
QString save_dialog_title();

// The file name that the dialog proposes: only the last component of the
// page's default path, so the page cannot choose the folder.
QString default_file_name(const QString& default_path);

// Name filters ("Картинка (*.png)") from [{name, extensions}]; entries
// without a usable extension are left out.
QStringList name_filters(const QJsonArray& filters);

// The extension added to a typed name that has none: the first filter's first.
QString default_suffix(const QJsonArray& filters);

// The user's Downloads folder, else Pictures, else home.
QString default_save_folder();

}  // namespace fw::plugins
