/*
 * Supplies the script that replaces window.Notification with a class backed by the host bridge.
 * Constructing one sends its title and body to the notify command, then fires show or error
 * according to the answer; tag, icon and data stay on the page's object.
 */
#include "page_script.h"

namespace fw::plugins {

std::string notification_page_script() {
  // The bridge is looked up at each use, so the script may run before it exists. Events fire from
  // a promise callback, after the constructor has returned, so handlers the page assigns right
  // away still hear them. Without a bridge, or on a failed or empty answer, requestPermission
  // yields "denied".
  return R"JS((() => {
  const bridge = () => window.__VYNTRA_IPC__;
  const text = (value) => (value === undefined || value === null ? '' : String(value));
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const opts = options && typeof options === 'object' ? options : {};
      this.title = text(title);
      this.body = text(opts.body);
      this.tag = text(opts.tag);
      this.icon = text(opts.icon);
      this.data = opts.data === undefined ? null : opts.data;
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      const ipc = bridge();
      const sent = ipc
        ? ipc.invoke('plugin:notification|notify', { options: { title: this.title, body: this.body } })
        : Promise.reject('no host bridge');
      sent.then(() => this.fire('show'), () => this.fire('error'));
    }
    fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    close() {}
    static get permission() {
      return 'granted';
    }
    static get maxActions() {
      return 0;
    }
    static requestPermission(callback) {
      const ipc = bridge();
      const asked = ipc
        ? ipc.invoke('plugin:notification|request_permission').then((answer) => text(answer) || 'denied', () => 'denied')
        : Promise.resolve('denied');
      return asked.then((answer) => {
        if (typeof callback === 'function') callback(answer);
        return answer;
      });
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();
)JS";
}

}  // namespace fw::plugins
