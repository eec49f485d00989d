#include "db/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "base/try.h"
#include "db/statement.h"

namespace db {

Result<bool> InWal(StatementCache& stmts, std::string_view schema) {
  ARBO_TRY_ASSIGN(auto query, stmts.Run(fmt::format("PRAGMA {}.journal_mode", schema)));
  ARBO_TRY_ASSIGN(auto row, query.Next());
  return row && query.TextView(0) == "wal";
}

Status LeaveWal(StatementCache& stmts, std::string_view schema, std::string_view name) {
  auto refused = [&](const std::string& why) {
    return Fail(
        fmt::format("{} was switched to WAL mode by another program and cannot be set back: "
                    "{}",
                    name, why));
  };
  auto query = stmts.Run(fmt::format("PRAGMA {}.journal_mode = DELETE", schema));
  if (!query) return refused(query.error().Message());
  auto row = query->Next();
  if (!row) return refused(row.error().Message());
  // SQLite answers with the mode now in force, so a change that did not happen can come back as a
  // row still saying "wal" rather than as an error.
  if (!*row || query->TextView(0) != "delete") return refused("it is in use");
  return {};
}

namespace {

// The super-journal that a journal file names at its end, when it names
// one: SQLite writes there the name, its length (4 bytes, big-endian), a
// checksum (4 bytes) and the journal's 8 magic bytes.
std::string namedSuperJournal(const std::string& journal) {
  constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string name;
  struct stat st {};
  unsigned char tail[16];
  if (::fstat(fd, &st) == 0 && st.st_size >= 16 &&
      ::pread(fd, tail, sizeof tail, st.st_size - 16) == 16 &&
      std::memcmp(tail + 8, kMagic, sizeof kMagic) == 0) {
    const uint32_t length = (uint32_t{tail[0]} << 24) | (uint32_t{tail[1]} << 16) |
                            (uint32_t{tail[2]} << 8) | uint32_t{tail[3]};
    // The name ends where the 16-byte tail begins: in a 600-byte journal with length 20 it is read
    // from offset 564. The size test keeps that offset from going negative.
    if (length > 0 && length < 4096 && static_cast<off_t>(length) + 16 <= st.st_size) {
      name.resize(length);
      if (::pread(fd, name.data(), length, st.st_size - 16 - length) !=
          static_cast<ssize_t>(length)) {
        name.clear();
      }
    }
  }
  ::close(fd);
  // Only the last path component is returned, since the caller compares it with directory entries,
  // which carry no folder.
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

void RemoveOrphanSuperJournals(const std::string& database, const std::string& history) {
  if (database.empty()) return;
  // A super-journal that a journal still names tells that journal whether
  // its transaction committed: it stays.
  std::set<std::string> named;
  for (const std::string& file : {database, history}) {
    if (file.empty()) continue;
    if (std::string n = namedSuperJournal(file + "-journal"); !n.empty()) named.insert(n);
  }
  const size_t slash = database.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : database.substr(0, slash);
  const std::string prefix =
      (slash == std::string::npos ? database : database.substr(slash + 1)) + "-mj";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    // The bare prefix is skipped here because its empty suffix would pass the hex test below.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || named.contains(name)) {
      continue;
    }
    // SQLite names them with hex digits after the prefix.
    if (name.find_first_not_of("0123456789ABCDEFabcdef", prefix.size()) != std::string::npos) {
      continue;
    }
    (void)::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace db
