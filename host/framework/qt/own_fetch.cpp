/*
 * Replaces window.fetch on vyntra: pages with a version that answers some calls itself. The
 * replacement builds a Request, compares its scheme and host with the page's, and sends a matching
 * GET or HEAD through XMLHttpRequest; other calls reach the saved native fetch with their original
 * arguments. Pages of another scheme keep their fetch, as the script returns before changing it.
 */
#include "own_fetch.h"

namespace fw::qt {

QString own_fetch_script() {
  // A raw literal, so the backslashes in the line-splitting pattern reach the page as written.
  // Response throws on a body with status 204 or 304, hence null there and for HEAD. It also
  // refuses status 0, which becomes 200. A Response's url is read-only, so it is defined as a
  // property of the object.
  return QStringLiteral(R"JS((function () {
  "use strict";
  if (location.protocol !== "vyntra:" || typeof window.fetch !== "function") return;
  var nativeFetch = window.fetch;
  function responseHeaders(xhr) {
    var headers = new Headers();
    xhr.getAllResponseHeaders().split(/\r?\n/).forEach(function (line) {
      var colon = line.indexOf(":");
      if (colon > 0) headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
    });
    return headers;
  }
  function overXhr(request) {
    return new Promise(function (resolve, reject) {
      var signal = request.signal;
      if (signal && signal.aborted) return reject(new DOMException("The user aborted a request.", "AbortError"));
      var xhr = new XMLHttpRequest();
      xhr.open(request.method, request.url, true);
      xhr.responseType = "arraybuffer";
      request.headers.forEach(function (value, name) { xhr.setRequestHeader(name, value); });
      xhr.onload = function () {
        var status = xhr.status || 200;
        var empty = request.method === "HEAD" || status === 204 || status === 304;
        var response = new Response(empty ? null : xhr.response,
          { status: status, statusText: xhr.statusText, headers: responseHeaders(xhr) });
        Object.defineProperty(response, "url", { value: xhr.responseURL || request.url });
        resolve(response);
      };
      xhr.onerror = function () { reject(new TypeError("Failed to fetch")); };
      xhr.onabort = function () { reject(new DOMException("The user aborted a request.", "AbortError")); };
      if (signal) signal.addEventListener("abort", function () { xhr.abort(); });
      xhr.send();
    });
  }
  window.fetch = function fetch(input, init) {
    var request;
    try { request = new Request(input, init); } catch (e) { return nativeFetch.apply(this, arguments); }
    var url = new URL(request.url);
    var own = url.protocol === location.protocol && url.host === location.host;
    if (!own || (request.method !== "GET" && request.method !== "HEAD")) return nativeFetch.apply(this, arguments);
    return overXhr(request);
  };
})();
)JS");
}

}  // namespace fw::qt
