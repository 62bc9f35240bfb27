// Downloads one large file from a local HTTPS server with the host's
// download code, then fetches the same file with curl, and prints both
// throughputs, their ratio and the peak memory while the host downloads.
// Usage: download_bench [size in MiB, default 1024] [work folder, default /tmp]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "commands_test_server.h"
#include "framework/plugins/fs/admitted_paths.h"
#include "lib/download_file.h"

namespace {

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double mib(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

bool same_as_pattern(const QString& path, uint64_t size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || uint64_t(file.size()) != size) return false;
  uint64_t offset = 0;
  while (!file.atEnd()) {
    const QByteArray block = file.read(1 << 20);
    for (qsizetype i = 0; i < block.size(); ++i)
      if (block[i] != testsrv::pattern_byte(offset + uint64_t(i))) return false;
    offset += uint64_t(block.size());
  }
  return offset == size;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 1024ull) << 20;
  const QString work = argc > 2 ? QString(argv[2]) : QDir::tempPath();
  const QString ours = work + "/vyntra-bench-download.bin";
  const QString theirs = work + "/vyntra-bench-curl.bin";

  testsrv::HttpsServer server;
  testsrv::Route route;
  route.generated_size = size;
  server.route("/api/files/bench", route);
  const std::string url = server.url("/api/files/bench");

  const vyntra::DownloadTrust trust{{testsrv::test_certificate().certificate}, "localhost"};
  std::atomic<long> peak{0};
  std::atomic<bool> sampling{true};
  const long baseline = rss_kib();
  std::thread sampler([&] {
    while (sampling) {
      long now = rss_kib();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  // As if the user had picked the file in the save dialog.
  if (!fw::plugins::AdmittedPaths::shared().admit(ours)) {
    std::fprintf(stderr, "cannot use %s as the destination\n", qPrintable(ours));
    return 1;
  }
  uint64_t reports = 0;
  vyntra::DownloadRequest request{url, "bench-token", ours.toStdString(), [&](uint64_t) { ++reports; }};
  const auto t0 = std::chrono::steady_clock::now();
  const fw::Status status = vyntra::download_to_file(request, trust);
  const double ours_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sampling = false;
  sampler.join();
  if (!status) {
    std::fprintf(stderr, "download failed: %s\n", status.error().c_str());
    return 1;
  }

  std::atomic<long> curl_peak{0};
  sampling = true;
  std::thread curl_sampler([&] {
    while (sampling) {
      long now = rss_kib();
      if (now > curl_peak) curl_peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  QProcess curl;
  const auto t1 = std::chrono::steady_clock::now();
  curl.start("curl", {"--silent", "--show-error", "--fail", "--noproxy", "*", "--cacert",
                      testsrv::test_certificate().cert_path, "-H", "Authorization: Bearer bench-token", "-o", theirs,
                      QString::fromStdString(url)});
  // The server answers on its own thread; this one only waits.
  curl.waitForFinished(-1);
  const double curl_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  sampling = false;
  curl_sampler.join();
  if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
    std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return 1;
  }

  const bool ours_ok = same_as_pattern(ours, size);
  const bool curl_ok = QFileInfo(theirs).size() == qint64(size);
  QFile::remove(ours);
  QFile::remove(theirs);

  std::printf("file: %.0f MiB over HTTPS from 127.0.0.1\n", mib(size));
  std::printf("vyntra download_file: %.2f s, %.1f MiB/s, %llu progress reports, content %s\n", ours_s,
              mib(size) / ours_s, static_cast<unsigned long long>(reports), ours_ok ? "exact" : "WRONG");
  std::printf("curl:                 %.2f s, %.1f MiB/s, size %s\n", curl_s, mib(size) / curl_s,
              curl_ok ? "right" : "WRONG");
  std::printf("throughput ratio vyntra/curl: %.2f\n", curl_s / ours_s);
  std::printf("RSS while downloading: peak %.1f MiB (before %.1f MiB, growth %.1f MiB)\n", peak / 1024.0,
              baseline / 1024.0, (peak - baseline) / 1024.0);
  std::printf("RSS of this process (the server) while curl downloads: peak %.1f MiB\n", curl_peak / 1024.0);
  return ours_ok && curl_ok ? 0 : 1;
}
