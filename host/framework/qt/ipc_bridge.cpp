/*
 * Carries calls between the page's script and the host over a Qt web channel. The script from
 * bootstrap_script numbers each call and sends it to invoke, with large raw bodies preceded by
 * invokePart messages that collect in pieces_ under the same number. invoke rebuilds the call,
 * attaches a responder and a way to open channels, and passes it to the dispatcher. Answers and
 * channel messages return as queued signals that the script matches to its promises and callbacks
 * by number.
 */
#include "ipc_bridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>

#include "framework/core/base64.h"

namespace fw::qt {
namespace {

// The writer's output for the array is cut by one character at either end: true becomes [true],
// then true. Compact format matters, since the cut assumes the brackets are the first and last
// characters.
QString to_json_text(const QJsonValue& value) {
  // A top-level scalar is wrapped in an array to reuse the document writer.
  QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// The reverse trick, so that bare scalars parse too. Bad JSON gives Undefined, and so does empty
// text, which becomes an empty array. Callers lean on this: toObject() on Undefined is an empty
// object, so unreadable headers count as no headers.
QJsonValue from_json_text(const QString& text) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return QJsonValue::Undefined;
  return doc.array().at(0);
}

// Answers a call once, from any thread; the answer is queued to the bridge's
// thread so it reaches the page after every channel message sent before it.
class BridgeResponder : public Responder {
 public:
  BridgeResponder(QPointer<IpcBridge> bridge, int id) : bridge_(std::move(bridge)), id_(id) {}
  // If the last owner lets go without answering, the page's promise is rejected here instead of
  // waiting forever. After an answer this does nothing.
  ~BridgeResponder() override {
    if (!answered_.exchange(true)) post(false, QJsonValue(QStringLiteral("the command ended without an answer")));
  }
  void resolve(const QJsonValue& value) override {
    // The atomic exchange lets the first answer win; later ones, from whichever thread, are
    // dropped without a sign.
    if (!answered_.exchange(true)) post(true, value);
  }
  void reject(const QJsonValue& value) override {
    if (!answered_.exchange(true)) post(false, value);
  }

 private:
  // The value is captured by copy because the lambda runs after this call has returned. The
  // pointer is tested twice: the bridge may be gone now, or may go while the answer waits in the
  // queue. In both cases the answer is dropped, as there is no page left to receive it.
  void post(bool ok, QJsonValue value) {
    QPointer<IpcBridge> bridge = bridge_;
    int id = id_;
    if (!bridge) return;
    QMetaObject::invokeMethod(
        bridge.data(),
        [bridge, id, ok, value] {
          if (bridge) emit bridge->response(id, ok, to_json_text(value));
        },
        Qt::QueuedConnection);
  }
  QPointer<IpcBridge> bridge_;
  int id_;
  std::atomic<bool> answered_{false};
};

class BridgeChannel : public Channel {
 public:
  BridgeChannel(QPointer<IpcBridge> bridge, int id) : bridge_(std::move(bridge)), id_(id) {}
  uint64_t id() const override { return static_cast<uint64_t>(id_); }
  // Success means the message was queued, not that the page has handled it. Messages and answers
  // use the same queue, so those sent from one thread arrive in the order sent.
  Status send(const QJsonValue& message) override {
    QPointer<IpcBridge> bridge = bridge_;
    if (!bridge) return Status::failure("the page is gone");
    int id = id_;
    QMetaObject::invokeMethod(
        bridge.data(),
        [bridge, id, message] {
          if (bridge) emit bridge->channelMessage(id, to_json_text(message));
        },
        Qt::QueuedConnection);
    return Status::success();
  }

 private:
  QPointer<IpcBridge> bridge_;
  int id_;
};

}  // namespace

IpcBridge::IpcBridge(QWebEnginePage* page, std::string window_label, Dispatch dispatch, QObject* parent)
    : QObject(parent), page_(page), window_label_(std::move(window_label)), dispatch_(std::move(dispatch)) {
  // A new document numbers its calls from 1 again: pieces of the old one's bodies must not
  // become the start of its bodies.
  if (page) connect(page, &QWebEnginePage::loadStarted, this, [this] { pieces_.clear(); });
}

// Scheme, host and, if the address names one, the port; QUrl gives -1 when it does not, and then
// the part is left off. Without a page or a scheme the origin is empty. It is read from the page's
// address at the time of the call, not taken from the message.
std::string IpcBridge::page_origin() const {
  if (!page_) return {};
  QUrl url = page_->url();
  if (url.scheme().isEmpty()) return {};
  QString origin = url.scheme() + "://" + url.host();
  if (url.port() != -1) origin += ":" + QString::number(url.port());
  return origin.toStdString();
}

void IpcBridge::invoke(int id, const QString& command, const QString& payloadJson, const QString& bodyBase64, bool raw,
                       const QString& headersJson) {
  const QJsonValue payload = from_json_text(payloadJson);
  const QJsonObject headers = from_json_text(headersJson).toObject();
  Invoke call;
  call.command = command.toStdString();
  call.window_label = window_label_;
  call.origin = page_origin();
  bool malformed = false;
  if (raw) {
    // The optional tells two cases apart: holding bytes, perhaps none, the body is good so far;
    // empty, an earlier piece failed to decode. With no entry in pieces_, the whole body is in
    // this message.
    std::optional<QByteArray> body = QByteArray();
    if (auto earlier = pieces_.find(id); earlier != pieces_.end()) {
      body = std::move(earlier->second);
      // Must go once used, or the bytes would stay in memory after the call is done.
      pieces_.erase(earlier);
    }
    auto last = decode_base64(bodyBase64);
    if (body && last) body->append(*last);
    malformed = !body || !last;
    call.body = malformed ? QByteArray() : std::move(*body);
  } else {
    call.body = payload.isObject() ? payload.toObject() : QJsonObject();
  }
  for (auto it = headers.begin(); it != headers.end(); ++it)
    call.headers[it.key().toStdString()] = it.value().toString().toStdString();
  QPointer<IpcBridge> self(this);
  // Made before the malformed check below, which needs it to reject the call. The guarded pointer
  // lets the responder outlive the bridge.
  call.responder = std::make_shared<BridgeResponder>(self, id);
  call.channel_from = [self](const QJsonValue& value) -> std::shared_ptr<Channel> {
    if (!value.isObject()) return nullptr;
    auto idValue = value.toObject().value("__vyntraChannel");
    if (!idValue.isDouble()) return nullptr;
    double n = idValue.toDouble();
    // Channel ids must be whole numbers from 1 to the largest int, so 0 and 2.5 are refused. The
    // range tests stand first because casting a double that does not fit an int is undefined.
    if (n < 1 || n > 2147483647 || n != static_cast<int>(n)) return nullptr;
    return std::make_shared<BridgeChannel>(self, static_cast<int>(n));
  };
  if (malformed) {
    call.responder->reject_text("malformed request body");
    return;
  }
  dispatch_(std::move(call));
}

// Appends one piece to the body of call `id`, starting it if this is the first. A piece that does
// not decode empties the optional, and later pieces are then ignored, so the failure lasts until
// the closing invoke finds it and rejects the call. Nothing is answered here, since the page
// expects one response per call.
void IpcBridge::invokePart(int id, const QString& bodyBase64) {
  auto [entry, added] = pieces_.try_emplace(id, QByteArray());
  if (!entry->second) return;
  auto piece = decode_base64(bodyBase64);
  if (piece)
    entry->second->append(*piece);
  else
    entry->second.reset();
}

// Returns the script that gives the page its `__VYNTRA_IPC__` object, with Qt's own channel client
// pasted in at the marker. It does nothing where that object already exists or the page has no web
// channel transport. Calls made before the channel is up wait in `queued` and are sent in order
// once it is.
QString bootstrap_script() {
  QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString channel_js;
  if (client.open(QIODevice::ReadOnly)) channel_js = QString::fromUtf8(client.readAll());
  // PIECE is 3 << 18, or 786432 bytes. Being a multiple of 3, it encodes without padding. A body
  // of 2000000 bytes travels as two invokePart messages of 786432 and a closing invoke with the
  // remaining 427136. A small raw body skips the chain only while rawBusy is 0; otherwise it
  // queues behind the large one, which keeps raw calls in order. In toBase64 the leftover one or
  // two bytes are padded with 61, the "=" sign: a single byte 77 gives "TQ==".
  return QStringLiteral(R"JS((function () {
  "use strict";
  if (window.__VYNTRA_IPC__ || typeof qt === "undefined" || !qt.webChannelTransport) return;
  var transport = qt.webChannelTransport;
/*QWEBCHANNEL*/
  var pending = new Map();
  var channels = new Map();
  var nextCall = 1;
  var nextChannel = 1;
  var bridge = null;
  var queued = [];
  var alphabet = new Uint8Array(64);
  for (var k = 0; k < 64; k++) {
    alphabet[k] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/".charCodeAt(k);
  }
  // Written as ASCII bytes and read as one string: a picture of megabytes in a few
  // milliseconds, where building a binary string for btoa takes the page's thread for tens.
  function toBase64(bytes) {
    var n = bytes.length, whole = n - n % 3, out = new Uint8Array(Math.ceil(n / 3) * 4), i = 0, j = 0, v;
    for (; i < whole; i += 3, j += 4) {
      v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out[j] = alphabet[v >> 18];
      out[j + 1] = alphabet[(v >> 12) & 63];
      out[j + 2] = alphabet[(v >> 6) & 63];
      out[j + 3] = alphabet[v & 63];
    }
    if (n > whole) {
      v = (bytes[i] << 16) | (n - whole > 1 ? bytes[i + 1] << 8 : 0);
      out[j] = alphabet[v >> 18];
      out[j + 1] = alphabet[(v >> 12) & 63];
      out[j + 2] = n - whole > 1 ? alphabet[(v >> 6) & 63] : 61;
      out[j + 3] = 61;
    }
    return new TextDecoder().decode(out);
  }
  function send(method, args) {
    if (bridge) bridge[method].apply(bridge, args);
    else queued.push([method, args]);
  }
  // A body of megabytes goes in pieces with the page's other work between them, so neither
  // the page nor the host's main thread is held for long by one message. Raw calls keep
  // their order among themselves; a call without a body may reach the host before them.
  var PIECE = 3 << 18;
  var rawChain = Promise.resolve();
  var yielder = new MessageChannel();
  var resumes = [];
  yielder.port1.onmessage = function () { resumes.shift()(); };
  function nextTask() {
    return new Promise(function (resume) { resumes.push(resume); yielder.port2.postMessage(0); });
  }
  var rawBusy = 0;
  function sendRaw(args, bytes) {
    if (!rawBusy && bytes.length <= PIECE) {
      args[3] = toBase64(bytes);
      return send("invoke", args);
    }
    rawBusy++;
    bytes = bytes.slice();  // what the page changes after the call is not sent
    rawChain = rawChain.then(function () {
      var offset = 0;
      function more() {
        if (bytes.length - offset <= PIECE) {
          args[3] = toBase64(bytes.subarray(offset));
          send("invoke", args);
          return undefined;
        }
        send("invokePart", [args[0], toBase64(bytes.subarray(offset, offset + PIECE))]);
        offset += PIECE;
        return nextTask().then(more);
      }
      return more();
    }).catch(function (error) {
      var call = pending.get(args[0]);
      pending.delete(args[0]);
      if (call) call.reject(String(error));
    }).then(function () { rawBusy--; });
  }
  new QWebChannel(transport, function (channel) {
    bridge = channel.objects.ipc;
    bridge.response.connect(function (id, ok, value) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      var parsed = null;
      try { parsed = JSON.parse(value); } catch (e) { parsed = null; }
      if (ok) call.resolve(parsed);
      else call.reject(parsed);
    });
    bridge.channelMessage.connect(function (id, message) {
      var onMessage = channels.get(id);
      if (onMessage) onMessage(JSON.parse(message));
    });
    var waiting = queued;
    queued = [];
    waiting.forEach(function (entry) { bridge[entry[0]].apply(bridge, entry[1]); });
  });
  var ipc = {
    isDesktop: true,
    invoke: function (command, payload, options) {
      return new Promise(function (resolve, reject) {
        var id = nextCall++;
        pending.set(id, { resolve: resolve, reject: reject });
        var raw = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
        var json = raw || payload === undefined || payload === null ? "{}" : JSON.stringify(payload);
        var headers = JSON.stringify((options && options.headers) || {});
        var args = [id, String(command), json, "", raw, headers];
        if (!raw) return send("invoke", args);
        var bytes = payload instanceof ArrayBuffer ? new Uint8Array(payload)
          : new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
        sendRaw(args, bytes);
      });
    },
    createChannel: function (onMessage) {
      var id = nextChannel++;
      channels.set(id, onMessage);
      return { __vyntraChannel: id };
    }
  };
  Object.defineProperty(window, "__VYNTRA_IPC__", { value: Object.freeze(ipc), enumerable: false });
})();
)JS")
      .replace(QStringLiteral("/*QWEBCHANNEL*/"), channel_js);
}

}  // namespace fw::qt
