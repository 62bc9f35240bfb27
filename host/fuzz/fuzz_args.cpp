// Argument readers and the service-host check over arbitrary JSON.
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "direct/service_host_check.h"
#include "framework/core/args.h"

namespace {

// A channel that accepts and drops whatever is sent, so channel arguments can resolve without a
// web view.
struct NullChannel : fw::Channel {
  uint64_t id() const override { return 1; }
  fw::Status send(const QJsonValue&) override { return fw::Status::success(); }
};

// Aborting, unlike returning, is what makes the fuzzer record the input as a crash.
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Wraps the fuzzer's memory without copying, which holds because the bytes are not used after
  // this call.
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  if (!doc.isObject()) return 0;
  const QJsonObject args = doc.object();

  fw::Invoke call;
  call.body = args;
  auto channel = std::make_shared<NullChannel>();
  call.channel_from = [channel](const QJsonValue& v) -> std::shared_ptr<fw::Channel> {
    return v.isObject() && v.toObject().value("__vyntraChannel").isDouble() ? channel : nullptr;
  };

  // The same value goes through each reader, so a key also meets readers for types it does not
  // hold.
  for (const char* key : {"count", "tray", "overlay", "url", "token", "path", "onProgress"}) {
    const QJsonValue value = args.value(QLatin1String(key));
    if (auto n = fw::read_u32(call, key); n.ok()) {
      // A number accepted after rounding or wrapping would fail here: 1.5 read as 1, or -1 read as
      // 4294967295.
      require(value.isDouble() && value.toDouble() == double(*n), "u32 reads back its number");
    } else {
      require(!n.error().empty(), "u32 error has a text");
    }
    if (auto b = fw::read_optional_bytes(call, key); b.ok()) {
      if (b->has_value()) {
        require(value.isArray() && value.toArray().size() == (*b)->size(), "bytes keep their length");
      } else {
        // A value of another type must be an error and not pass for a missing one.
        require(value.isNull() || value.isUndefined(), "no bytes only for null or absent");
      }
    } else {
      require(!b.error().empty(), "bytes error has a text");
    }
    if (auto s = fw::read_string(call, key); s.ok()) {
      require(value.isString(), "strings come from strings");
      if (auto url = vyntra::parse_direct_url(*s, "example.test")) {
        const QString host = url->host(QUrl::FullyEncoded);
        require(url->scheme() == "https", "direct is https");
        // The leading dot matters: "a.example.test" passes, "badexample.test" does not.
        require(host == "example.test" || host.endsWith(".example.test"), "direct is on the domain");
      }
    }
    (void)fw::read_channel(call, key);
  }
  return 0;
}
