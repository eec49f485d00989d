// "cmake --install" of the build: every file lands in its GNU place, under a
// prefix or under DESTDIR, and the installed program runs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kInstalled = {
    "bin/arbo",
    "share/bash-completion/completions/arbo",
    "share/doc/arbo/CHANGELOG.md",
    "share/doc/arbo/LICENSE",
    "share/doc/arbo/README.md",
    "share/fish/vendor_completions.d/arbo.fish",
    "share/man/man1/arbo.1",
    "share/zsh/vendor-completions/_arbo",
};

// Every file below root, relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Install, PutsEveryFileInItsPlaceUnderThePrefix) {
  Sandbox sb;
  const std::string prefix = sb.dir() + "/prefix";
  RunResult r = sb.Exec({ARBO_CMAKE_COMMAND, "--install", ARBO_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesBelow(prefix), kInstalled);

  EXPECT_EQ(readFile(prefix + "/share/man/man1/arbo.1"),
            readFile(std::string(ARBO_GENERATED_DIR) + "/man/arbo.1"));
  ExpectRun(sb.Exec({prefix + "/bin/arbo", "--version"}), "", "arbo v0.3.0\n", 0);
}

TEST(Install, HonoursDestdir) {
  Sandbox sb;
  const std::string stage = sb.dir() + "/stage";
  RunOptions opts;
  opts.env["DESTDIR"] = stage;
  RunResult r =
      sb.Exec({ARBO_CMAKE_COMMAND, "--install", ARBO_BUILD_DIR, "--prefix", "/usr"}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesBelow(stage + "/usr"), kInstalled);
  EXPECT_EQ(filesBelow(stage).size(), kInstalled.size());
}

}  // namespace
}  // namespace e2e
