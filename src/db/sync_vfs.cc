#include "db/sync_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace db {

namespace {

// When each folder was last synced by this layer, on a clock that also
// stamps each file it creates: a file created before its folder's last
// sync has its name on the disk.
struct Clock {
  std::mutex mu;
  uint64_t now = 0;
  std::map<std::string, uint64_t> folderSynced;
  FolderSyncs counts;
};

Clock& clock() {
  static Clock c;
  return c;
}

std::string folderOf(const char* path) {
  std::string p(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// As SQLite syncs a folder: a folder that cannot be opened or synced (some
// file systems refuse) is passed over.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fdatasync(fd);
  ::close(fd);
}

// A file of this layer: SQLite's own file, which follows it in memory,
// and whether its folder's sync is still owed.
struct File {
  sqlite3_file base;
  sqlite3_file* inner;
  const char* path;  // valid until the file is closed (SQLite's rule)
  uint64_t created;  // on the clock; 0 for a file not created here
  bool owesFolderSync;
};

sqlite3_vfs* innerVfs() {
  static sqlite3_vfs* v = sqlite3_vfs_find(nullptr);
  return v;
}

sqlite3_file* in(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

int xClose(sqlite3_file* f) { return in(f)->pMethods->xClose(in(f)); }
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return in(f)->pMethods->xRead(in(f), buf, n, at);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  return in(f)->pMethods->xWrite(in(f), buf, n, at);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return in(f)->pMethods->xTruncate(in(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  const int rc = in(f)->pMethods->xSync(in(f), flags);
  auto* file = reinterpret_cast<File*>(f);
  if (rc != SQLITE_OK || !file->owesFolderSync) return rc;
  // The file is on the disk; its name is once its folder is synced after
  // it was created.
  file->owesFolderSync = false;
  const std::string folder = folderOf(file->path);
  Clock& c = clock();
  std::lock_guard lock(c.mu);
  if (auto it = c.folderSynced.find(folder);
      it != c.folderSynced.end() && it->second > file->created) {
    ++c.counts.skipped;
    return SQLITE_OK;
  }
  syncFolder(folder);
  c.folderSynced[folder] = ++c.now;
  ++c.counts.made;
  return SQLITE_OK;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return in(f)->pMethods->xFileSize(in(f), size);
}
int xLock(sqlite3_file* f, int level) { return in(f)->pMethods->xLock(in(f), level); }
int xUnlock(sqlite3_file* f, int level) { return in(f)->pMethods->xUnlock(in(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return in(f)->pMethods->xCheckReservedLock(in(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  return in(f)->pMethods->xFileControl(in(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return in(f)->pMethods->xSectorSize(in(f)); }
int xDeviceCharacteristics(sqlite3_file* f) {
  return in(f)->pMethods->xDeviceCharacteristics(in(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return in(f)->pMethods->xShmMap(in(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return in(f)->pMethods->xShmLock(in(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { in(f)->pMethods->xShmBarrier(in(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  return in(f)->pMethods->xShmUnmap(in(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return in(f)->pMethods->xFetch(in(f), at, n, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return in(f)->pMethods->xUnfetch(in(f), at, p);
}

// For the methods SQLite's own file has: the version of its table, and
// those of the later versions only when it has them.
sqlite3_io_methods methodsLike(const sqlite3_io_methods& inner) {
  sqlite3_io_methods m{};
  m.iVersion = inner.iVersion;
  m.xClose = xClose;
  m.xRead = xRead;
  m.xWrite = xWrite;
  m.xTruncate = xTruncate;
  m.xSync = xSync;
  m.xFileSize = xFileSize;
  m.xLock = xLock;
  m.xUnlock = xUnlock;
  m.xCheckReservedLock = xCheckReservedLock;
  m.xFileControl = xFileControl;
  m.xSectorSize = xSectorSize;
  m.xDeviceCharacteristics = xDeviceCharacteristics;
  if (inner.iVersion >= 2) {
    m.xShmMap = xShmMap;
    m.xShmLock = xShmLock;
    m.xShmBarrier = xShmBarrier;
    m.xShmUnmap = xShmUnmap;
  }
  if (inner.iVersion >= 3) {
    m.xFetch = xFetch;
    m.xUnfetch = xUnfetch;
  }
  return m;
}

// One table per table of SQLite's that files come with (it has a few, by
// kind of locking), made at the first file of each.
const sqlite3_io_methods* methodsFor(const sqlite3_io_methods* inner) {
  static std::mutex mu;
  static std::map<const sqlite3_io_methods*, sqlite3_io_methods> tables;
  std::lock_guard lock(mu);
  auto it = tables.find(inner);
  if (it == tables.end()) it = tables.emplace(inner, methodsLike(*inner)).first;
  return &it->second;
}

// Opens SQLite's file in place; on failure leaves nothing to close.
int openInner(const char* name, File* f, int flags, int* outFlags) {
  const int rc = innerVfs()->xOpen(innerVfs(), name, f->inner, flags, outFlags);
  if (rc != SQLITE_OK && f->inner->pMethods != nullptr) {
    f->inner->pMethods->xClose(f->inner);
    f->inner->pMethods = nullptr;
  }
  return rc;
}

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<File*>(file);
  f->base.pMethods = nullptr;
  f->inner = reinterpret_cast<sqlite3_file*>(f + 1);
  f->inner->pMethods = nullptr;
  f->path = name;
  f->created = 0;
  f->owesFolderSync = false;
  // A journal or super-journal that is created here. SQLite's layer would
  // sync its folder at its first sync, whatever happened meanwhile: it is
  // created (so it has the mode and owner SQLite gives it), closed, and
  // opened again as an existing file, and this layer owes the sync.
  const bool journal = (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL)) != 0;
  const bool creates = name != nullptr && journal && (flags & SQLITE_OPEN_CREATE) != 0 &&
                       (flags & SQLITE_OPEN_DELETEONCLOSE) == 0;
  if (!creates) {
    const int rc = openInner(name, f, flags, outFlags);
    if (rc == SQLITE_OK) f->base.pMethods = methodsFor(f->inner->pMethods);
    return rc;
  }
  int rc = openInner(name, f, flags, nullptr);
  if (rc != SQLITE_OK) return rc;
  f->inner->pMethods->xClose(f->inner);
  f->inner->pMethods = nullptr;
  {
    Clock& c = clock();
    std::lock_guard lock(c.mu);
    f->created = ++c.now;
  }
  rc = openInner(name, f, flags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE), outFlags);
  if (rc != SQLITE_OK) {
    // The empty file made above goes again.
    (void)innerVfs()->xDelete(innerVfs(), name, 0);
    return rc;
  }
  f->owesFolderSync = true;
  f->base.pMethods = methodsFor(f->inner->pMethods);
  return SQLITE_OK;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return innerVfs()->xDelete(innerVfs(), name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return innerVfs()->xAccess(innerVfs(), name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return innerVfs()->xFullPathname(innerVfs(), name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return innerVfs()->xDlOpen(innerVfs(), name); }
void xDlError(sqlite3_vfs*, int n, char* out) { innerVfs()->xDlError(innerVfs(), n, out); }
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return innerVfs()->xDlSym(innerVfs(), handle, symbol);
}
void xDlClose(sqlite3_vfs*, void* handle) { innerVfs()->xDlClose(innerVfs(), handle); }
int xRandomness(sqlite3_vfs*, int n, char* out) {
  return innerVfs()->xRandomness(innerVfs(), n, out);
}
int xSleep(sqlite3_vfs*, int micros) { return innerVfs()->xSleep(innerVfs(), micros); }
int xCurrentTime(sqlite3_vfs*, double* out) { return innerVfs()->xCurrentTime(innerVfs(), out); }
int xGetLastError(sqlite3_vfs*, int n, char* out) {
  return innerVfs()->xGetLastError(innerVfs(), n, out);
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return innerVfs()->xCurrentTimeInt64(innerVfs(), out);
}

sqlite3_vfs makeVfs() {
  sqlite3_vfs* inner = innerVfs();
  sqlite3_vfs v{};
  // Version 2: the system-call overrides of version 3 are SQLite's own
  // layer's business, reached through it.
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(sizeof(File)) + inner->szOsFile;
  v.mxPathname = inner->mxPathname;
  v.zName = "arbo-folder-sync";
  v.xOpen = xOpen;
  v.xDelete = xDelete;
  v.xAccess = xAccess;
  v.xFullPathname = xFullPathname;
  v.xDlOpen = xDlOpen;
  v.xDlError = xDlError;
  v.xDlSym = xDlSym;
  v.xDlClose = xDlClose;
  v.xRandomness = xRandomness;
  v.xSleep = xSleep;
  v.xCurrentTime = xCurrentTime;
  v.xGetLastError = xGetLastError;
  v.xCurrentTimeInt64 = xCurrentTimeInt64;
  return v;
}

}  // namespace

const char* SyncSavingVfs() {
  static sqlite3_vfs vfs = makeVfs();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  return registered ? vfs.zName : nullptr;
}

FolderSyncs FolderSyncCounts() {
  Clock& c = clock();
  std::lock_guard lock(c.mu);
  return c.counts;
}

}  // namespace db
