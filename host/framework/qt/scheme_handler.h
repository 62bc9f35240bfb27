#pragma once
#include <QWebEngineUrlSchemeHandler>
#include <string>

namespace vyntra {
struct AppContext;
}

namespace fw::qt {

inline constexpr const char* kScheme = "vyntra";
inline constexpr const char* kOrigin = "vyntra://localhost";

// Registers our scheme; must run before the QApplication exists.
void register_app_scheme();

// Serves the embedded web client on vyntra://localhost/.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(const vyntra::AppContext& context, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const vyntra::AppContext& context_;
};

// Puts the policy into the page as its first head element: this web view
// cannot send response headers for custom schemes.
QByteArray with_policy_meta(const QByteArray& html, const std::string& policy);

}  // namespace fw::qt
