// The folder that holds the database, and its creation.
//
// The folder is "arbo" inside the user's configuration folder:
// $XDG_CONFIG_HOME when set and non-empty, else $HOME/.config when HOME is
// set and non-empty, else "arbo" relative to the working directory. Paths
// are normalised lexically (repeated slashes, "." and ".." folded), so a
// trailing slash in the environment makes no difference.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app {

// The lexically shortest path equal to path: repeated slashes become one,
// "." parts go, "name/.." pairs cancel, ".." right after the root goes, and
// a trailing slash goes. The empty path becomes ".".
std::string CleanPath(std::string_view path);

// The database folder named by the environment, normalised.
std::string DatabaseFolder();

// Creates the folder and every missing folder above it with permission bits
// 0755; a folder that already exists is fine. On failure the text of the
// failing creation: "mkdir <path>: <system's text>", where path is the
// folder whose creation failed. Something other than a folder in the
// folder's place fails as "Not a directory".
std::expected<void, std::string> MakeFolders(const std::string& path);

}  // namespace app
