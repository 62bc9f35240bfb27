#include "download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "direct/service_host_check.h"
#include "framework/core/args.h"
#include "framework/plugins/fs/admitted_paths.h"

static void init_ca_bundle_resource() { Q_INIT_RESOURCE(ca_bundle); }

namespace vyntra {
namespace {

constexpr int kMaxRedirects = 10;
constexpr qint64 kReadChunk = 256 * 1024;

QList<QSslCertificate> load_authorities() {
  init_ca_bundle_resource();
  QList<QSslCertificate> authorities = QSslCertificate::fromPath(QStringLiteral(":/vyntra/ca-bundle.crt"));
  const std::string extra = build::kExtraCaFile;
  if (!extra.empty()) authorities += QSslCertificate::fromPath(QString::fromStdString(extra));
  return authorities;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string status_text(QNetworkReply* reply, int status) {
  const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
  std::string text = "server replied with HTTP status " + std::to_string(status);
  if (!reason.isEmpty()) text += " " + reason.toStdString();
  return text;
}

// The part file behind a write buffer: chunks collect in the buffer, which
// goes to disk when the next chunk does not fit; larger chunks go directly.
class PartFile {
 public:
  explicit PartFile(QString path) : path_(std::move(path)), file_(path_) { buffer_.reserve(kDownloadWriteBuffer); }

  // Always a new file: whatever is found at the part path (a part file left
  // by an earlier run, or a link planted there) is unlinked, never followed
  // or written through.
  fw::Status open() {
    const QByteArray name = QFile::encodeName(path_);
    int fd = create_new(name);
    if (fd < 0 && errno == EEXIST && ::unlink(name.constData()) == 0) fd = create_new(name);
    if (fd < 0) return fw::Status::failure("cannot create " + path_.toStdString() + ": " + std::strerror(errno));
    created_ = true;
    if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return failure("cannot create");
    }
    return fw::Status::success();
  }
  bool is_open() const { return file_.isOpen(); }

  fw::Status write(const char* data, size_t size) {
    if (size > kDownloadWriteBuffer - buffer_.size())
      if (auto s = drain(); !s) return s;
    if (size >= kDownloadWriteBuffer) return write_direct(data, size);
    buffer_.insert(buffer_.end(), data, data + size);
    return fw::Status::success();
  }

  fw::Status finish() {
    if (auto s = drain(); !s) return s;
    if (!file_.flush()) return failure("cannot write");
    file_.close();
    if (file_.error() != QFileDevice::NoError) return failure("cannot close");
    return fw::Status::success();
  }

  // Closes and removes the part file, once it was created by this download.
  void discard() {
    file_.close();
    if (created_) ::unlink(QFile::encodeName(path_).constData());
    created_ = false;
  }
  void kept() { created_ = false; }

 private:
  fw::Status drain() {
    auto s = write_direct(buffer_.data(), buffer_.size());
    buffer_.clear();
    return s;
  }
  fw::Status write_direct(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const qint64 n = file_.write(data + done, qint64(size - done));
      if (n <= 0) return failure("cannot write");
      done += size_t(n);
    }
    return fw::Status::success();
  }
  fw::Status failure(const char* what) {
    return fw::Status::failure(std::string(what) + " " + path_.toStdString() + ": " +
                               file_.errorString().toStdString());
  }

  static int create_new(const QByteArray& name) {
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }

  QString path_;
  QFile file_;
  std::vector<char> buffer_;
  bool created_ = false;
};

// One download: the client, the current response and the part file. Lives
// on the stack of the thread that runs it.
class Transfer {
 public:
  Transfer(const DownloadRequest& request, QUrl url, const DownloadTrust& trust)
      : request_(request),
        origin_(std::move(url)),
        trust_(trust),
        part_(QString::fromStdString(request.path + kPartSuffix)),
        send_token_(true) {
    manager_.setProxy(QNetworkProxy::NoProxy);
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    chunk_.resize(size_t(kReadChunk));
  }

  fw::Status run() {
    start(origin_);
    loop_.exec();
    return result_.value_or(fw::Status::failure("download ended without an answer"));
  }

 private:
  void start(const QUrl& url) {
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(trust_.authorities);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "*/*");
    // The saved bytes are the body as sent; no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    if (send_token_) request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(request_.token));

    current_ = url;
    head_seen_ = false;
    redirect_.reset();
    reply_.reset(manager_.get(request));
    reply_->setReadBufferSize(qint64(kDownloadWriteBuffer));
    QNetworkReply* reply = reply_.get();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { on_head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { on_body(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { on_finished(); });
  }

  void on_head() {
    if (result_ || head_seen_) return;
    const QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) return;  // no response head yet
    head_seen_ = true;
    const int status = code.toInt();
    if (is_redirect(status) && reply_->hasRawHeader("Location")) {
      redirect_ = current_.resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
      return;
    }
    if (status >= 400 && status <= 599) return fail(status_text(reply_.get(), status));
    if (!part_.is_open())
      if (auto s = part_.open(); !s) return fail(s.error());
    last_report_ = std::chrono::steady_clock::now();
  }

  void on_body() {
    if (result_) return;
    if (!head_seen_) on_head();
    if (result_ || redirect_ || !part_.is_open()) return;
    while (reply_->bytesAvailable() > 0) {
      const qint64 n = reply_->read(chunk_.data(), kReadChunk);
      if (n <= 0) break;
      if (auto s = part_.write(chunk_.data(), size_t(n)); !s) return fail(s.error());
      count_ += uint64_t(n);
      const auto now = std::chrono::steady_clock::now();
      if (now - last_report_ >= std::chrono::milliseconds(kProgressIntervalMs)) {
        last_report_ = std::chrono::steady_clock::now();
        report();
      }
    }
  }

  void on_finished() {
    if (result_) return;
    if (reply_->error() != QNetworkReply::NoError && !redirect_) {
      const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status >= 400 && status <= 599) return fail(status_text(reply_.get(), status));
      return fail(reply_->errorString().toStdString());
    }
    if (redirect_) return follow(*redirect_);
    on_body();
    if (result_) return;
    if (!part_.is_open()) {
      if (!head_seen_) return fail("no response from the server");
      if (auto s = part_.open(); !s) return fail(s.error());
    }
    if (auto s = part_.finish(); !s) return fail(s.error());
    report();
    std::error_code error;
    std::filesystem::rename(request_.path + kPartSuffix, request_.path, error);
    if (error) return fail("cannot move the download to " + request_.path + ": " + error.message());
    part_.kept();
    succeed();
  }

  void follow(const QUrl& next) {
    if (++redirects_ > kMaxRedirects) return fail("too many redirects");
    if (!next.isValid() || next.scheme() != QLatin1String("https"))
      return fail("refused a redirect to a non-https address");
    // The token goes only where the first request went.
    if (next.host() != origin_.host() || next.port(443) != origin_.port(443)) send_token_ = false;
    reply_->disconnect();
    spent_.push_back(std::move(reply_));
    start(next);
  }

  void report() {
    if (request_.progress) request_.progress(count_);
  }

  void fail(const std::string& text) {
    result_ = fw::Status::failure(text);
    part_.discard();
    end();
  }
  void succeed() {
    result_ = fw::Status::success();
    end();
  }
  // A reply still running is aborted when it is deleted with the transfer.
  void end() {
    if (reply_) reply_->disconnect();
    loop_.quit();
  }

  const DownloadRequest& request_;
  const QUrl origin_;
  const DownloadTrust& trust_;
  QEventLoop loop_;
  QNetworkAccessManager manager_;
  std::unique_ptr<QNetworkReply> reply_;
  std::vector<std::unique_ptr<QNetworkReply>> spent_;  // answered redirects
  QUrl current_;
  bool head_seen_ = false;
  std::optional<QUrl> redirect_;
  int redirects_ = 0;
  PartFile part_;
  bool send_token_;
  std::vector<char> chunk_;
  uint64_t count_ = 0;
  std::chrono::steady_clock::time_point last_report_;
  std::optional<fw::Status> result_;
};

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

const DownloadTrust& default_download_trust() {
  static const DownloadTrust trust{load_authorities(), build::kServiceDomain};
  return trust;
}

fw::Result<std::string> admitted_destination(const std::string& path) {
  if (path.empty()) return fw::Error{"invalid argument `path`: empty"};
  if (path.find('\0') != std::string::npos) return fw::Error{"invalid argument `path`: contains a NUL character"};
  if (path.front() != '/') return fw::Error{"invalid argument `path`: not an absolute path"};
  const auto admitted = fw::plugins::AdmittedPaths::shared().find(QString::fromStdString(path));
  if (!admitted) return fw::Error{"invalid argument `path`: not a destination chosen in the save dialog"};
  return admitted->toStdString();
}

fw::Status download_to_file(const DownloadRequest& request, const DownloadTrust& trust) {
  if (has_line_break(request.token)) return fw::Status::failure("invalid token");
  const std::optional<QUrl> url = parse_direct_url(request.url, trust.service_domain);
  if (!url) return fw::Status::failure("not our server");
  auto destination = admitted_destination(request.path);
  if (!destination) return fw::Status::failure(destination.error());
  DownloadRequest admitted = request;
  admitted.path = *destination;
  Transfer transfer(admitted, *url, trust);
  return transfer.run();
}

void answer_download(fw::Invoke& call, const DownloadTrust& trust) {
  auto url = fw::read_string(call, "url");
  if (!url) return call.responder->reject_text(url.error());
  auto token = fw::read_string(call, "token");
  if (!token) return call.responder->reject_text(token.error());
  auto path = fw::read_string(call, "path");
  if (!path) return call.responder->reject_text(path.error());
  auto channel = fw::read_channel(call, "onProgress");
  if (!channel) return call.responder->reject_text(channel.error());

  std::shared_ptr<fw::Channel> progress = *channel;
  DownloadRequest request{*url, *token, *path, [progress](uint64_t count) {
                            // A page that has gone away just misses the message.
                            (void)progress->send(QJsonValue(qint64(count)));
                          }};
  const fw::Status status = download_to_file(request, trust);
  if (!status) return call.responder->reject_text(status.error());
  call.responder->resolve(QJsonValue(QJsonValue::Null));
}

void download_file(fw::App& /*app*/, fw::Invoke& call) { answer_download(call, default_download_trust()); }

}  // namespace vyntra
