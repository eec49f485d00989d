/*
 * Opens an App through App::New with XDG_CONFIG_HOME or HOME pointed at a temporary folder, then
 * checks arbo/graph.db from outside, by a separate SQLite connection or by its raw bytes. Covered
 * are a first run, a reopening, the fallback to HOME, a folder that cannot be made and refused
 * schema versions. ScopedEnv is declared after TempDir, so the environment is restored before the
 * folder object goes. The last test needs no database and checks how Error carries its text, code
 * and cause.
 */
#include "app/app.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/app_testing.h"

namespace app {
namespace {

using testing::QueryInt;
using testing::ScopedEnv;
using testing::TempDir;

// Reads through the stream buffer, so whitespace and zero bytes are kept; a file that cannot be
// opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a database file whose only content is the given user_version.
void makeVersionedDb(const std::string& file, int version) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &conn), SQLITE_OK);
  const std::string sql = "PRAGMA user_version = " + std::to_string(version);
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(conn);
}

TEST(AppNew, FirstRunCreatesFoldersAndDatabase) {
  TempDir dir;
  ScopedEnv env;
  // Neither missing nor config exists yet, so three nested folders have to be made, arbo included.
  env.Set("XDG_CONFIG_HOME", dir.path() + "/missing/config");
  auto a = App::New();
  ASSERT_TRUE(a) << a.error().Message();
  const std::string file = dir.path() + "/missing/config/arbo/graph.db";
  (*a)->Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(QueryInt(file, "PRAGMA user_version"), 1);
  EXPECT_EQ(QueryInt(file,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                     "name IN ('nodes', 'links')"),
            2);
}

TEST(AppNew, ReopensAnExistingDatabase) {
  TempDir dir;
  ScopedEnv env;
  env.Set("XDG_CONFIG_HOME", dir.path());
  {
    auto a = App::New();
    ASSERT_TRUE(a) << a.error().Message();
    ASSERT_TRUE((*a)->AddRoot("kept"));
    (*a)->Close();
  }
  auto a = App::New();
  ASSERT_TRUE(a) << a.error().Message();
  auto roots = (*a)->GetRoots();
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ((*roots)[0]->Name, "kept");
  (*a)->Close();
}

TEST(AppNew, UsesHomeConfigWhenXdgIsEmpty) {
  TempDir dir;
  ScopedEnv env;
  // Set but empty is not an absolute path, so the folder comes from HOME with .config added.
  env.Set("XDG_CONFIG_HOME", "");
  env.Set("HOME", dir.path());
  auto a = App::New();
  ASSERT_TRUE(a) << a.error().Message();
  (*a)->Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/.config/arbo/graph.db"));
}

TEST(AppNew, FolderThatCannotBeCreatedFailsWithTheSystemsText) {
  TempDir dir;
  const std::string file = dir.path() + "/plain";
  std::ofstream(file) << "x";
  ScopedEnv env;
  env.Set("XDG_CONFIG_HOME", file);
  auto a = App::New();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Code(), ErrOther);
  // mkdir below a regular file gives ENOTDIR, not ENOENT, so MakeFolders does not climb to the
  // parent and the message names the full path.
  EXPECT_EQ(a.error().Message(), "mkdir " + file + "/arbo: Not a directory");
}

TEST(AppNew, RefusesUnsupportedVersionsAndLeavesTheFileAlone) {
  struct Case {
    int version;
    std::string want;
  };
  const Case cases[] = {
      {2,
       "couldn't initialize db: Database version is not supported by this version of Arbo -- "
       "try upgrading to the latest release."},
      {-1, "couldn't initialize db: Corrupted database (negative user_version)."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", dir.path());
    // SQLite creates a missing file but not its folder.
    ASSERT_EQ(::mkdir((dir.path() + "/arbo").c_str(), 0755), 0);
    const std::string file = dir.path() + "/arbo/graph.db";
    makeVersionedDb(file, c.version);
    // Taken before App::New, so that the comparison below shows any write made ahead of the
    // refusal.
    const std::string before = readFile(file);
    auto a = App::New();
    ASSERT_FALSE(a) << "version " << c.version;
    EXPECT_EQ(a.error().Code(), ErrOther);
    EXPECT_EQ(a.error().Message(), c.want);
    EXPECT_EQ(readFile(file), before) << "version " << c.version;
  }
}

TEST(Error, MessageIsTheTextAloneAndAStorageFailureKeepsItsRecord) {
  const Error e(ErrNotFound, "node does not exist");
  EXPECT_EQ(e.Message(), "node does not exist");
  EXPECT_EQ(e.Code(), ErrNotFound);
  EXPECT_EQ(e.Cause(), nullptr);

  // An Error made from a db::Error gets ErrOther and keeps the record, reachable through Cause().
  const Error passed(db::Error("link origin does not exist"));
  EXPECT_EQ(passed.Message(), "link origin does not exist");
  EXPECT_EQ(passed.Code(), ErrOther);
  ASSERT_NE(passed.Cause(), nullptr);
  EXPECT_EQ(passed.Cause()->msg, "link origin does not exist");
}

}  // namespace
}  // namespace app
