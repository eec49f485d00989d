/*
 * Opens the database once its folder and files have passed their checks, and hands history and
 * undo calls on to it with the history path that New stored. Every method here but New and Close
 * dereferences Database unchecked, so none of them may run before New has filled it or after
 * Close.
 */
#include "app/app.h"

#include <fmt/format.h>

#include "app/config_dir.h"
#include "app/private_files.h"
#include "base/try.h"

namespace app {

Result<std::unique_ptr<App>> App::New() {
  CreatePrivately();
  ARBO_TRY_ASSIGN(const std::string folder, DatabaseFolder());
  ARBO_TRY(MakeFolders(folder));
  // The database path is joined with a forward slash on every system.
  const std::string file = CleanPath(folder + "/graph.db");
  const std::string history = CleanPath(folder + "/history.db");
  auto handle = std::make_unique<App>();
  // Checked before the open below, so a refused path returns with no database opened.
  for (const std::string& path : {folder, file, history}) {
    ARBO_TRY(CheckTrusted(path, handle->ReadableByOthers));
  }
  auto database = db::Database::New(file);
  if (!database) {
    return Fail(ErrOther, fmt::format("couldn't initialize db: {}", database.error().Message()));
  }
  handle->Database = std::move(*database);
  handle->HistoryFile = history;
  return handle;
}

void App::RecordChanges(std::string commandLine, std::function<void(const Error&)> notRecorded,
                        std::function<void(const std::string&)> setAside) {
  // notRecorded must hold a callable: the lambda around it is never empty, so an empty one would
  // throw only when called.
  Database->RecordChanges(
      HistoryFile, std::move(commandLine),
      [hear = std::move(notRecorded)](const db::Error& why) { hear(why); }, std::move(setAside));
}

Result<std::vector<Change>> App::History(int64_t limit) {
  return Database->History(HistoryFile, limit);
}

Result<UndoResult> App::Undo() { return Database->Undo(HistoryFile); }

void App::Close() {
  // Close empties the pointer, so a second call ends here.
  if (!Database) return;
  (void)Database->Close();
  Database.reset();
}

}  // namespace app
