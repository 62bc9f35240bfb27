/*
 * Supplies the JavaScript that catches plain left clicks on links and passes those meant for
 * outside to the opener's open_url command.
 */
#include "page_script.h"

namespace fw::plugins {

std::string opener_page_script() {
  // The link is searched along the event's composed path, so a click on an element inside a link,
  // or within an open shadow tree, still finds it. A mailto: address has the origin "null", which
  // differs from the page's and so counts as elsewhere. The default action is cancelled only after
  // the scheme and the IPC object have been checked; otherwise the click keeps its normal effect.
  // A rejected command is swallowed, so the page sees no error.
  return R"JS((() => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  const linkOf = (event) => {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href')) return node;
    }
    return null;
  };
  const opensNewWindow = (link) => {
    const target = (link.getAttribute('target') || '').trim().toLowerCase();
    return target !== '' && target !== '_self' && target !== '_parent' && target !== '_top';
  };
  // Registered on the window in the bubbling phase, so the page's own
  // handlers have already run and may have handled the click.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = linkOf(event);
    if (!link) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    // Our windows show only our own pages: a link to elsewhere opens outside,
    // wherever it was meant to open.
    const elsewhere = url.origin !== location.origin;
    if (!opensNewWindow(link) && !event.ctrlKey && !event.shiftKey && !elsewhere) return;
    if (!schemes.has(url.protocol)) return;
    const ipc = window.__VYNTRA_IPC__;
    if (!ipc) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
)JS";
}

}  // namespace fw::plugins
