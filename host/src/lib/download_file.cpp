#include "download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "build_settings.h"
#include "direct/service_host_check.h"
#include "framework/core/args.h"
#include "framework/core/error_text.h"
#include "framework/plugins/fs/admitted_paths.h"

static void init_ca_bundle_resource() { Q_INIT_RESOURCE(ca_bundle); }

namespace vyntra {
namespace {

constexpr int kMaxRedirects = 10;
// The full buffer goes to the file in writes of this size. Larger writes
// make the page cache take large folios from the high-order free blocks,
// which a virtual machine with free page reporting has handed back to its
// host: every page of them then faults in afresh from the host. Measured
// here, 1 GiB written in pieces of 64 KiB takes 0.25 to 0.32 s every time;
// in pieces of 128 KiB now and then 0.6 to 1.2 s, of 256 KiB and more often
// 0.8 to 2 s.
constexpr size_t kWritePiece = 64 * 1024;

QList<QSslCertificate> load_authorities() {
  init_ca_bundle_resource();
  QList<QSslCertificate> authorities = QSslCertificate::fromPath(QStringLiteral(":/vyntra/ca-bundle.crt"));
  const std::string extra = build::kExtraCaFile;
  if (!extra.empty()) authorities += QSslCertificate::fromPath(QString::fromStdString(extra));
  return authorities;
}

// The part file behind the write buffer: pieces of the body collect in the
// buffer, which goes to the file when the next piece does not fit in what is
// left of it; a piece of a whole buffer or more goes to the file directly.
class PartFile {
 public:
  explicit PartFile(std::string path)
      : path_(std::move(path)), buffer_(std::make_unique<char[]>(kDownloadWriteBuffer)) {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Always a new file: whatever is found at the part path (a part file left
  // by an earlier run, or a link planted there) is unlinked, never followed
  // or written through.
  fw::Status open() {
    int fd = create_new();
    if (fd < 0 && errno == EEXIST && ::unlink(path_.c_str()) == 0) fd = create_new();
    if (fd < 0) return failure("cannot create", errno);
    fd_ = fd;
    created_ = true;
    return fw::Status::success();
  }
  bool is_open() const { return fd_ >= 0; }

  fw::Status write(const char* data, size_t size) {
    if (size > kDownloadWriteBuffer - used_) {
      if (auto s = drain(); !s) return s;
    }
    if (size >= kDownloadWriteBuffer) return write_direct(data, size);
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    return fw::Status::success();
  }

  fw::Status finish() {
    if (auto s = drain(); !s) return s;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return failure("cannot close", errno);
    return fw::Status::success();
  }

  // Closes and removes the part file, once it was created by this download.
  void discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (created_) ::unlink(path_.c_str());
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
      const ssize_t n = ::write(fd_, data + done, std::min(size - done, kWritePiece));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failure("cannot write", errno);
      if (n == 0) return failure("cannot write", EIO);
      done += size_t(n);
    }
    return fw::Status::success();
  }
  fw::Status failure(const char* what, int number) const {
    return fw::Status::failure(std::string(what) + " " + path_ + ": " + fw::error_text(number));
  }

  int create_new() const { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); }

  const std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool created_ = false;
};

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "vyntra: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// The header list holds the token: its bytes are wiped before it is freed.
struct HeaderListDeleter {
  void operator()(curl_slist* list) const {
    for (curl_slist* item = list; item; item = item->next) explicit_bzero(item->data, std::strlen(item->data));
    curl_slist_free_all(list);
  }
};

void init_curl() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) fatal("http client");
}

// The authorities as one PEM text, the form the TLS library reads a trust
// store from.
std::string authorities_pem(const QList<QSslCertificate>& authorities) {
  std::string pem;
  for (const QSslCertificate& certificate : authorities) pem += certificate.toPem().toStdString();
  return pem;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One download: the response as libcurl hands it over and the part file.
// Lives on the stack of the thread that runs it, which it blocks until the end.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(const DownloadRequest& request, std::string url, const DownloadTrust& trust,
           std::chrono::milliseconds silence_limit)
      : request_(request),
        url_(std::move(url)),
        trust_(trust),
        silence_limit_(silence_limit),
        part_(request.path + kPartSuffix) {}

  fw::Status run() {
    init_curl();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) fatal("http client");
    CURL* e = easy.get();
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(
        curl_slist_append(nullptr, ("Authorization: Bearer " + request_.token).c_str()));
    if (!headers) fatal("http client");
    const std::string pem = authorities_pem(trust_.authorities);
    curl_blob authorities{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    char error[CURL_ERROR_SIZE] = {};

    // No proxy of any kind, whatever the environment says.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // Only our own authorities: neither the system's bundle nor its folder.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &authorities);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects: at most 10, https only; the Authorization header goes to
    // the first request's host and port only.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // libcurl sends "Accept: */*" and neither a user-agent nor an
    // Accept-Encoding: the saved bytes are the body as sent. No time-out:
    // only a server gone silent ends a download (see transfer()).
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

    const CURLcode code = transfer(e);
    if (is_error_status(status_)) return fail(status_text());
    if (stalled_) return fail("the server stopped sending");
    if (!failure_.empty()) return fail(failure_);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) return fail("refused a redirect to a non-https address");
    if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
    return save();
  }

 private:
  static bool is_error_status(int status) { return status >= 400 && status <= 599; }

  // Runs the request to its end. Between the pieces that arrive it wakes
  // when a progress report falls due and when the server has been silent
  // for the limit, which ends the transfer.
  CURLcode transfer(CURL* e) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) fatal("http client");
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) fatal("http client");
    last_heard_ = Clock::now();
    for (int running = 1; running;) {
      if (const CURLMcode m = curl_multi_perform(multi.get(), &running); m != CURLM_OK) {
        failure_ = curl_multi_strerror(m);
        break;
      }
      if (!running) break;
      const Clock::time_point now = Clock::now();
      report_if_due(now);
      Clock::time_point wake = last_heard_ + silence_limit_;
      if (now >= wake) {
        stalled_ = true;
        break;
      }
      if (unreported_) wake = std::min(wake, last_report_ + kInterval);
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      curl_multi_poll(multi.get(), nullptr, 0, int(std::clamp<int64_t>(wait, 1, std::numeric_limits<int>::max())),
                      nullptr);
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
      if (message->msg == CURLMSG_DONE && message->easy_handle == e) code = message->data.result;
    curl_multi_remove_handle(multi.get(), e);
    return code;
  }

  // Every response's head line by line, those of redirects and interim
  // answers included: the last status line is the final response's.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t length = size * count;
    t->last_heard_ = Clock::now();
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      const size_t code = line.find(' ');
      t->status_ = 0;
      t->reason_.clear();
      if (code != std::string_view::npos) {
        std::string_view rest = line.substr(code + 1);
        const size_t reason = rest.find(' ');
        std::from_chars(rest.data(), rest.data() + std::min(reason, rest.size()), t->status_);
        if (reason != std::string_view::npos) t->reason_ = std::string(rest.substr(reason + 1));
        while (!t->reason_.empty() && t->reason_.back() == ' ') t->reason_.pop_back();
      }
    }
    return length;
  }

  // A piece of the final response's body (libcurl skips the bodies of the
  // redirects it follows).
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t length = size * count;
    t->last_heard_ = Clock::now();
    if (is_error_status(t->status_)) return CURL_WRITEFUNC_ERROR;  // the status alone is the answer
    if (!t->part_.is_open()) {
      if (auto s = t->part_.open(); !s) return t->stop(s.error());
      t->last_report_ = t->last_heard_;
    }
    if (auto s = t->part_.write(data, length); !s) return t->stop(s.error());
    t->count_ += length;
    t->unreported_ = true;
    t->report_if_due(Clock::now());
    return length;
  }

  // A count not yet sent goes out once the progress interval has passed
  // since the last report, whether or not more of the body has come.
  void report_if_due(Clock::time_point now) {
    if (!unreported_ || now - last_report_ < kInterval) return;
    last_report_ = Clock::now();
    report();
  }

  size_t stop(std::string text) {
    failure_ = std::move(text);
    return CURL_WRITEFUNC_ERROR;
  }

  std::string status_text() const {
    std::string text = "server replied with HTTP status " + std::to_string(status_);
    if (!reason_.empty()) text += " " + reason_;
    return text;
  }

  fw::Status save() {
    // An empty body still makes a file.
    if (!part_.is_open()) {
      if (auto s = part_.open(); !s) return fail(s.error());
    }
    if (auto s = part_.finish(); !s) return fail(s.error());
    report();
    std::error_code error;
    std::filesystem::rename(request_.path + kPartSuffix, request_.path, error);
    if (error) return fail("cannot move the download to " + request_.path + ": " + fw::error_text(error.value()));
    part_.kept();
    return fw::Status::success();
  }

  void report() {
    unreported_ = false;
    if (request_.progress) request_.progress(count_);
  }

  fw::Status fail(const std::string& text) {
    part_.discard();
    return fw::Status::failure(text);
  }

  static constexpr std::chrono::milliseconds kInterval{kProgressIntervalMs};

  const DownloadRequest& request_;
  const std::string url_;
  const DownloadTrust& trust_;
  const std::chrono::milliseconds silence_limit_;
  PartFile part_;
  int status_ = 0;
  std::string reason_;
  std::string failure_;  // why the body could not be saved
  bool stalled_ = false;
  uint64_t count_ = 0;
  bool unreported_ = false;  // the count has grown since it was last sent
  Clock::time_point last_report_;
  Clock::time_point last_heard_;  // when the server last sent anything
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

fw::Status download_to_file(const DownloadRequest& request, const DownloadTrust& trust,
                            std::chrono::milliseconds silence_limit) {
  if (has_line_break(request.token)) return fw::Status::failure("invalid token");
  const std::optional<QUrl> url = parse_direct_url(request.url, trust.service_domain);
  if (!url) return fw::Status::failure("not our server");
  auto destination = admitted_destination(request.path);
  if (!destination) return fw::Status::failure(destination.error());
  DownloadRequest admitted = request;
  admitted.path = *destination;
  Transfer transfer(admitted, url->toString(QUrl::FullyEncoded).toStdString(), trust, silence_limit);
  return transfer.run();
}

void answer_download(fw::Invoke& call, const DownloadTrust& trust, std::chrono::milliseconds silence_limit) {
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
  const fw::Status status = download_to_file(request, trust, silence_limit);
  if (!status) return call.responder->reject_text(status.error());
  call.responder->resolve(QJsonValue(QJsonValue::Null));
}

void download_file(fw::App& /*app*/, fw::Invoke& call) { answer_download(call, default_download_trust()); }

}  // namespace vyntra
