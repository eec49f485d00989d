// The file layer the program's connections use: SQLite's own for the
// platform, with one change to how often a folder is synced.
//
// A commit that spans graph.db and history.db goes through a super-journal.
// SQLite's layer syncs the folder at the first sync of every journal it
// created, so that the journal's name is on the disk before the journal is
// relied on: once for the super-journal and once for each of the two
// journals, which were made earlier in the transaction, when its first
// page changed. The folder's sync for the super-journal already puts the
// two journals' names on the disk (a sync of a folder keeps every name it
// holds at that moment), so the two syncs after it write nothing new.
//
// This layer keeps the rule and drops only what repeats: a journal or
// super-journal it created owes a sync of its folder, made at the file's
// first sync as before, unless the folder was synced after the file was
// created; then the name is on the disk already and nothing is owed. Every
// other sync, and every sync of a folder after a file is deleted, is
// SQLite's own, in the same order. A commit to both files makes 7 syncs
// instead of 9, a commit to graph.db alone 3, as before.
#pragma once

#include <cstdint>

namespace db {

// The name of this layer among SQLite's (registered at the first call):
// for sqlite3_open_v2.
[[nodiscard]] const char* SyncSavingVfs();

// What the layer did so far in this process, for tests that count work.
struct FolderSyncs {
  int64_t made = 0;     // folder syncs this layer made for files it created
  int64_t skipped = 0;  // files whose folder sync an earlier one covered
};
[[nodiscard]] FolderSyncs FolderSyncCounts();

}  // namespace db
