#pragma once
// The session token kept in the user's secret store. When the store cannot be
// used, the token lives in memory for the rest of this run only.
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace fw::plugins {

struct SecretResult {
  enum class Kind { Ok, NotFound, Failed };
  Kind kind = Kind::Ok;
  QString value;  // the secret, for a successful read
  QString error;  // never contains the secret
};

// One secret under a fixed name. Operations finish asynchronously.
class SecretBackend {
 public:
  using Done = std::function<void(const SecretResult&)>;
  virtual ~SecretBackend() = default;
  virtual void read(Done done) = 0;
  virtual void write(const QString& secret, Done done) = 0;
  virtual void remove(Done done) = 0;
};

class TokenStore {
 public:
  // `warn` is told, once, that the store fell back to memory (never the token).
  TokenStore(std::unique_ptr<SecretBackend> backend, std::function<void(const QString&)> warn);

  // Reads the secret before anyone asks, through `read_secret` (which may read it on another
  // thread and must call its callback on this store's thread). The next read() answers from that
  // result instead of asking the backend, unless a write or remove came between; the result is
  // dropped once answered. It takes its place in the queue like any other operation.
  void read_ahead(std::function<void(SecretBackend::Done)> read_secret);

  // Operations run one after another in the order they were asked.
  void read(std::function<void(const std::optional<QString>&)> done);
  void write(const QString& token, std::function<void()> done);
  void remove(std::function<void()> done);

  bool in_memory() const { return in_memory_; }

 private:
  using Step = std::function<void(std::function<void()> finished)>;
  void enqueue(Step step);
  void run_next();
  void fall_back(const QString& why);
  void answer_read(const SecretResult& r, const std::function<void(const std::optional<QString>&)>& done);

  std::unique_ptr<SecretBackend> backend_;
  std::function<void(const QString&)> warn_;
  std::deque<Step> queue_;
  bool busy_ = false;
  bool in_memory_ = false;
  std::optional<QString> memory_;
  std::optional<SecretResult> read_ahead_;
};

}  // namespace fw::plugins
