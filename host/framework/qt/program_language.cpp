/*
 * Switches the process to Russian for as long as a ProgramLanguage lives, and adapts Qt's file
 * dialogs as they appear. The constructor installs an event filter on the application; it catches
 * a dialog's Show event and hands the dialog to dress(), which lays a proxy model over the file
 * list and sizes the window, columns and side bar. The proxy's type doubles as the mark of a
 * dialog already dressed.
 */
#include "program_language.h"

#include "ui_translator.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QListView>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTranslator>
#include <QTreeView>
#include <cmath>
#include <iterator>

namespace fw::qt {
namespace {

// The order is that of QFileSystemModel's columns, 0 to 3; data() and dress() both index by it.
enum Column { kName, kSize, kKind, kModified };

// Sizes as the web client writes them: 1023 Б, 1,5 КБ, 100 КБ, 2,3 МБ.
QString size_text(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" Б");
  const QString units[] = {QStringLiteral("КБ"), QStringLiteral("МБ"), QStringLiteral("ГБ"), QStringLiteral("ТБ")};
  double n = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in ТБ. 1536 bytes become 1.5 without a turn of
  // the loop; 2411725 bytes become 2355.2, then 2.3 in МБ.
  while (n >= 1024 && unit + 1 < std::size(units)) {
    n /= 1024;
    ++unit;
  }
  const QString number =
      n >= 100 ? QString::number(std::floor(n + 0.5), 'f', 0) : QString::number(n, 'f', 1).replace('.', ',');
  return number + QLatin1Char(' ') + units[unit];
}

// Qt's file list writes sizes and dates in the locale of the environment and names folders and drives
// with words its translations lack; this shows them in the program's own.
class FileListInProgramLanguage : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
    // The file model understands only its own indexes, not the proxy's.
    const QModelIndex source = mapToSource(index);
    const QLocale locale;
    switch (index.column()) {
      case kSize:
        if (!files->isDir(source)) return size_text(files->size(source));
        break;
      case kKind:
        // Tested before isDir, because a root is a directory too and would be shown as a folder.
        if (files->fileInfo(source).isRoot()) return QCoreApplication::translate("QFileDialog", "Drive");
        if (files->isDir(source)) return QCoreApplication::translate("QFileDialog", "Folder");
        break;
      case kModified:
        return locale.toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// Wide enough for the list's four columns and the side bar's places without cutting them.
constexpr QSize kFileDialogSize(900, 560);

void dress(QFileDialog& dialog) {
  // The dialog is the proxy's parent and deletes it.
  dialog.setProxyModel(new FileListInProgramLanguage(&dialog));
  if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (int column : {kSize, kKind, kModified}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  QSize size = dialog.size().expandedTo(kFileDialogSize);
  // Applied after the minimum, so a small screen wins: a small dialog on an 800x520 screen gets
  // 800x520, not 900x560.
  if (const QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableSize());
  dialog.resize(size);
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  if (splitter && places && splitter->count() == 2 && places->model()) {
    int side = 0;
    for (int row = 0; row < places->model()->rowCount(); ++row)
      side = std::max(side, places->sizeHintForIndex(places->model()->index(row, 0)).width());
    // Room for the frame on both sides and a scroll bar, so neither cuts the widest entry. With a
    // 150 px entry, a 1 px frame and a 14 px bar, the side bar takes 166 of 900 and the files 734.
    side += 2 * places->frameWidth() + places->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    splitter->setSizes({side, std::max(0, size.width() - side)});
  }
}

}  // namespace

// The old default locale is read before it is replaced. The application object must already exist.
ProgramLanguage::ProgramLanguage() : previous_(QLocale()), translator_(make_ui_translator()) {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  if (translator_) QCoreApplication::installTranslator(translator_.get());
  QCoreApplication::instance()->installEventFilter(this);
}

ProgramLanguage::~ProgramLanguage() {
  QCoreApplication::instance()->removeEventFilter(this);
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  QLocale::setDefault(previous_);
}

// Every Qt file dialog of the program, also those the web view opens itself, when it first shows.
bool ProgramLanguage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    // Show comes again each time a dialog reopens, and the proxy test keeps it from being dressed
    // twice. It is a dynamic_cast because the proxy class has no Q_OBJECT.
    if (auto* dialog = qobject_cast<QFileDialog*>(watched);
        dialog && dynamic_cast<FileListInProgramLanguage*>(dialog->proxyModel()) == nullptr)
      dress(*dialog);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace fw::qt
