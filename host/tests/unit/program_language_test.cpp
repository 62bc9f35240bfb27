#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include "framework/qt/program_language.h"

namespace {

using fw::qt::ProgramLanguage;

// The row of the dialog's list that shows `name`, once the folder has been read.
int row_of(QTreeView& list, const QString& name) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QAbstractItemModel* model = list.model();
    const QModelIndex root = list.rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
      if (model->index(row, 0, root).data().toString() == name) return row;
  }
  return -1;
}

TEST(ProgramLanguage, FileDialogsListInRussianWithWholeColumns) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file_name = QStringLiteral("снимок экрана от вторника.png");
  QFile file(folder.filePath(file_name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.write(QByteArray(123456, 'x')) == 123456);
  ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2025, 3, 5), QTime(14, 7)), QFileDevice::FileModificationTime));
  file.close();
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("папка")));

  const QLocale before;
  {
    ProgramLanguage language;
    QFileDialog dialog(nullptr, QStringLiteral("Сохранить файл"), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    const int file_row = row_of(*list, file_name);
    const int folder_row = row_of(*list, QStringLiteral("папка"));
    ASSERT_GE(file_row, 0);
    ASSERT_GE(folder_row, 0);
    auto cell = [&](int row, int column) {
      return list->model()->index(row, column, list->rootIndex()).data().toString().toStdString();
    };

    EXPECT_EQ(cell(file_row, 1), "121 КБ");
    EXPECT_EQ(cell(file_row, 2), "Изображение PNG");
    EXPECT_EQ(cell(file_row, 3), "05.03.2025 14:07");
    EXPECT_EQ(cell(folder_row, 2), "Папка");

    // Every column is at least as wide as what it holds, at the size the dialog opens with.
    QCoreApplication::processEvents();
    for (int column = 0; column < 4; ++column) {
      for (int row : {file_row, folder_row}) {
        const QModelIndex index = list->model()->index(row, column, list->rootIndex());
        EXPECT_GE(list->header()->sectionSize(column), list->sizeHintForIndex(index).width())
            << "column " << column << ": " << index.data().toString().toStdString();
      }
    }
    EXPECT_LE(list->header()->length(), list->viewport()->width());
  }
  EXPECT_EQ(QLocale(), before);
}

}  // namespace
