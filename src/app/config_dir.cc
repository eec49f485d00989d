#include "app/config_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The environment variable's value, none when unset.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The home folder of the user's password entry; empty when there is none.
std::string passwordHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return {};
  return found->pw_dir;
}

bool absolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

// Creates one folder whose parent exists. 0 when it was created or was
// there already; otherwise the error number, ENOTDIR when something other
// than a folder is in its place. A folder made here is 0700 whatever the
// umask (which could narrow it further, down to a folder its owner cannot
// use); one that was there keeps its mode.
int makeFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return ::chmod(path.c_str(), 0700) == 0 ? 0 : errno;
  const int err = errno;
  if (err != EEXIST) return err;
  std::error_code ec;
  return fs::is_directory(path, ec) ? 0 : ENOTDIR;
}

std::unexpected<Error> mkdirFailure(const fs::path& path, int err) {
  return Fail(ErrOther, fmt::format("mkdir {}: {}", path.string(), std::strerror(err)));
}

}  // namespace

std::string CleanPath(std::string_view path) {
  // lexically_normal folds repeated separators, "." and "name/..", and drops
  // ".." right after the root; what it leaves of a trailing separator goes.
  // It keeps a path of slashes alone as it is ("//"), which is the root.
  std::string out = fs::path(path).lexically_normal().string();
  if (out.empty()) return ".";
  if (out.find_first_not_of('/') == std::string::npos) return "/";
  if (out.back() == '/') out.pop_back();
  return out;
}

Result<std::string> DatabaseFolderFor(const std::optional<std::string>& xdg,
                                      const std::optional<std::string>& home,
                                      const std::string& passwordHome) {
  std::string base;
  if (absolute(xdg)) {
    base = *xdg;
  } else if (absolute(home)) {
    base = (fs::path(*home) / ".config").string();
  } else if (absolute(passwordHome)) {
    base = (fs::path(passwordHome) / ".config").string();
  } else {
    return Fail(ErrOther,
                "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path, "
                "and the user's password entry gives no home folder");
  }
  return CleanPath((fs::path(base) / "arbo").string());
}

Result<std::string> DatabaseFolder() {
  const auto xdg = env("XDG_CONFIG_HOME");
  const auto home = env("HOME");
  // The password entry is read only when the environment names no folder.
  const bool named = absolute(xdg) || absolute(home);
  return DatabaseFolderFor(xdg, home, named ? std::string() : passwordHome());
}

Status MakeFolders(const std::string& path) {
  const fs::path folder(path);
  int err = makeFolder(folder);
  if (err == ENOENT) {
    // A folder above is missing: create it, then try again.
    const fs::path above = folder.parent_path();
    if (above.empty() || above == folder.root_path()) return mkdirFailure(folder, err);
    ARBO_TRY(MakeFolders(above.string()));
    err = makeFolder(folder);
  }
  if (err != 0) return mkdirFailure(folder, err);
  return {};
}

}  // namespace app
