/*
 * Tests the choice and creation of the database folder from the purest step to the most dependent
 * one. CleanPath and DatabaseFolderFor are run over tables of plain values, DatabaseFolder reads
 * the real environment and password entry, and MakeFolders works on real folders under a temporary
 * one. Failures are compared by their whole message, so the path named in it matters as much as
 * the system's text.
 */
#include "app/config_dir.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/app_testing.h"

namespace app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(CleanPath, FoldsRedundantParts) {
  struct Case {
    std::string in, want;
  };
  // A leading ".." survives only in a relative path: "a/../.." cancels a and leaves "..", while
  // "/../a" becomes "/a".
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"a", "a"},
      {"/home/u/.config/arbo", "/home/u/.config/arbo"},
      {"/home/u/.config/", "/home/u/.config"},
      {"//home///u//", "/home/u"},
      {"/home/./u/.", "/home/u"},
      {"/home/u/../v", "/home/v"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"../a/b/../c", "../a/c"},
      {"a/..", "."},
      {"///", "/"},
      {"a/./b/", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "in: " << c.in;
}

TEST(DatabaseFolder, FollowsTheEnvironmentAndNeverARelativePath) {
  using Env = std::optional<std::string>;
  struct Case {
    Env xdg, home;
    std::string passwordHome;
    std::string want;  // empty: no folder
  };
  // The first absolute path wins, in the order XDG_CONFIG_HOME, HOME, password entry; only the
  // last two get .config added.
  const Case cases[] = {
      {"/cfg", "/home/u", "/pw", "/cfg/arbo"},
      {"/cfg/", std::nullopt, "", "/cfg/arbo"},
      {"", "/home/u", "/pw", "/home/u/.config/arbo"},
      {std::nullopt, "/home/u/", "", "/home/u/.config/arbo"},
      // A relative XDG_CONFIG_HOME is ignored, and so is a relative HOME.
      {"rel/cfg", "/home/u", "/pw", "/home/u/.config/arbo"},
      {"rel/cfg", "home", "/pw", "/pw/.config/arbo"},
      // Without HOME, the home folder of the password entry.
      {std::nullopt, std::nullopt, "/pw", "/pw/.config/arbo"},
      {"", "", "/pw/", "/pw/.config/arbo"},
      // No absolute folder anywhere: none at all.
      {std::nullopt, std::nullopt, "", ""},
      {"", "", "", ""},
      {"rel", "rel", "rel", ""},
  };
  for (const auto& c : cases) {
    auto got = DatabaseFolderFor(c.xdg, c.home, c.passwordHome);
    // A failure is shown as an empty string, which no success can equal, since a found folder
    // always ends in arbo.
    const std::string seen = got ? *got : "";
    EXPECT_EQ(seen, c.want) << "XDG_CONFIG_HOME=" << c.xdg.value_or("(unset)")
                            << " HOME=" << c.home.value_or("(unset)")
                            << " password entry=" << c.passwordHome;
    if (!got) {
      EXPECT_EQ(got.error().Message(),
                "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path, "
                "and the user's password entry gives no home folder");
    }
  }
}

TEST(DatabaseFolder, WithoutHomeTakesThePasswordEntrysFolder) {
  ScopedEnv env;
  // With both variables gone, DatabaseFolder has to read the password entry. The account is not
  // known here, so only the shape of the path is checked.
  env.Unset("XDG_CONFIG_HOME");
  env.Unset("HOME");
  auto got = DatabaseFolder();
  // Every user that runs the tests has a password entry with a home folder.
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->front(), '/');
  EXPECT_TRUE(got->ends_with("/.config/arbo")) << *got;
}

TEST(MakeFolders, CreatesEveryMissingFolderWith0700WhateverTheUmask) {
  // Mask 0277 is the telling one: mkdir with 0700 alone would leave 0500, a folder its owner
  // cannot create the next one in. The chmod in makeFolder brings back 0700.
  for (const mode_t mask : {0000, 0022, 0277}) {
    // The trace prints the mask in decimal, so 0277 shows as 191.
    SCOPED_TRACE(mask);
    TempDir dir;
    const std::string path = dir.path() + "/a/b/arbo";
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    const mode_t old_mask = ::umask(mask);
    auto made = MakeFolders(path);
    ::umask(old_mask);
    ASSERT_TRUE(made) << made.error().Message();
    for (const std::string& p : {dir.path() + "/a", dir.path() + "/a/b", path}) {
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
      // 07777 drops the file type but keeps the set-id and sticky bits, so a stray one of those
      // would fail too.
      EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
  }
  // A folder that exists already is fine, and keeps its mode.
  TempDir dir;
  // Set to something other than 0700, so that a chmod of an existing folder would show.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(MakeFolders(dir.path()));
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(MakeFolders, FailsWithTheSystemsTextForTheFolderThatCannotBeMade) {
  TempDir dir;
  const std::string file = dir.path() + "/file";
  std::ofstream(file) << "x";
  struct Case {
    std::string path, want;
  };
  // None of these errors is ENOENT, so no parent is tried and each message names the path as
  // given. For the file in the folder's place, mkdir reports EEXIST, which makeFolder turns into
  // ENOTDIR.
  const Case cases[] = {
      // A regular file above the folder.
      {file + "/arbo", "mkdir " + file + "/arbo: Not a directory"},
      {file + "/deeper/arbo", "mkdir " + file + "/deeper/arbo: Not a directory"},
      // A regular file in the folder's place.
      {file, "mkdir " + file + ": Not a directory"},
      // A part longer than the system allows.
      {dir.path() + "/" + std::string(300, 'x') + "/arbo",
       "mkdir " + dir.path() + "/" + std::string(300, 'x') + "/arbo: File name too long"},
  };
  for (const auto& c : cases) {
    auto made = MakeFolders(c.path);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error().Message(), c.want);
  }
}

TEST(MakeFolders, ReportsAFolderItMayNotWriteIn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  TempDir dir;
  const std::string locked = dir.path() + "/locked";
  // Mode 0555 lets the folder be entered but not written in.
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  // The first mkdir, of x/arbo, gives ENOENT, so MakeFolders goes up to x; that creation is the
  // one refused, and its path is the one reported.
  auto made = MakeFolders(locked + "/x/arbo");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "mkdir " + locked + "/x: Permission denied");
}

}  // namespace
}  // namespace app
