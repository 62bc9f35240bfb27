#pragma once
// Streams a file of the service to disk: "<path>.part" while it arrives,
// renamed over <path> when complete.
#include <QList>
#include <QSslCertificate>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/core/app.h"
#include "framework/core/invoke.h"
#include "framework/core/result.h"

namespace vyntra {

inline constexpr size_t kDownloadWriteBuffer = 1'048'576;
inline constexpr int kProgressIntervalMs = 100;
inline constexpr const char* kPartSuffix = ".part";
// A download that receives nothing for this long (connecting included) has
// stalled and fails. A slow one that keeps receiving is never cut.
inline constexpr std::chrono::milliseconds kSilenceLimit{60'000};

// Whom a download trusts and where it may go.
struct DownloadTrust {
  QList<QSslCertificate> authorities;
  std::string service_domain;
};

// The embedded public authorities (plus the build's extra CA file, when the
// build sets one) and the build's service domain.
const DownloadTrust& default_download_trust();

struct DownloadRequest {
  std::string url;
  std::string token;  // sent as "Bearer <token>", also when empty
  std::string path;   // must be a destination the save dialog admitted in this run
  // Cumulative bytes written; called on the downloading thread.
  std::function<void(uint64_t)> progress;
};

// The form of `path` to write to when the save dialog admitted it in this run;
// an error naming what is wrong with it otherwise.
fw::Result<std::string> admitted_destination(const std::string& path);

// Blocks the calling thread (which must not be the GUI thread) until the
// download has ended.
fw::Status download_to_file(const DownloadRequest& request, const DownloadTrust& trust,
                            std::chrono::milliseconds silence_limit = kSilenceLimit);

// Reads `url`, `token`, `path` and `onProgress` from the call, downloads and
// answers the call.
void answer_download(fw::Invoke& call, const DownloadTrust& trust,
                     std::chrono::milliseconds silence_limit = kSilenceLimit);

// The task body for "download_file".
void download_file(fw::App& app, fw::Invoke& call);

}  // namespace vyntra
