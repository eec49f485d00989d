#include "app/config_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace app {

namespace fs = std::filesystem;

namespace {

// The environment variable's value, empty when unset.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Creates one folder whose parent exists. 0 when it was created or was
// there already; otherwise the error number, ENOTDIR when something other
// than a folder is in its place. std::filesystem::create_directory takes no
// permission bits, so the folder is made with mkdir, whose 0755 the umask
// narrows as usual.
int makeFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  const int err = errno;
  if (err != EEXIST) return err;
  std::error_code ec;
  return fs::is_directory(path, ec) ? 0 : ENOTDIR;
}

std::unexpected<std::string> mkdirFailure(const fs::path& path, int err) {
  return std::unexpected(fmt::format("mkdir {}: {}", path.string(), std::strerror(err)));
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

std::string DatabaseFolder() {
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = env("HOME");
    if (!home.empty()) base = (fs::path(home) / ".config").string();
  }
  if (base.empty()) return "arbo";
  return CleanPath((fs::path(base) / "arbo").string());
}

std::expected<void, std::string> MakeFolders(const std::string& path) {
  const fs::path folder(path);
  int err = makeFolder(folder);
  if (err == ENOENT) {
    // A folder above is missing: create it, then try again.
    const fs::path above = folder.parent_path();
    if (above.empty() || above == folder.root_path()) return mkdirFailure(folder, err);
    if (auto made = MakeFolders(above.string()); !made) return made;
    err = makeFolder(folder);
  }
  if (err != 0) return mkdirFailure(folder, err);
  return {};
}

}  // namespace app
