/*
 * Answers the save command by showing a file dialog and resolving with the chosen path, or with
 * null when the user cancels. save() only opens the dialog and returns; the finished handler
 * answers later, and first puts the path into the AdmittedPaths set that the file-writing plugin
 * checks.
 */
#include "dialog_plugin.h"

#include <QApplication>
#include <QFileDialog>
#include <QJsonObject>
#include <QPointer>

#include "../call_args.h"
#include "../plugins.h"
#include "save_options.h"

namespace fw::plugins {
namespace {

class DialogPlugin : public fw::Plugin {
 public:
  explicit DialogPlugin(AdmittedPaths& admitted) : admitted_(admitted) {}
  std::string name() const override { return "dialog"; }

  bool handle(App& /*app*/, const std::string& command, Invoke& call) override {
    if (command != "save") return false;
    save(call);
    return true;
  }

 private:
  void save(Invoke& call) {
    const QJsonObject options = call_object(call).value(QLatin1String("options")).toObject();
    const QJsonArray filters = options.value(QLatin1String("filters")).toArray();

    auto* dialog = new QFileDialog(QApplication::activeWindow(), save_dialog_title(), default_save_folder());
    // The dialog outlives save(), so it frees itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    const QStringList name_filter_list = name_filters(filters);
    if (!name_filter_list.isEmpty()) dialog->setNameFilters(name_filter_list);
    dialog->setDefaultSuffix(default_suffix(filters));
    const QString file_name = default_file_name(string_arg(options, "defaultPath").value_or(QString()));
    if (!file_name.isEmpty()) dialog->selectFile(file_name);

    // The handler runs after save() has returned, when `call` may be gone, so it holds a copy of
    // the responder and a pointer to the set.
    auto responder = call.responder;
    AdmittedPaths* admitted = &admitted_;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, responder, admitted](int result) {
      const QString chosen = result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
      if (chosen.isEmpty()) {
        responder->resolve(QJsonValue::Null);
        return;
      }
      // Admitted before the answer goes out: the page may ask to write as soon as it has the path.
      admitted->admit(chosen);
      responder->resolve(chosen);
    });
    dialog->open();
  }

  AdmittedPaths& admitted_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_dialog_plugin_with(AdmittedPaths& admitted) {
  return std::make_unique<DialogPlugin>(admitted);
}

std::unique_ptr<fw::Plugin> make_dialog_plugin(const QJsonObject& /*settings*/) {
  return make_dialog_plugin_with(AdmittedPaths::shared());
}

}  // namespace fw::plugins
