#pragma once
// The page's side of the host: one bridge object per page, reached from the
// page through QWebChannel. Every call is checked and routed by the app.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "framework/core/invoke.h"

class QWebEnginePage;

namespace fw::qt {

class IpcBridge : public QObject {
  Q_OBJECT
 public:
  using Dispatch = std::function<void(Invoke call)>;
  IpcBridge(QWebEnginePage* page, std::string window_label, Dispatch dispatch, QObject* parent);

  // Called by the page: id answers the call; raw=true means bodyBase64 is the request body.
  // Payload and headers travel as JSON texts; answers and channel messages too.
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& payloadJson, const QString& bodyBase64,
                          bool raw, const QString& headersJson);
  // Called by the page before `invoke` for a large raw body: one piece of it (base64 of its
  // own). The call's body is its pieces in the order they came, then invoke's bodyBase64.
  Q_INVOKABLE void invokePart(int id, const QString& bodyBase64);

  // The origin of the page as it is now ("vyntra://localhost" for our own content).
  std::string page_origin() const;

 signals:
  void response(int id, bool ok, const QString& valueJson);
  void channelMessage(int channel, const QString& messageJson);

 private:
  QPointer<QWebEnginePage> page_;
  std::string window_label_;
  Dispatch dispatch_;
  // Bodies still coming in pieces, by call id; nullopt once a piece was not base64.
  std::map<int, std::optional<QByteArray>> pieces_;
};

// The script injected into every page: the channel client and window.__VYNTRA_IPC__.
QString bootstrap_script();

}  // namespace fw::qt
