/*
 * Runs TokenStore against a fake secret backend that logs each request at once but holds its
 * answer in a queue until the test lets it go. Harness joins the two and drains the queue after
 * each call, while the ordering tests call the store directly to look at it between request and
 * answer. The cases cover normal storage, the fallback to memory when the backend fails, and a
 * read made ahead of the first request.
 */
#include <gtest/gtest.h>

#include <deque>

#include "framework/plugins/credentials/token_store.h"

namespace {

using fw::plugins::SecretBackend;
using fw::plugins::SecretResult;
using fw::plugins::TokenStore;
using Kind = SecretResult::Kind;

// A secret store whose answers the test releases one by one.
struct FakeSecrets : SecretBackend {
  std::optional<QString> stored;
  // Looked at when an answer is released, not when the request is made, so it also affects
  // requests already queued.
  bool broken = false;
  // Filled when a request arrives, so it shows what the store has sent even while the answer is
  // pending.
  std::vector<std::string> log;
  std::deque<std::function<void()>> pending;

  // The action runs only if the backend works, so a failed write or remove leaves stored as it
  // was.
  SecretResult outcome(std::function<SecretResult()> ok) {
    if (broken) return {Kind::Failed, {}, "no secret service"};
    return ok();
  }
  void read(Done done) override {
    log.push_back("read");
    pending.push_back([this, done] {
      done(outcome([this] {
        return stored ? SecretResult{Kind::Ok, *stored, {}} : SecretResult{Kind::NotFound, {}, {}};
      }));
    });
  }
  void write(const QString& secret, Done done) override {
    log.push_back("write");
    // The secret and the callback are captured by copy, because this runs after write has
    // returned.
    pending.push_back([this, secret, done] {
      done(outcome([&] {
        stored = secret;
        return SecretResult{};
      }));
    });
  }
  void remove(Done done) override {
    log.push_back("remove");
    pending.push_back([this, done] {
      done(outcome([this] {
        // Noted before the reset, which would otherwise make each removal look like NotFound.
        const bool had = stored.has_value();
        stored.reset();
        return SecretResult{had ? Kind::Ok : Kind::NotFound, {}, {}};
      }));
    });
  }
  // An answer may make the store send its next request, which lands in pending during the loop.
  // Each entry is therefore taken off the queue before it runs, and the loop goes on until nothing
  // new appears.
  void finish_all() {
    while (!pending.empty()) {
      auto next = std::move(pending.front());
      pending.pop_front();
      next();
    }
  }
};

struct Harness {
  FakeSecrets* secrets;
  std::vector<QString> warnings;
  TokenStore store;
  // The raw pointer is taken before the unique_ptr is moved into the store. This relies on secrets
  // being declared before store, since members are initialised in declaration order.
  Harness(std::unique_ptr<FakeSecrets> s = std::make_unique<FakeSecrets>())
      : secrets(s.get()), store(std::move(s), [this](const QString& w) { warnings.push_back(w); }) {}

  // The token read, "null" for none.
  QString read() {
    // Stays in place if the callback does not run, which tells a lost answer from a "null" one.
    QString got = "<no answer>";
    store.read([&](const std::optional<QString>& t) { got = t.value_or("null"); });
    secrets->finish_all();
    return got;
  }
  void write(const QString& token) {
    store.write(token, [] {});
    secrets->finish_all();
  }
  void remove() {
    store.remove([] {});
    secrets->finish_all();
  }
};

TEST(PluginsCredentialsStore, KeepsTheTokenInTheSecretStore) {
  Harness h;
  EXPECT_EQ(h.read(), "null");  // nothing stored: null
  h.write("tok-1");
  EXPECT_EQ(h.secrets->stored, "tok-1");
  h.write("tok-2");
  EXPECT_EQ(h.read(), "tok-2");
  h.remove();
  EXPECT_FALSE(h.secrets->stored.has_value());
  EXPECT_EQ(h.read(), "null");
  h.remove();  // removing nothing is fine
  EXPECT_TRUE(h.warnings.empty());
  EXPECT_FALSE(h.store.in_memory());
}

TEST(PluginsCredentialsStore, WithoutASecretServiceKeepsTheSessionForThisRunAndSaysSoOnce) {
  Harness h;
  h.secrets->broken = true;
  EXPECT_EQ(h.read(), "null");
  h.write("secret-token-value");
  EXPECT_EQ(h.read(), "secret-token-value");
  h.remove();
  EXPECT_EQ(h.read(), "null");
  EXPECT_TRUE(h.store.in_memory());
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_TRUE(h.warnings[0].contains("this run only"));
  EXPECT_FALSE(h.warnings[0].contains("secret-token-value"));
  EXPECT_FALSE(h.secrets->stored.has_value());
}

TEST(PluginsCredentialsStore, AFailedWriteStillGivesTheTokenBackThisRun) {
  Harness h;
  h.write("old");
  // The backend still holds "old" and now fails, so "new" can only come from the store's own
  // memory.
  h.secrets->broken = true;
  h.write("new");
  EXPECT_EQ(h.read(), "new");
  EXPECT_EQ(h.warnings.size(), 1u);
}

TEST(PluginsCredentialsStore, AFailedRemoveDoesNotLetTheOldTokenBeReadAgain) {
  Harness h;
  h.write("old");
  // The failed remove leaves "old" in the backend, yet the page must not get it back.
  h.secrets->broken = true;
  h.remove();
  EXPECT_EQ(h.read(), "null");
}

TEST(PluginsCredentialsStore, RunsOperationsOneAfterAnotherInCallOrder) {
  Harness h;
  std::vector<std::string> answers;
  h.store.write("a", [&] { answers.push_back("write a"); });
  h.store.read([&](const std::optional<QString>& t) { answers.push_back("read " + t.value_or("null").toStdString()); });
  h.store.remove([&] { answers.push_back("remove"); });
  h.store.read([&](const std::optional<QString>& t) { answers.push_back("read " + t.value_or("null").toStdString()); });
  // Only the first operation has reached the store; each next one waits for the previous answer.
  EXPECT_EQ(h.secrets->log, std::vector<std::string>{"write"});
  h.secrets->finish_all();
  EXPECT_EQ(h.secrets->log, (std::vector<std::string>{"write", "read", "remove", "read"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"write a", "read a", "remove", "read null"}));
}

// The read made ahead at start-up answers the page's first read, unless the page changed the
// token first; it is used once, and a read asked before it finishes waits for it.
TEST(PluginsCredentialsStore, ReadAheadAnswersTheFirstReadUnlessTheTokenChangedMeanwhile) {
  // The field between runs after the read-ahead was started and before the first read; null means
  // nothing happens there.
  struct Case {
    const char* name;
    SecretResult ahead;
    std::function<void(Harness&)> between;
    std::vector<QString> reads;        // what each read then answers
    std::vector<std::string> backend;  // what reached the secret store itself
    bool in_memory;
  };
  // The backend holds "other" while the read-ahead reports something else, so each answer reveals
  // its source. In the first case "tok" comes from the read-ahead and "other" from the single
  // backend read. After a failed read-ahead the backend is not asked at all, and after a write or
  // remove its result is dropped, so the read goes to the backend.
  const std::vector<Case> cases = {
      {"stored token", {Kind::Ok, "tok", {}}, nullptr, {"tok", "other"}, {"read"}, false},
      {"nothing stored", {Kind::NotFound, {}, {}}, nullptr, {"null", "other"}, {"read"}, false},
      {"no secret service", {Kind::Failed, {}, "no service"}, nullptr, {"null", "null"}, {}, true},
      {"written meanwhile",
       {Kind::Ok, "tok", {}},
       [](Harness& h) { h.write("new"); },
       {"new"},
       {"write", "read"},
       false},
      {"removed meanwhile", {Kind::Ok, "tok", {}}, [](Harness& h) { h.remove(); }, {"null"}, {"remove", "read"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.secrets->stored = "other";
    h.store.read_ahead([&](SecretBackend::Done done) { done(c.ahead); });
    if (c.between) c.between(h);
    std::vector<QString> got;
    for (size_t i = 0; i < c.reads.size(); ++i) got.push_back(h.read());
    EXPECT_EQ(got, c.reads);
    EXPECT_EQ(h.secrets->log, c.backend);
    EXPECT_EQ(h.store.in_memory(), c.in_memory);
    EXPECT_EQ(h.warnings.size(), c.in_memory ? 1u : 0u);
  }
}

TEST(PluginsCredentialsStore, AReadAskedBeforeTheReadAheadFinishesWaitsForIt) {
  Harness h;
  // Keeps the read-ahead's callback so that the test can choose when it finishes.
  SecretBackend::Done release;
  h.store.read_ahead([&](SecretBackend::Done done) { release = done; });
  std::optional<QString> got;
  bool answered = false;
  h.store.read([&](const std::optional<QString>& t) {
    got = t;
    answered = true;
  });
  EXPECT_FALSE(answered);
  release({Kind::Ok, "tok", {}});
  EXPECT_TRUE(answered);
  EXPECT_EQ(got, "tok");
  EXPECT_TRUE(h.secrets->log.empty());
}

}  // namespace
