/*
 * Exercises the shared folder on real temporary directories: the name patterns, writing and
 * reading back, foreign entries, cleanup and a failing open. The tests plant files, links and
 * folders directly through put and std::filesystem, as another device or a syncer would, then
 * compare what Folder reports with exact paths and messages. Changing a message or the order of a
 * listing therefore breaks them.
 */
#include "sync/folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "db/temp_dir_testing.h"

namespace syncing {
namespace {

namespace fs = std::filesystem;

// kSelf sorts before kOther, and the name of all "a" used further down falls between them; the
// expected order of the listing rests on this.
constexpr const char* kSelf = "0123456789abcdef";
constexpr const char* kOther = "fedcba9876543210";

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before put returns.
void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FolderNames, OnlyTheStrictPatternsCount) {
  EXPECT_TRUE(IsReplicaName(kSelf));
  // In turn: upper case, 15 digits, 17 digits, a parent folder, a letter past "f", and nothing at
  // all.
  for (const char* bad :
       {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "..", "0123456789abcdeg", ""}) {
    EXPECT_FALSE(IsReplicaName(bad)) << bad;
  }
  EXPECT_EQ(ParseFileName("1-1.ops"), (Range{1, 1}));
  EXPECT_EQ(ParseFileName("12-345.ops"), (Range{12, 345}));
  EXPECT_EQ(FileName({12, 345}), "12-345.ops");
  // Each name breaks one rule. For instance "-1.ops" has an empty first number, "1-2-3.ops" leaves
  // "2-3" as its second, and the 19-digit numbers pass the limit of 18. The conflict copy does end
  // in ".ops" but fails at the dot after the 2.
  for (const char* bad : {"0-1.ops", "01-2.ops", "2-1.ops", "1-2.ops.tmp", ".1-2.ops", "1-2",
                          "-1.ops", "1-.ops", "1--2.ops", "1-2-3.ops", "+1-2.ops", "1-2.OPS",
                          "1234567890123456789-1234567890123456789.ops",
                          "1-2.sync-conflict-20270102.ops", "../1-2.ops"}) {
    EXPECT_FALSE(ParseFileName(bad)) << bad;
  }
}

TEST(Folder, WritesWholeFilesOnceAndReadsThemBack) {
  db::testing::TempDir dir;
  auto folder = Folder::Open(dir.path(), kSelf);
  ASSERT_TRUE(folder) << folder.error().Message();
  ASSERT_TRUE(folder->Write({1, 3}, "one two three"));
  // Again with the same bytes (a run killed after its rename): nothing to do.
  ASSERT_TRUE(folder->Write({1, 3}, "one two three"));
  // Never rewritten with other bytes.
  auto other = folder->Write({1, 3}, "something else");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), folder->PathOf(kSelf, {1, 3}) + " exists with other content");
  ASSERT_TRUE(folder->Write({4, 4}, "four"));

  const std::string own = dir.File("arbo-sync/") + kSelf;
  struct stat st;
  ASSERT_EQ(stat((own + "/1-3.ops").c_str(), &st), 0);
  // Write asks for 0600, and a usual umask such as 022 takes nothing from it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 2);

  auto listing = folder->List();
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->damaged.empty());
  ASSERT_EQ(listing->files.size(), 2u);
  EXPECT_EQ(listing->files[0].range, (Range{1, 3}));
  EXPECT_EQ(listing->files[1].range, (Range{4, 4}));
  EXPECT_EQ(listing->files[0].path, own + "/1-3.ops");
  auto bytes = folder->Read(listing->files[0], 100);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "one two three");
  EXPECT_TRUE(folder->Exists({4, 4}));
  EXPECT_FALSE(folder->Exists({5, 5}));
}

TEST(Folder, OthersFilesAreUntrusted) {
  db::testing::TempDir dir;
  db::testing::TempDir outside;
  // The target really exists, so a refused link is refused for being a link and not for leading
  // nowhere.
  put(outside.File("secret"), "not yours");
  auto folder = Folder::Open(dir.path(), kSelf);
  ASSERT_TRUE(folder);
  const std::string other = dir.File("arbo-sync/") + kOther;
  put(other + "/1-2.ops", "fine");
  // One byte over the bound of 100 given to Read below. List has no bound, so the file is still
  // listed.
  put(other + "/3-9.ops", std::string(101, 'x'));  // larger than the bound
  put(other + "/notes.txt", "passed over");
  put(other + "/.arbo-5-6.ops.1.tmp", "half written");
  put(dir.File("arbo-sync/README"), "passed over");
  put(dir.File("arbo-sync/not-a-replica/1-1.ops"), "passed over");
  // This link and the folder after it have well-formed names, so they are reported as damaged,
  // whereas notes.txt is passed over in silence.
  fs::create_symlink(outside.File("secret"), other + "/10-10.ops");
  fs::create_directory(other + "/11-11.ops");
  // A replica's folder that is a link leads nowhere.
  fs::create_directory_symlink(outside.path(), dir.File("arbo-sync/aaaaaaaaaaaaaaaa"));

  auto listing = folder->List();
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->files.size(), 2u);
  EXPECT_EQ(listing->files[0].path, other + "/1-2.ops");
  EXPECT_EQ(listing->files[1].path, other + "/3-9.ops");
  // The linked replica folder comes first because "a" sorts before "f"; within one replica the
  // entries follow their names.
  EXPECT_EQ(listing->damaged, (std::vector<std::string>{
                                  dir.File("arbo-sync/aaaaaaaaaaaaaaaa") + ": not a folder",
                                  other + "/10-10.ops: not a regular file",
                                  other + "/11-11.ops: not a regular file",
                              }));
  auto fine = folder->Read(listing->files[0], 100);
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, "fine");
  auto large = folder->Read(listing->files[1], 100);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().Message(), "more than 100 bytes");
  // Read opens the name again without following links: a file that became
  // a link after the listing is refused.
  Found swapped = listing->files[0];
  fs::remove(other + "/1-2.ops");
  fs::create_symlink(outside.File("secret"), other + "/1-2.ops");
  auto link = folder->Read(swapped, 100);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Message(), "not a regular file");
}

TEST(Folder, StaleTemporariesOfThisReplicaGo) {
  db::testing::TempDir dir;
  auto folder = Folder::Open(dir.path(), kSelf);
  ASSERT_TRUE(folder);
  const std::string own = dir.File("arbo-sync/") + kSelf;
  // The 77 stands for the process number of some earlier run; cleanup goes by prefix and suffix,
  // so any number there would match.
  put(own + "/.arbo-1-2.ops.77.tmp", "half");
  put(own + "/.syncthing.1-2.ops.tmp", "the syncer's");
  // Puts a finished file beside the leftovers, to show that cleanup spares it.
  ASSERT_TRUE(folder->Write({1, 2}, "whole"));
  folder->RemoveStaleTemporaries();
  EXPECT_FALSE(fs::exists(own + "/.arbo-1-2.ops.77.tmp"));
  EXPECT_TRUE(fs::exists(own + "/.syncthing.1-2.ops.tmp"));
  EXPECT_TRUE(fs::exists(own + "/1-2.ops"));
}

TEST(Folder, OpenFailsWithoutTheFolder) {
  db::testing::TempDir dir;
  // Open creates only the folders below the given directory, not the directory itself, so a
  // missing one is an error that carries the system's text.
  auto folder = Folder::Open(dir.File("missing"), kSelf);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), dir.File("missing") + ": No such file or directory");
}

}  // namespace
}  // namespace syncing
