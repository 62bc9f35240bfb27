#pragma once
#include <QTranslator>
#include <memory>

namespace fw::qt {

// Qt's own Russian texts for what the user sees of Qt (the save dialog, its buttons, the
// context menus of text fields), or none when Qt's translations are not installed. The texts
// Qt gives for failures (files, sockets, network replies, processes, images, JSON) stay in
// English: they end up inside the program's own English error texts.
std::unique_ptr<QTranslator> make_ui_translator();

}  // namespace fw::qt
