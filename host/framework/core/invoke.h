#pragma once
// A command call from a page, as the framework hands it to plugins and to the
// application's command handler.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "result.h"

namespace fw {

// Answers a call exactly once; later answers are ignored. Safe to use from
// any thread: the answer is delivered to the page on the main thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const QJsonValue& value) = 0;
  virtual void reject(const QJsonValue& value) = 0;
  void reject_text(const std::string& text) { reject(QJsonValue(QString::fromStdString(text))); }
};

// A page-side channel for streamed results. Messages reach the page in send
// order. Safe to use from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual uint64_t id() const = 0;
  virtual Status send(const QJsonValue& message) = 0;
};

// Address patterns granted to a call ("*" matches any run of characters).
struct ScopeSet {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// The request body: a JSON object of named arguments, or raw bytes.
using InvokeBody = std::variant<QJsonObject, QByteArray>;

struct Invoke {
  std::string command;       // full name: "plugin:window|set_title" or "set_unread"
  std::string window_label;  // label of the calling window
  std::string origin;        // origin of the calling page, e.g. "vyntra://localhost"
  InvokeBody body;
  // Request headers sent by the page (e.g. a percent-encoded path for a raw write).
  std::map<std::string, std::string> headers;
  // For plugin commands: the scopes of the matching grants, then the plugin's global scope.
  std::vector<ScopeSet> scopes;
  std::shared_ptr<Responder> responder;
  // Resolves a channel argument (the page passes one made by its Channel
  // class) to a sender; null when the value is not a channel of this page.
  std::function<std::shared_ptr<Channel>(const QJsonValue&)> channel_from;

  bool is_raw() const { return std::holds_alternative<QByteArray>(body); }
  const QJsonObject* json() const { return std::get_if<QJsonObject>(&body); }
  const QByteArray* raw() const { return std::get_if<QByteArray>(&body); }
};

}  // namespace fw
