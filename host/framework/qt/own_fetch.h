#pragma once
#include <QString>

namespace fw::qt {

// A page script for our own pages: this web view's scheme handler cannot
// answer fetch() (only XHR, elements and module imports reach it), so a GET
// or HEAD fetch of the page's own origin is carried out over XHR and handed
// back as a Response. Every other fetch goes to the web view unchanged.
QString own_fetch_script();

}  // namespace fw::qt
