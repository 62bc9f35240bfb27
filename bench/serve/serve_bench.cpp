// Serving the whole web client from the embedded table (brotli decoding on
// every request) beside reading the same files uncompressed from disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/assets.h"

namespace {

const char* kPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

struct Corpus {
  vyntra::EmbeddedAssetTable table = vyntra::embedded_assets();
  std::vector<std::string> keys;
  int64_t unpacked = 0;
  int64_t stored = 0;
};

// Every key served once and compared with the file on disk, so that the
// timings below measure a table that is right.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    const QDir dist(VYNTRA_DIST_DIR);
    for (const auto& entry : c.table.entries()) {
      const std::string key(entry.key);
      const auto served = vyntra::serve_asset(c.table, kPolicy, key, "vyntra://localhost");
      QFile file(dist.filePath(QString::fromStdString(key.substr(1))));
      if (served.status != 200 || !file.open(QIODevice::ReadOnly) || file.readAll() != served.body) {
        std::fprintf(stderr, "embedded %s does not match %s\n", key.c_str(), VYNTRA_DIST_DIR);
        std::exit(1);
      }
      c.keys.push_back(key);
      c.unpacked += served.body.size();
      c.stored += int64_t(entry.size);
    }
    if (c.keys.empty()) {
      std::fprintf(stderr, "the embedded table is empty: build the web client first\n");
      std::exit(1);
    }
    return c;
  }();
  return c;
}

void report_size(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(state.iterations() * c.unpacked);
  state.counters["files"] = double(c.keys.size());
  state.counters["MB"] = double(c.unpacked) / 1e6;
  // CPU time per unpacked megabyte (the console shows it with an SI prefix: "5.3ms").
  state.counters["time_per_MB"] = benchmark::Counter(
      double(c.unpacked) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ServeEmbedded(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const auto& key : c.keys) {
      auto served = vyntra::serve_asset(c.table, kPolicy, key, "vyntra://localhost");
      benchmark::DoNotOptimize(served.body.constData());
    }
  }
  report_size(state, c);
  state.counters["stored_MB"] = double(c.stored) / 1e6;
}

void BM_ReadFromDisk(benchmark::State& state) {
  const Corpus& c = corpus();
  const QDir dist(VYNTRA_DIST_DIR);
  std::vector<QString> paths;
  for (const auto& key : c.keys) paths.push_back(dist.filePath(QString::fromStdString(key.substr(1))));
  for (auto _ : state) {
    for (const auto& path : paths) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot read a file of the web build");
      QByteArray bytes = file.readAll();
      benchmark::DoNotOptimize(bytes.constData());
    }
  }
  report_size(state, c);
}

BENCHMARK(BM_ServeEmbedded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFromDisk)->Unit(benchmark::kMillisecond);

// Prints the console report, then how many times slower serving from the
// table is than reading from disk.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        real_time_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto embedded = real_time_.find("BM_ServeEmbedded");
    const auto disk = real_time_.find("BM_ReadFromDisk");
    if (embedded != real_time_.end() && disk != real_time_.end() && disk->second > 0)
      std::printf("embedded / disk time ratio: %.2f\n", embedded->second / disk->second);
  }

 private:
  std::map<std::string, double> real_time_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
