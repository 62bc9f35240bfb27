// The least a Qt WebEngine program does: one window of the main window's size with one
// view showing a page of a single word (the least that gives a first contentful paint).
// The benchmarks read its paint and memory over the remote-debugging endpoint
// (QTWEBENGINE_REMOTE_DEBUGGING), as they read the host's.
#include <unistd.h>

#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  // Chromium's sandbox refuses to run as root; the host turns it off the same way.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1100, 720);
  view.setHtml(QStringLiteral("<!doctype html><html><head><title>bare</title></head><body>.</body></html>"));
  view.show();
  return app.exec();
}
