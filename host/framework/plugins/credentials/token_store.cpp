/*
 * Runs token operations one at a time: each is queued as a Step, and the next begins only when the
 * current one calls finished. A read answers from the read-ahead result, else from memory in
 * memory mode, else from the backend. The first failure passed to fall_back switches the store to
 * memory for good. There is no lock, so calls and callbacks must stay on one thread.
 */
#include "token_store.h"

namespace fw::plugins {

TokenStore::TokenStore(std::unique_ptr<SecretBackend> backend, std::function<void(const QString&)> warn)
    : backend_(std::move(backend)), warn_(std::move(warn)) {}

void TokenStore::enqueue(Step step) {
  queue_.push_back(std::move(step));
  if (!busy_) run_next();
}

void TokenStore::run_next() {
  if (queue_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  // The step leaves the queue before it runs, since its callbacks may enqueue more; busy_ is still
  // true then, so those only join the end.
  Step step = std::move(queue_.front());
  queue_.pop_front();
  step([this] { run_next(); });
}

void TokenStore::fall_back(const QString& why) {
  if (in_memory_) return;
  in_memory_ = true;
  if (warn_) warn_(QStringLiteral("credential store unavailable (%1): the session is kept for this run only").arg(why));
}

void TokenStore::read_ahead(std::function<void(SecretBackend::Done)> read_secret) {
  enqueue([this, read_secret = std::move(read_secret)](std::function<void()> finished) {
    read_secret([this, finished](const SecretResult& r) {
      read_ahead_ = r;
      finished();
    });
  });
}

void TokenStore::answer_read(const SecretResult& r, const std::function<void(const std::optional<QString>&)>& done) {
  if (r.kind == SecretResult::Kind::Ok)
    done(r.value);
  else if (r.kind == SecretResult::Kind::NotFound)
    done(std::nullopt);
  else {
    fall_back(r.error);
    // On a first failure memory_ is still empty, because write() fills it only in memory mode, so
    // the caller gets nullopt as for an absent token.
    done(memory_);
  }
}

void TokenStore::read(std::function<void(const std::optional<QString>&)> done) {
  enqueue([this, done = std::move(done)](std::function<void()> finished) {
    if (read_ahead_) {
      const SecretResult r = std::move(*read_ahead_);
      read_ahead_.reset();
      answer_read(r, done);
      finished();
      return;
    }
    if (in_memory_) {
      done(memory_);
      finished();
      return;
    }
    backend_->read([this, done, finished](const SecretResult& r) {
      answer_read(r, done);
      finished();
    });
  });
}

void TokenStore::write(const QString& token, std::function<void()> done) {
  enqueue([this, token, done = std::move(done)](std::function<void()> finished) {
    // A result read earlier is stale once a write is due; a later read() must see the new token.
    read_ahead_.reset();
    if (in_memory_) {
      memory_ = token;
      done();
      finished();
      return;
    }
    backend_->write(token, [this, token, done, finished](const SecretResult& r) {
      // The token survives a failed write: if the backend refuses "abc", the next read() returns
      // "abc" from memory_.
      if (r.kind == SecretResult::Kind::Failed) {
        fall_back(r.error);
        memory_ = token;
      }
      done();
      finished();
    });
  });
}

void TokenStore::remove(std::function<void()> done) {
  enqueue([this, done = std::move(done)](std::function<void()> finished) {
    read_ahead_.reset();
    memory_.reset();
    const bool was_in_memory = in_memory_;
    // Also in memory mode: a token stored before the store failed must not come back next run.
    backend_->remove([this, done, finished, was_in_memory](const SecretResult& r) {
      // A token that could not be removed must not be read back during this run either.
      if (r.kind == SecretResult::Kind::Failed && !was_in_memory) fall_back(r.error);
      done();
      finished();
    });
  });
}

}  // namespace fw::plugins
