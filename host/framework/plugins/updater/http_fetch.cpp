/*
 * Downloads over HTTP(S) while the calling thread waits in a local event loop. fetch() passes the
 * body piece by piece to the hooks and turns every way of ending into one status; fetch_all()
 * builds on it and collects the pieces. The lambdas share `failure`, `started` and `received`, and
 * a failure inside them aborts the reply, which finishes it and so ends the loop.
 */
#include "http_fetch.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

namespace fw::plugins::updater {
namespace {

QSslConfiguration tls_configuration(const QString& extra_ca_file) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!extra_ca_file.isEmpty() && QFile::exists(extra_ca_file)) {
    // Added to the default certificates, not put in their place. A file that does not exist is
    // ignored.
    tls.addCaCertificates(QSslCertificate::fromPath(extra_ca_file, QSsl::Pem));
  }
  return tls;
}

}  // namespace

fw::Status fetch(const QUrl& url, const FetchOptions& options, const FetchHooks& hooks) {
  if (url.scheme() != "https" && url.scheme() != "http") {
    return fw::Status::failure("not an http(s) address: " + url.toDisplayString().toStdString());
  }
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  // Redirects are followed, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (url.scheme() == "https") request.setSslConfiguration(tls_configuration(options.extra_ca_file));
  // This limit aborts the reply without setting timed_out, so it is reported through the reply's
  // own error.
  if (options.inactivity_timeout_ms > 0) request.setTransferTimeout(options.inactivity_timeout_ms);

  // Declared after the manager so that it is destroyed first; the manager is its parent and would
  // otherwise delete it too.
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QEventLoop loop;
  std::optional<std::string> failure;
  bool timed_out = false;
  bool started = false;
  qint64 received = 0;

  auto start_body = [&] {
    if (started) return;
    started = true;
    if (!hooks.started) return;
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    hooks.started(length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt);
  };
  auto status_ok = [&] {
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
  };
  auto take_available = [&] {
    // The body of an error answer such as a 404 page never reaches the hooks.
    if (failure || !status_ok()) return;
    QByteArray piece = reply->readAll();
    if (piece.isEmpty()) return;
    start_body();
    received += piece.size();
    // Exactly max_bytes is still accepted. With a limit of 100 and two pieces of 60, the first is
    // delivered; the second makes 120 and fails without being passed on.
    if (options.max_bytes > 0 && received > options.max_bytes) {
      failure = "the download is larger than " + std::to_string(options.max_bytes) + " bytes";
    } else if (hooks.chunk) {
      if (auto s = hooks.chunk(piece); !s) failure = s.error();
    }
    if (failure) reply->abort();
  };

  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take_available);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer deadline;
  deadline.setSingleShot(true);
  if (options.timeout_ms > 0) {
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      timed_out = true;
      reply->abort();
    });
    deadline.start(options.timeout_ms);
  }
  // A reply that has already finished sends no further signal, and the loop would then never quit.
  if (!reply->isFinished()) loop.exec();
  deadline.stop();

  // Our own reasons come first, because abort() also leaves a general "cancelled" error on the
  // reply.
  if (failure) return fw::Status::failure(*failure);
  if (timed_out) {
    return fw::Status::failure("no answer from " + url.host().toStdString() + " within " +
                               std::to_string(options.timeout_ms) + " ms");
  }
  // Without a status code no HTTP answer arrived at all.
  if (reply->error() != QNetworkReply::NoError &&
      !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    return fw::Status::failure("cannot reach " + url.host().toStdString() + ": " + reply->errorString().toStdString());
  }
  // Checked before the remaining errors, since Qt also reports a 404 as a reply error and the
  // status says more.
  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status >= 300) {
    return fw::Status::failure(url.host().toStdString() + " answered HTTP " + std::to_string(status));
  }
  // Here the status was good but the transfer broke off, so pieces may already have gone to the
  // chunk hook.
  if (reply->error() != QNetworkReply::NoError) {
    return fw::Status::failure("the download from " + url.host().toStdString() +
                               " failed: " + reply->errorString().toStdString());
  }
  // Takes bytes that came in after the last readyRead; they can still exceed the limit or be
  // refused by the hook.
  take_available();
  if (failure) return fw::Status::failure(*failure);
  // Has an effect only for an empty body, so that the started hook runs on every successful
  // download.
  start_body();
  return fw::Status::success();
}

fw::Result<QByteArray> fetch_all(const QUrl& url, const FetchOptions& options) {
  QByteArray body;
  auto status = fetch(url, options, FetchHooks{nullptr, [&](const QByteArray& piece) {
                                                 body += piece;
                                                 return fw::Status::success();
                                               }});
  // A failed download returns only the error; the part collected so far is dropped.
  if (!status) return fw::Error{status.error()};
  return body;
}

}  // namespace fw::plugins::updater
