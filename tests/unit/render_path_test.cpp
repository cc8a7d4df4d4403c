// The choice of rendering path: from the facts, and the facts from a
// machine's environment and render-node folder.
#include "render_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

using kerangka::gtk::RenderFacts;
using kerangka::gtk::RenderPath;

// Of the four combinations, only a GPU render node with software not forced keeps engine_default.
// Every other case renders without compositing.
TEST(RenderPath, CompositesOnlyWithAGpuAndNoForcedSoftware) {
  struct Case {
    bool software_forced, gpu_render_node;
    RenderPath expected;
  };
  const Case cases[] = {
      {false, true, RenderPath::engine_default},
      {false, false, RenderPath::without_compositing},
      {true, true, RenderPath::without_compositing},
      {true, false, RenderPath::without_compositing},
  };
  for (const auto& c : cases) {
    // RenderFacts is built in field order: software_forced first, then gpu_render_node.
    EXPECT_EQ(kerangka::gtk::choose_render_path({c.software_forced, c.gpu_render_node}), c.expected)
        << c.software_forced << " " << c.gpu_render_node;
  }
}

class RenderFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so parallel processes and separate
    // tests never share a folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("render-facts-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left under the same name by an earlier run before creating the folder
    // afresh.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Creates an empty file standing for a device node, readable and writable by its owner unless
  // other permissions are given.
  void node(const std::string& name, std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::owner_write) {
    const auto path = folder_ / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    // ASSERT_NE inside a void helper only returns from the helper. The test goes on running after
    // a failure here.
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    std::filesystem::permissions(path, perms);
  }

  // Answers environment lookups from the given map instead of the real environment, and uses the
  // test folder as the node folder.
  RenderFacts facts(const std::map<std::string, std::string>& env = {}) {
    return kerangka::gtk::read_render_facts(
        [&](const char* name) -> std::optional<std::string> {
          const auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        folder_.string());
  }

  std::filesystem::path folder_;
};

TEST_F(RenderFactsTest, ARenderNodeThatCanBeOpenedIsAGpu) {
  node("card0");
  // card0 alone is not enough. Only the later renderD128 file turns gpu_render_node on.
  EXPECT_FALSE(facts().gpu_render_node) << "a display node alone renders nothing";
  node("renderD128");
  EXPECT_TRUE(facts().gpu_render_node);
}

TEST_F(RenderFactsTest, NoFolderOrAnUnusableNodeIsNoGpu) {
  // A node folder that does not exist gives false for gpu_render_node, not an error.
  EXPECT_FALSE(kerangka::gtk::read_render_facts([](const char*) { return std::nullopt; },
                                                (folder_ / "missing").string())
                   .gpu_render_node);
  // Root can open a file even with no permission bits, so the unreadable-node case is only checked
  // for other users.
  if (::geteuid() != 0) {  // root may open any file
    node("renderD128", std::filesystem::perms::none);
    EXPECT_FALSE(facts().gpu_render_node);
  }
}

TEST_F(RenderFactsTest, TheEnvironmentCanForceSoftware) {
  struct Case {
    std::map<std::string, std::string> env;
    bool forced;
  };
  // LIBGL_ALWAYS_SOFTWARE forces software for "1", "TRUE" and "y", but not for "0", "false" or an
  // empty value. GALLIUM_DRIVER forces it for llvmpipe and softpipe but not for iris.
  const Case cases[] = {
      {{}, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "TRUE"}}, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "y"}}, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", "false"}}, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
      {{{"GALLIUM_DRIVER", "llvmpipe"}}, true},
      {{{"GALLIUM_DRIVER", "softpipe"}}, true},
      {{{"GALLIUM_DRIVER", "iris"}}, false},
  };
  // With a usable node present, gpu_render_node must stay true in every case, showing the
  // environment only changes software_forced.
  node("renderD128");
  for (const auto& c : cases) {
    const auto got = facts(c.env);
    EXPECT_EQ(got.software_forced, c.forced) << (c.env.empty() ? "(none)" : c.env.begin()->first + "=" +
                                                                               c.env.begin()->second);
    EXPECT_TRUE(got.gpu_render_node);
  }
}

}  // namespace
