// Downloads one large file from a local HTTPS server with the host's
// download code and with curl, in a few rounds that alternate which goes
// first, and prints both throughputs, their ratio round by round and as the
// median, and the peak memory while the host downloads.
// Usage: download_bench [size in MiB, default 1024] [work folder, default /tmp] [rounds, default 5]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Peak RSS of this process while `work` runs, sampled every 5 ms.
template <typename Work>
long peak_rss_during(Work&& work) {
  std::atomic<long> peak{rss_kib()};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const long now = rss_kib();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  work();
  sampling = false;
  sampler.join();
  return peak;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 1024ull) << 20;
  const QString work = argc > 2 ? QString(argv[2]) : QDir::tempPath();
  const int rounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 5;
  const QString ours = work + "/vyntra-bench-download.bin";
  const QString theirs = work + "/vyntra-bench-curl.bin";

  testsrv::HttpsServer server;
  testsrv::Route route;
  route.generated_size = size;
  server.route("/api/files/bench", route);
  const std::string url = server.url("/api/files/bench");
  const vyntra::DownloadTrust trust{{testsrv::test_certificate().certificate}, "localhost"};
  // As if the user had picked the file in the save dialog.
  if (!fw::plugins::AdmittedPaths::shared().admit(ours)) {
    std::fprintf(stderr, "cannot use %s as the destination\n", qPrintable(ours));
    return 1;
  }

  const long baseline = rss_kib();
  long ours_peak = 0, curl_peak = 0;
  uint64_t reports = 0;
  std::vector<double> ours_s, curl_s, ratios;

  // Each file is checked and removed before the next download starts, and the
  // two take turns going first: the page cache and the writeback of one never
  // weigh on the other alone.
  auto run_ours = [&]() -> bool {
    reports = 0;
    vyntra::DownloadRequest request{url, "bench-token", ours.toStdString(), [&](uint64_t) { ++reports; }};
    fw::Status status = fw::Status::success();
    double seconds = 0;
    ours_peak = std::max(ours_peak, peak_rss_during([&] {
                           const auto t0 = std::chrono::steady_clock::now();
                           status = vyntra::download_to_file(request, trust);
                           seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                         }));
    if (!status) {
      std::fprintf(stderr, "download failed: %s\n", status.error().c_str());
      return false;
    }
    const bool exact = same_as_pattern(ours, size);
    QFile::remove(ours);
    if (!exact) {
      std::fprintf(stderr, "the downloaded file is WRONG\n");
      return false;
    }
    ours_s.push_back(seconds);
    return true;
  };
  auto run_curl = [&]() -> bool {
    QProcess curl;
    double seconds = 0;
    // The server answers on its own thread; this one only waits.
    curl_peak =
        std::max(curl_peak, peak_rss_during([&] {
                   const auto t0 = std::chrono::steady_clock::now();
                   curl.start("curl", {"--silent", "--show-error", "--fail", "--noproxy", "*", "--cacert",
                                       testsrv::test_certificate().cert_path, "-H", "Authorization: Bearer bench-token",
                                       "-o", theirs, QString::fromStdString(url)});
                   curl.waitForFinished(-1);
                   seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                 }));
    const bool right = QFileInfo(theirs).size() == qint64(size);
    QFile::remove(theirs);
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || !right) {
      std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
      return false;
    }
    curl_s.push_back(seconds);
    return true;
  };

  std::printf("file: %.0f MiB over HTTPS from 127.0.0.1, %d rounds\n", mib(size), rounds);
  for (int round = 0; round < rounds; ++round) {
    const bool ours_first = round % 2 == 0;
    if (!(ours_first ? run_ours() && run_curl() : run_curl() && run_ours())) return 1;
    ratios.push_back(curl_s.back() / ours_s.back());
    std::printf(
        "round %d (%s first): vyntra %.2f s, %.1f MiB/s, %llu progress reports; curl %.2f s, %.1f MiB/s; "
        "ratio %.2f\n",
        round + 1, ours_first ? "vyntra" : "curl", ours_s.back(), mib(size) / ours_s.back(),
        static_cast<unsigned long long>(reports), curl_s.back(), mib(size) / curl_s.back(), ratios.back());
  }
  std::printf("vyntra download_file: median %.2f s, %.1f MiB/s, content exact\n", median(ours_s),
              mib(size) / median(ours_s));
  std::printf("curl:                 median %.2f s, %.1f MiB/s, size right\n", median(curl_s),
              mib(size) / median(curl_s));
  std::printf("throughput ratio vyntra/curl: median %.2f (min %.2f, max %.2f)\n", median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("RSS while downloading: peak %.1f MiB (before %.1f MiB, growth %.1f MiB)\n", ours_peak / 1024.0,
              baseline / 1024.0, (ours_peak - baseline) / 1024.0);
  std::printf("RSS of this process (the server) while curl downloads: peak %.1f MiB\n", curl_peak / 1024.0);
  return 0;
}
