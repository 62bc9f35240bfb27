#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "config/app_context.h"
#include "framework/core/builder.h"
#include "framework/core/plugin.h"

namespace vyntra {

// The process entry's one call: prepares the proxy script, assembles the
// application and runs its event loop. Returns the loop's exit code.
int run(int argc, char** argv);

// The plugins, in registration order, with this program's settings: the
// framework's nine, then the credential store for the session token.
std::vector<fw::PluginDescriptor> plugin_descriptors();

inline constexpr size_t kContextThreadStack = 8'388'608;

// Starts a thread with the given stack size running work(arg); returns 0 or
// an errno value. Replaceable so tests can make creation fail.
using ThreadStarter = std::function<int(size_t stack_size, void* (*work)(void*), void* arg, void** result)>;
int start_and_join_thread(size_t stack_size, void* (*work)(void*), void* arg, void** result);

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
// Ends the process with a message when the thread cannot be created.
std::unique_ptr<AppContext> build_context_thread(EmbeddedAssetTable assets,
                                                 const ThreadStarter& start = start_and_join_thread);

struct RunSteps {
  std::function<void()> setup_webview_proxy;
  std::function<std::unique_ptr<fw::Builder>()> make_builder;
  std::function<EmbeddedAssetTable()> assets;
  ThreadStarter start_thread = start_and_join_thread;
};

// run's eight steps over replaceable pieces.
int run_steps(const RunSteps& steps);

}  // namespace vyntra
