#pragma once
// Sends notifications to the desktop notification service on the session bus.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "../../core/result.h"

namespace fw::plugins {

class DesktopNotifier {
 public:
  using Done = std::function<void(const fw::Status&)>;

  // The program-wide notifier. Main thread only.
  static DesktopNotifier& instance();

  // Shows a notification with plain-text title and body; `done` (optional)
  // learns whether the service took it.
  void show(const QString& title, const QString& body, Done done = {});

 private:
  void send(const QString& title, const QString& body, const Done& done);

  std::optional<QStringList> capabilities_;
  bool asking_capabilities_ = false;
  struct Pending {
    QString title, body;
    Done done;
  };
  std::vector<Pending> waiting_;
};

}  // namespace fw::plugins
