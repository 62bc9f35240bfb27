/*
 * Hosts a web page in a top-level widget and ties it to the program through a web channel. The
 * QtWindow constructor builds view, page and channel but neither loads nor shows anything: load()
 * and apply_initial_visibility() do that. Closing by the user or by close() ends in closeEvent(),
 * where the hook may prevent it.
 */
#pragma once
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <optional>

#include "config/window_spec.h"
#include "framework/core/app.h"
#include "ipc_bridge.h"

class QWebEngineView;
class QWebEngineProfile;
class QWebChannel;

namespace fw::qt {

// Pages of our windows: page dialogs show nothing, new windows are not
// opened by the web view itself, and only our own origin gets permissions.
class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  void javaScriptAlert(const QUrl&, const QString&) override {}
  // Answers at once as if the user had cancelled, so a script never waits on a dialog.
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  // Our windows show only our own pages.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};

class QtWindow : public QWidget, public Window {
  Q_OBJECT
 public:
  using EventHook = std::function<void(Window&, WindowEvent&)>;
  QtWindow(const vyntra::WindowSpec& spec, QWebEngineProfile* profile, IpcBridge::Dispatch dispatch, EventHook hook,
           std::optional<RgbaImage> base_icon);
  ~QtWindow() override;

  std::string label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_title(const std::string& title) override;
  Status close() override;
  Status set_overlay_icon(const std::optional<RgbaImage>& icon) override;

  void load(const QUrl& url);
  QWebEnginePage* page() const { return page_; }
  void apply_initial_visibility(const vyntra::WindowSpec& spec);

 signals:
  // Emitted from closeEvent() once the hook has let the close through; the widget itself still
  // exists then, since closing does not delete it.
  void destroyedWindow(const QString& label);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string label_;
  EventHook hook_;
  // The picture overlays are painted onto; without it set_overlay_icon() fails.
  std::optional<RgbaImage> base_icon_;
  // Qt's parent chain frees these: the window owns view_, which owns page_, which owns channel_.
  QWebEngineView* view_ = nullptr;
  AppPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  IpcBridge* bridge_ = nullptr;
};

}  // namespace fw::qt
