// The configuration folder and its files are the user's alone.
//
// Whatever a run creates (the folder "arbo", graph.db, history.db and every
// journal SQLite makes beside them) is for the owner alone: folders 0700,
// files 0600, whatever the umask the run started with. Folders and files
// that exist already keep their modes; those that other users may read are
// named in a warning.
//
// A folder or file that another user owns, or that others may write, is
// refused, as ssh refuses a loose ~/.ssh: whoever can write the folder can
// plant a link in it that makes the database another file of the user's,
// or put their own database in its place. What a link points to is judged,
// not the link itself, so a folder linked on purpose (into a repository of
// dotfiles, say) works as long as the folder it leads to is the user's own.
#pragma once

#include <string>
#include <vector>

#include "app/errors.h"

namespace app {

// Sets the process's umask to 077, so that every file and folder it creates
// from now on is the owner's alone, however SQLite or the system creates
// it. The process keeps that umask: SQLite creates journals, and the
// history file, at any time during the run.
void CreatePrivately();

// Judges the folder or file at path (following links) when it exists:
// a failure (ErrOther) that names it when another user owns it or others
// may write to it, such as "refusing to use /h/.config/arbo: other users
// can write to it". When others may read it, path is added to readable.
// A path that does not exist, cannot be looked at, or leads to something
// other than a folder or a regular file (a device such as /dev/null)
// passes: whatever then opens it reports its own failure.
[[nodiscard]] Status CheckTrusted(const std::string& path, std::vector<std::string>& readable);

}  // namespace app
