#include "qt_builder.h"

#include <unistd.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QStyle>

#include "build_settings.h"
#include "config/app_context.h"
#include "dev_trust.h"
#include "program_language.h"
#include "qt_app.h"
#include "scene_graph.h"
#include "scheme_handler.h"

namespace fw::qt {
namespace {

class QtApplication : public Application {
 public:
  explicit QtApplication(std::unique_ptr<QtApp> app) : app_(std::move(app)) {}
  int run() override {
    int code = app_->exec();
    app_.reset();
    return code;
  }

 private:
  std::unique_ptr<QtApp> app_;
};

class QtBuilder : public Builder {
 public:
  QtBuilder(int& argc, char** argv) {
    // The web view's graphics set-up report is for those who ask for it (QT_LOGGING_RULES still wins).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
    register_app_scheme();
    const bool root = geteuid() == 0;
    if (root) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    choose_scene_graph();
    app_ = std::make_unique<QApplication>(argc, argv);
    // The web view reads its flags when its first profile is made, after this.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            chromium_flags(
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), qgetenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), root,
                dev_service_trust_flag(vyntra::build::kServiceHost, QString::fromUtf8(vyntra::build::kExtraCaFile))));
    QApplication::setApplicationName(QStringLiteral("Vyntra"));
    QApplication::setDesktopFileName(QStringLiteral("ru.tamiska.vyntra"));
    QApplication::setQuitOnLastWindowClosed(false);
    language_ = std::make_unique<ProgramLanguage>();
    vyntra::set_system_large_icon_size(QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize));
  }

  void plugin(PluginDescriptor descriptor) override { descriptors_.push_back(std::move(descriptor)); }
  void invoke_handler(CommandHandler handler) override { hooks_.command_handler = std::move(handler); }
  void setup(SetupHook hook) override { hooks_.setup = std::move(hook); }
  void on_window_event(WindowEventHook hook) override { hooks_.window_events.push_back(std::move(hook)); }
  void clipboard_image_writer(ClipboardImageWriter writer) override { hooks_.clipboard_image = std::move(writer); }

  Result<std::unique_ptr<Application>> build(std::unique_ptr<vyntra::AppContext> context) override {
    if (!context) return Error{"no application context"};
    if (context->config.windows.empty()) return Error{"no window configured"};
    auto app = std::make_unique<QtApp>(std::move(context), std::move(descriptors_), std::move(hooks_));
    std::unique_ptr<Application> application = std::make_unique<QtApplication>(std::move(app));
    return application;
  }

  ~QtBuilder() override = default;

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<ProgramLanguage> language_;
  std::vector<PluginDescriptor> descriptors_;
  Hooks hooks_;
};

}  // namespace

QByteArray chromium_flags(const QByteArray& existing, const QByteArray& extra_arguments, bool as_root,
                          const QByteArray& trust) {
  QByteArrayList flags;
  if (!existing.trimmed().isEmpty()) flags << existing.trimmed();
  // The hidden main window's page must keep its timers and socket running.
  flags << "--disable-background-timer-throttling"
        << "--disable-renderer-backgrounding"
        << "--disable-backgrounding-occluded-windows";
  // The page builds and drops a whole chat view on every chat switch; letting V8 size its heap
  // for memory rather than speed keeps that garbage from piling up (about 80 MiB less after a
  // few hundred switches). Engine options the environment gives are left as they are.
  if (!existing.contains("--js-flags")) flags << "--js-flags=--optimize-for-size";
  if (as_root) flags << "--no-sandbox";
  if (!trust.isEmpty()) flags << trust;
  if (!extra_arguments.trimmed().isEmpty()) flags << extra_arguments.trimmed();
  return flags.join(' ');
}

std::unique_ptr<Builder> make_builder(int& argc, char** argv) { return std::make_unique<QtBuilder>(argc, argv); }

}  // namespace fw::qt
