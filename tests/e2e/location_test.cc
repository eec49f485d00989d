// End-to-end tests of where the database is: never at a relative path.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

TEST(Location, RelativeConfigFolderIsIgnoredForTheHomeFolder) {
  Sandbox sb;
  const std::string work = sb.dir() + "/work";
  std::filesystem::create_directory(work);
  RunOptions o;
  o.cwd = work;
  o.env["XDG_CONFIG_HOME"] = "rel";
  o.env["HOME"] = sb.dir() + "/home";
  ExpectRun(sb.Run({"add", "-r", "x"}, o), "(1)\n", "", 0);
  EXPECT_TRUE(std::filesystem::exists(sb.dir() + "/home/.config/arbo/graph.db"));
  EXPECT_TRUE(std::filesystem::is_empty(work));
}

}  // namespace
}  // namespace e2e
