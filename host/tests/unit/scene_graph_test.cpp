/*
 * Checks has_gpu_device against folders built to look like /dev: each case fills its own temporary
 * folder with empty files and subfolders and compares the answer with the expected one. The
 * entries are plain files, so a name in the right place has to be enough.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/qt/scene_graph.h"

namespace {

namespace fs = std::filesystem;

TEST(SceneGraph, AGpuIsSeenByItsDeviceNodes) {
  struct Case {
    std::vector<const char*> nodes;  // under the fake /dev; a trailing slash makes a folder
    bool gpu;
  };
  const Case cases[] = {
      {{}, false},
      {{"dri/"}, false},  // the folder without a card: nothing to draw through
      {{"dri/by-path/"}, false},
      {{"dri/card0"}, true},
      {{"dri/renderD128"}, true},
      {{"nvidia0"}, true},
      {{"nvidiactl"}, true},
      {{"dxg"}, true},
      {{"null", "tty0", "fb0"}, false},
  };
  for (const auto& c : cases) {
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    const fs::path root = dev.path().toStdString();
    for (const char* node : c.nodes) {
      const fs::path path = root / node;
      // For dri/card0 the folder dri is made before the file, since opening a file for writing
      // creates no folders.
      if (std::string(node).back() == '/') {
        fs::create_directories(path);
      } else {
        fs::create_directories(path.parent_path());
        std::ofstream{path};
      }
    }
    EXPECT_EQ(fw::qt::has_gpu_device(root), c.gpu) << (c.nodes.empty() ? "(none)" : c.nodes.front());
  }
  // A root that does not exist has to answer false, not throw.
  EXPECT_FALSE(fw::qt::has_gpu_device("/nonexistent-dev"));
}

}  // namespace
