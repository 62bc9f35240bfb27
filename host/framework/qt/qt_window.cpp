#include "qt_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

#include "build_settings.h"

#include "qt_tray.h"
#include "scheme_handler.h"

namespace fw::qt {

namespace {

// A development build trusts its dev service's own authority: on first need
// it is added to the process's default TLS configuration, which the chain
// check below verifies against. False when the build names none.
bool extra_authority_trusted() {
  static const bool trusted = [] {
    if (!*vyntra::build::kExtraCaFile) return false;
    const auto extra = QSslCertificate::fromPath(QString::fromUtf8(vyntra::build::kExtraCaFile));
    if (extra.isEmpty()) return false;
    auto config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(extra);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
  }();
  return trusted;
}

// A certificate error in the web view is forgiven only when the chain
// verifies against the development authority.
bool chain_signed_by_extra_ca(const QList<QSslCertificate>& chain, const QString& host) {
  return !chain.isEmpty() && extra_authority_trusted() && QSslCertificate::verify(chain, host).isEmpty();
}

}  // namespace

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
    if (chain_signed_by_extra_ca(error.certificateChain(), error.url().host()))
      error.acceptCertificate();
    else
      error.rejectCertificate();
  });
  connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
    const bool ours = origin.scheme() == kScheme && origin.host() == "localhost";
    const bool wanted = feature == Notifications || feature == MediaAudioCapture;
    setFeaturePermission(origin, feature, ours && wanted ? PermissionGrantedByUser : PermissionDeniedByUser);
  });
}

// Links the user follows to elsewhere are handed to the opener by its page
// script before they get here; whatever else leads away is refused.
bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (!is_main_frame) return true;  // frames are the content security policy's to allow
  return url.scheme() == kScheme && url.host() == "localhost";
}

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
  // The page's own warnings go to the error stream of a development run only.
  if (qEnvironmentVariableIsSet("VYNTRA_PAGE_CONSOLE"))
    std::fprintf(stderr, "page[%d] %s:%d %s\n", int(level), qPrintable(source), line, qPrintable(message));
}

QtWindow::QtWindow(const vyntra::WindowSpec& spec, QWebEngineProfile* profile, IpcBridge::Dispatch dispatch,
                   EventHook hook, std::optional<RgbaImage> base_icon)
    : label_(spec.label), hook_(std::move(hook)), base_icon_(std::move(base_icon)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QString::fromStdString(spec.label));
  setWindowTitle(QString::fromStdString(spec.title));
  Qt::WindowFlags flags = Qt::Window;
  if (!spec.decorations) flags |= Qt::FramelessWindowHint;
  if (spec.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (spec.skip_taskbar) flags |= Qt::Tool;
  setWindowFlags(flags);
  if (spec.transparent) setAttribute(Qt::WA_TranslucentBackground);

  resize(int(spec.width), int(spec.height));
  if (spec.min_width || spec.min_height)
    setMinimumSize(int(spec.min_width.value_or(0)), int(spec.min_height.value_or(0)));
  if (spec.max_width || spec.max_height)
    setMaximumSize(int(spec.max_width.value_or(QWIDGETSIZE_MAX)), int(spec.max_height.value_or(QWIDGETSIZE_MAX)));
  if (!spec.resizable) setFixedSize(int(spec.width), int(spec.height));
  if (spec.x && spec.y) {
    move(int(*spec.x), int(*spec.y));
  } else if (spec.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  if (base_icon_) setWindowIcon(QIcon(QPixmap::fromImage(to_qimage(*base_icon_))));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  page_ = new AppPage(profile, view_);
  if (spec.transparent) page_->setBackgroundColor(Qt::transparent);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(view_);

  channel_ = new QWebChannel(page_);
  bridge_ = new IpcBridge(page_, label_, std::move(dispatch), page_);
  channel_->registerObject(QStringLiteral("ipc"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
}

QtWindow::~QtWindow() = default;

void QtWindow::apply_initial_visibility(const vyntra::WindowSpec& spec) {
  if (!spec.visible) {
    // A window that starts hidden still lays its page out at its own size:
    // it goes through one show and hide that never reach the screen.
    setAttribute(Qt::WA_DontShowOnScreen, true);
    QWidget::show();
    QWidget::hide();
    setAttribute(Qt::WA_DontShowOnScreen, false);
    return;
  }
  if (spec.maximized)
    showMaximized();
  else if (spec.fullscreen)
    showFullScreen();
  else
    QWidget::show();
  if (spec.focus) {
    raise();
    activateWindow();
  }
}

void QtWindow::load(const QUrl& url) { view_->load(url); }

Status QtWindow::show() {
  QWidget::show();
  return Status::success();
}

Status QtWindow::hide() {
  QWidget::hide();
  return Status::success();
}

Status QtWindow::unminimize() {
  if (windowState() & Qt::WindowMinimized) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  return Status::success();
}

Status QtWindow::set_focus() {
  raise();
  activateWindow();
  return Status::success();
}

Status QtWindow::set_title(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
  return Status::success();
}

Status QtWindow::close() {
  QWidget::close();
  return Status::success();
}

Status QtWindow::set_overlay_icon(const std::optional<RgbaImage>& icon) {
  if (!base_icon_) return Status::failure("no icon");
  QImage base = to_qimage(*base_icon_).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (icon) {
    QImage badge = to_qimage(*icon);
    if (badge.isNull()) return Status::failure("invalid overlay picture");
    // The taskbar overlay sits in the icon's lower right quarter.
    QPainter painter(&base);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(base.width() / 2, base.height() / 2, base.width() / 2, base.height() / 2), badge);
  }
  setWindowIcon(QIcon(QPixmap::fromImage(base)));
  return Status::success();
}

void QtWindow::closeEvent(QCloseEvent* event) {
  WindowEvent request(WindowEventKind::CloseRequested);
  if (hook_) hook_(*this, request);
  if (request.close_prevented()) {
    event->ignore();
    return;
  }
  event->accept();
  emit destroyedWindow(QString::fromStdString(label_));
}

}  // namespace fw::qt
