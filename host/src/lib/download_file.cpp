#include "download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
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
#include "https_get.h"

static void init_ca_bundle_resource() { Q_INIT_RESOURCE(ca_bundle); }

namespace vyntra {
namespace {

constexpr int kMaxRedirects = 10;
// The full buffer goes to the file in writes of this size. Writes of 512 KiB
// and more make the page cache take large folios from the high-order free
// blocks, which a virtual machine with free page reporting has handed back to
// its host: every page of them then faults in afresh from the host, and the
// same file is written several times slower than in 256 KiB writes.
constexpr size_t kWritePiece = 256 * 1024;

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

std::string status_text(const HttpsGet& response, int status) {
  const QByteArray& reason = response.reason();
  std::string text = "server replied with HTTP status " + std::to_string(status);
  if (!reason.isEmpty()) text += " " + reason.toStdString();
  return text;
}

// The part file behind a write buffer: the body is read into the buffer's
// free part, and the buffer goes to disk whenever it is full.
class PartFile {
 public:
  explicit PartFile(QString path)
      : path_(std::move(path)), file_(path_), buffer_(std::make_unique<char[]>(kDownloadWriteBuffer)) {}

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

  // The free part of the write buffer, to read the next piece into.
  char* room() { return buffer_.get() + used_; }
  size_t room_size() const { return kDownloadWriteBuffer - used_; }
  // Counts `size` bytes read into room(); a full buffer goes to the file.
  fw::Status commit(size_t size) {
    used_ += size;
    return used_ == kDownloadWriteBuffer ? drain() : fw::Status::success();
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
    auto s = write_direct(buffer_.get(), used_);
    used_ = 0;
    return s;
  }
  fw::Status write_direct(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const qint64 n = file_.write(data + done, qint64(std::min(size - done, kWritePiece)));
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
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool created_ = false;
};

// One download: the response being read and the part file. Lives on the
// stack of the thread that runs it, which it blocks until the end.
class Transfer {
 public:
  Transfer(const DownloadRequest& request, QUrl url, const DownloadTrust& trust)
      : request_(request), origin_(std::move(url)), trust_(trust), part_(QString::fromStdString(request.path + kPartSuffix)) {}

  fw::Status run() {
    QUrl url = origin_;
    bool send_token = true;
    for (int redirects = 0;; ++redirects) {
      HttpsGet response;
      std::vector<std::pair<QByteArray, QByteArray>> headers;
      if (send_token) headers.emplace_back("Authorization", "Bearer " + QByteArray::fromStdString(request_.token));
      headers.emplace_back("Accept", "*/*");
      if (auto s = response.open(url, trust_.authorities, headers); !s) return s;
      const int status = response.status();
      const QByteArray location = response.header("location");
      if (is_redirect(status) && !location.isEmpty()) {
        if (redirects >= kMaxRedirects) return fw::Status::failure("too many redirects");
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || next.scheme() != QLatin1String("https"))
          return fw::Status::failure("refused a redirect to a non-https address");
        // The token goes only where the first request went.
        if (next.host() != origin_.host() || next.port(443) != origin_.port(443)) send_token = false;
        url = next;
        continue;
      }
      if (status >= 400 && status <= 599) return fw::Status::failure(status_text(response, status));
      return save(response);
    }
  }

 private:
  fw::Status save(HttpsGet& response) {
    if (auto s = part_.open(); !s) return s;
    auto last_report = std::chrono::steady_clock::now();
    for (;;) {
      // Each piece is read straight into the free part of the write buffer.
      auto got = response.read(part_.room(), part_.room_size());
      if (!got) return fail(got.error());
      if (*got == 0) break;
      if (auto s = part_.commit(*got); !s) return fail(s.error());
      count_ += *got;
      const auto now = std::chrono::steady_clock::now();
      if (now - last_report >= std::chrono::milliseconds(kProgressIntervalMs)) {
        last_report = std::chrono::steady_clock::now();
        report();
      }
    }
    if (auto s = part_.finish(); !s) return fail(s.error());
    report();
    std::error_code error;
    std::filesystem::rename(request_.path + kPartSuffix, request_.path, error);
    if (error) return fail("cannot move the download to " + request_.path + ": " + error.message());
    part_.kept();
    return fw::Status::success();
  }

  void report() {
    if (request_.progress) request_.progress(count_);
  }

  fw::Status fail(const std::string& text) {
    part_.discard();
    return fw::Status::failure(text);
  }

  const DownloadRequest& request_;
  const QUrl origin_;
  const DownloadTrust& trust_;
  PartFile part_;
  uint64_t count_ = 0;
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
