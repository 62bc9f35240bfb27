/*
 * Tests saving in two layers: the plain functions that turn the page's options into a file name,
 * filters and suffix, and then a real QFileDialog opened through the plugin. The fixture finds
 * that dialog among the application's windows and accepts or rejects it as a user would. It shares
 * its AdmittedPaths with the plugin, which shows what a pick has admitted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>

#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/dialog/save_options.h"
#include "plugins_test_support.h"

namespace {

using namespace fw::plugins;

QJsonArray filters_json(std::initializer_list<std::pair<QString, QStringList>> filters) {
  QJsonArray out;
  for (const auto& [name, exts] : filters)
    out.push_back(QJsonObject{{"name", name}, {"extensions", QJsonArray::fromStringList(exts)}});
  return out;
}

TEST(PluginsDialogOptions, DefaultPathGivesOnlyItsFileName) {
  // Only the part after the last slash or backslash survives, and control characters are dropped
  // from it. A path that ends in a separator or in ".." gives no name.
  const struct {
    QString in, out;
  } cases[] = {
      {"vyntra-42", "vyntra-42"},
      {"photo.png", "photo.png"},
      {"/etc/passwd", "passwd"},
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"C:\\Users\\me\\Desktop\\shot.webp", "shot.webp"},
      {"/home/user/Pictures/", ""},
      {"..", ""},
      {"dir/..", ""},
      {"bad\nname\t.png", "badname.png"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(default_file_name(c.in), c.out) << c.in.toStdString();
}

TEST(PluginsDialogOptions, FiltersBecomeNameFiltersWithPlainExtensions) {
  EXPECT_EQ(name_filters(filters_json({{"Картинка", {"png"}}})), QStringList{"Картинка (*.png)"});
  // A leading "*." or "." is cut off, so the second "jpg" is a repeat and is left out.
  EXPECT_EQ(name_filters(filters_json({{"Images", {"*.jpg", ".gif", "webp", "jpg"}}})),
            QStringList{"Images (*.jpg *.gif *.webp)"});
  // Extensions that would widen or break the pattern are dropped; a filter left empty goes.
  EXPECT_EQ(name_filters(filters_json({{"Bad", {"*", "p ng", "png)", "a/b"}}, {"Ok (x)", {"txt"}}})),
            QStringList{"Ok x (*.txt)"});
  EXPECT_EQ(name_filters(filters_json({{"", {"png"}}})), QStringList{"*.png"});
  EXPECT_TRUE(name_filters(QJsonArray()).isEmpty());

  // The first filter has no usable extension, so the suffix is the first one of the next filter.
  EXPECT_EQ(default_suffix(filters_json({{"Bad", {"*"}}, {"Картинка", {"webp", "png"}}})), "webp");
  EXPECT_EQ(default_suffix(QJsonArray()), "");
}

// A closed dialog may still be listed until it is deleted, hence the check for visibility.
QFileDialog* open_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

class PluginsDialogSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    plugin = make_dialog_plugin_with(admitted);
  }
  void TearDown() override {
    // A test that stops early leaves its dialog open, and the next open_dialog() could find that
    // one.
    if (QFileDialog* d = open_dialog()) d->reject();
    QCoreApplication::processEvents();
  }

  plugins_test::Answer save(const QString& default_path) {
    QJsonObject options{{"defaultPath", default_path}, {"filters", filters_json({{"Картинка", {"png"}}})}};
    auto answer = plugins_test::call(*plugin, app, "save", QJsonObject{{"options", options}});
    QCoreApplication::processEvents();
    return answer;
  }

  QTemporaryDir tmp;
  AdmittedPaths admitted;
  fake::FakeApp app;
  // Declared last, so it is destroyed before the paths and the app it was used with.
  std::unique_ptr<fw::Plugin> plugin;
};

TEST_F(PluginsDialogSave, ShowsTheDialogInTheDefaultFolderAndAdmitsThePickedPath) {
  auto answer = save("/etc/vyntra-7");
  ASSERT_TRUE(answer.handled);
  QFileDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), save_dialog_title());
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"Картинка (*.png)"});
  EXPECT_EQ(dialog->directory().absolutePath(), QDir(default_save_folder()).absolutePath());
  // This is the object name inside Qt's own dialog; a native dialog has no such child.
  auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name_edit, nullptr);
  EXPECT_EQ(name_edit->text(), "vyntra-7");
  EXPECT_EQ(answer.answers(), 0);  // waits for the user

  const QString chosen = QDir(tmp.path()).canonicalPath() + "/saved";
  name_edit->setText(chosen);  // what the user types
  // Called by name because accept is not public in QFileDialog.
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(plugins_test::wait_for_answer(answer));
  EXPECT_TRUE(answer.responder->resolved);
  EXPECT_EQ(answer.responder->value.toString(), chosen + ".png");  // the filter's extension is added
  EXPECT_TRUE(admitted.find(chosen + ".png").has_value());
  EXPECT_FALSE(admitted.find(chosen).has_value());
}

TEST_F(PluginsDialogSave, CancelAnswersNullAndAdmitsNothing) {
  auto answer = save("vyntra-8");
  QFileDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  // A file is selected before the cancel, to show that selecting alone admits nothing.
  dialog->selectFile(tmp.path() + "/x.png");
  dialog->reject();
  ASSERT_TRUE(plugins_test::wait_for_answer(answer));
  EXPECT_TRUE(answer.responder->resolved);
  EXPECT_EQ(answer.responder->value, QJsonValue(QJsonValue::Null));
  EXPECT_FALSE(admitted.find(tmp.path() + "/x.png").has_value());
}

}  // namespace
