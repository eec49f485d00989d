// The folder that holds the database, and its creation.
//
// The folder is "arbo" inside the user's configuration folder:
// $XDG_CONFIG_HOME when it is an absolute path, else .config in the home
// folder. The home folder is $HOME when that is an absolute path, else the
// one of the user's password entry. A relative path is never taken (the
// file would move with the working directory): with no absolute folder to
// be found, there is no database folder. Paths are normalised lexically
// (repeated slashes, "." and ".." folded), so a trailing slash in the
// environment makes no difference.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/errors.h"

namespace app {

// The lexically shortest path equal to path: repeated slashes become one,
// "." parts go, "name/.." pairs cancel, ".." right after the root goes, and
// a trailing slash goes. The empty path becomes ".".
[[nodiscard]] std::string CleanPath(std::string_view path);

// The database folder for these values of XDG_CONFIG_HOME and HOME (none:
// unset) and this home folder of the password entry (empty: none),
// normalised. Without an absolute folder among them, a failure (ErrOther)
// that says so.
[[nodiscard]] Result<std::string> DatabaseFolderFor(const std::optional<std::string>& xdg,
                                                    const std::optional<std::string>& home,
                                                    const std::string& passwordHome);

// DatabaseFolderFor with the environment and the user's password entry.
[[nodiscard]] Result<std::string> DatabaseFolder();

// Creates the folder and every missing folder above it with permission bits
// 0700, the owner's alone, whatever the umask; a folder that already exists
// is fine and keeps its mode. On failure (ErrOther) the
// text of the failing creation: "mkdir <path>: <system's text>", where path
// is the folder whose creation failed. Something other than a folder in the
// folder's place fails as "Not a directory".
[[nodiscard]] Status MakeFolders(const std::string& path);

}  // namespace app
