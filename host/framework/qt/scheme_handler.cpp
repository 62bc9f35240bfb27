/*
 * Answers the web view's requests for the app's own scheme from the embedded assets. The scheme
 * has to be registered first, then requestStarted() checks the host, asks serve_asset() for the
 * content and replies with a buffer or fails the job. A content security policy among the returned
 * headers is written into the HTML by with_policy_meta() on the way.
 */
#include "scheme_handler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <cstdio>

#include "config/app_context.h"

namespace fw::qt {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  // Host syntax gives URLs a host and no port, which is what the comparison with "localhost"
  // relies on.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const vyntra::AppContext& context, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), context_(context) {}

QByteArray with_policy_meta(const QByteArray& html, const std::string& policy) {
  // The ampersand goes first; the other way round the & of a fresh &quot; would be escaped again
  // into &amp;quot;.
  QByteArray escaped = QByteArray::fromStdString(policy).replace('&', "&amp;").replace('"', "&quot;");
  QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped + "\">";
  int head = html.indexOf("<head>");
  if (head < 0) return meta + html;
  QByteArray out = html;
  out.insert(head + 6, meta);
  // The 6 is the length of "<head>", so the tag lands right behind it. A page without that exact
  // text gets the tag in front of everything.
  return out;
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != "localhost") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QString origin;
  // Without a valid initiator the origin stays empty.
  if (job->initiator().isValid()) origin = job->initiator().toString(QUrl::RemovePath);
  vyntra::ServedAsset served = vyntra::serve_asset(context_.assets, context_.config.csp,
                                                   url.path(QUrl::FullyEncoded).toStdString(), origin.toStdString());
  if (served.status != 200) {
    // This web view cannot answer with a status: a failed request is the
    // nearest to an error status, so nothing takes the error text for content.
    std::fprintf(stderr, "vyntra: serving %s failed: %s\n", qPrintable(url.path()), served.body.constData());
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  QByteArray body = served.body;
  for (const auto& [name, value] : served.headers) {
    if (name == "Content-Security-Policy") body = with_policy_meta(body, value);
  }
  // The job is the buffer's parent, so the data lives until the job is gone, well after this
  // method returns.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(served.content_type), buffer);
}

}  // namespace fw::qt
