#pragma once
#include <QLocale>
#include <QObject>
#include <memory>

class QTranslator;

namespace fw::qt {

// The program speaks Russian, Qt's own dialogs included: Qt's translations, the default locale, and
// the lists of Qt's file dialogs (the save dialog and the web view's open dialog), whose dates, sizes
// and kinds follow that language and whose columns are as wide as what they hold. Undone when destroyed.
class ProgramLanguage : public QObject {
 public:
  ProgramLanguage();
  ~ProgramLanguage() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLocale previous_;
  std::unique_ptr<QTranslator> translator_;
};

}  // namespace fw::qt
