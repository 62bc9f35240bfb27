/*
 * Assembles the application and runs its event loop. run fills a RunSteps with the real pieces and
 * run_steps carries them out: proxy setup, builder, plugins and handlers, then the context, built
 * on a thread of its own, and finally the loop. Start-up failures of the context or the
 * application end the process through fatal, so the code after them can rely on both being there.
 */
#include "run.h"

#include <pthread.h>

#include <QJsonArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clipboard_image.h"
#include "command_dispatcher.h"
#include "direct/proxy_script.h"
#include "framework/core/error_text.h"
#include "framework/plugins/autostart/autostart_plugin.h"
#include "framework/plugins/plugins.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "framework/qt/qt_builder.h"
#include "framework/qt/single_instance.h"
#include "window_rules.h"

namespace vyntra {
namespace {

// _Exit skips destructors and exit handlers, so stderr is flushed by hand first.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "vyntra: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Carries the assets into the thread and the finished context back out. It lives on the stack of
// build_context_thread, which is valid only because the starter joins the thread before returning.
struct ContextJob {
  EmbeddedAssetTable assets;
  std::unique_ptr<AppContext> context;
};

void* build_context_work(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->context = build_app_context(std::move(job->assets));
  return nullptr;
}

}  // namespace

// Returns the first failing pthread call's error number, or 0 after the thread has ended. The
// attributes are needed only for creation and are destroyed whether or not it succeeded.
int start_and_join_thread(size_t stack_size, void* (*work)(void*), void* arg, void** result) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return rc;
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, work, arg);
  pthread_attr_destroy(&attr);
  if (rc) return rc;
  pthread_setname_np(thread, "app-context");  // builds the generated application context
  return pthread_join(thread, result);
}

std::unique_ptr<AppContext> build_context_thread(EmbeddedAssetTable assets, const ThreadStarter& start) {
  ContextJob job{std::move(assets), nullptr};
  void* result = nullptr;
  // A custom starter must also run the work to its end before it returns 0, since job.context is
  // read right after. The thread's own result is always null and is ignored.
  if (int rc = start(kContextThreadStack, build_context_work, &job, &result)) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + fw::error_text(rc));
  }
  if (!job.context) fatal("building the application context failed");
  // The explicit move is needed: a member of a local is not moved implicitly on return, and a
  // unique_ptr cannot be copied.
  return std::move(job.context);
}

std::vector<fw::PluginDescriptor> plugin_descriptors() {
  using fw::PluginDescriptor;
  std::vector<PluginDescriptor> list;
  list.push_back({"single-instance", {}, [](const QJsonObject&) {
                    return fw::qt::make_single_instance_plugin(on_second_instance);
                  }});
  list.push_back({"autostart", QJsonObject{{"args", QJsonArray{"--hidden"}}}, fw::plugins::make_autostart_plugin});
  list.push_back({"opener", QJsonObject{{"openLinks", true}}, fw::plugins::make_opener_plugin});
  list.push_back({"notification", {}, fw::plugins::make_notification_plugin});
  list.push_back({"updater", {}, fw::plugins::make_updater_plugin});
  list.push_back({"process", {}, fw::plugins::make_process_plugin});
  list.push_back({"clipboard-manager", {}, fw::plugins::make_clipboard_manager_plugin});
  list.push_back({"dialog", {}, fw::plugins::make_dialog_plugin});
  list.push_back({"fs", {}, fw::plugins::make_fs_plugin});
  // The page's session token lives in the user's credential store.
  list.push_back({"credentials", {}, fw::plugins::make_credentials_plugin});
  return list;
}

// All plugins and handlers are registered before build is called, and the context is made only
// after that, just before it is handed over.
int run_steps(const RunSteps& steps) {
  steps.setup_webview_proxy();
  auto builder = steps.make_builder();
  for (auto& descriptor : plugin_descriptors()) builder->plugin(std::move(descriptor));
  builder->invoke_handler(command_dispatcher);
  builder->setup(on_setup);
  builder->on_window_event(on_window_event);
  builder->clipboard_image_writer(write_image_to_clipboard);
  auto context = build_context_thread(steps.assets(), steps.start_thread);
  auto app = builder->build(std::move(context));
  if (!app) fatal("error while running the application: " + app.error());
  return (*app)->run();
}

int run(int argc, char** argv) {
  RunSteps steps;
  steps.setup_webview_proxy = [] { setup_webview_proxy(); };
  // Capturing argc and argv by reference is fine here because run_steps returns before this frame
  // ends.
  steps.make_builder = [&] { return fw::qt::make_builder(argc, argv); };
  steps.assets = embedded_assets;
  return run_steps(steps);
}

}  // namespace vyntra
