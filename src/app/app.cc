#include "app/app.h"

#include <fmt/format.h>

#include "app/config_dir.h"
#include "base/try.h"

namespace app {

Result<std::unique_ptr<App>> App::New() {
  ARBO_TRY_ASSIGN(const std::string folder, DatabaseFolder());
  ARBO_TRY(MakeFolders(folder));
  // The database path is joined with a forward slash on every system.
  auto database = db::Database::New(CleanPath(folder + "/graph.db"));
  if (!database) {
    return Fail(ErrOther, fmt::format("couldn't initialize db: {}", database.error().Message()));
  }
  auto handle = std::make_unique<App>();
  handle->Database = std::move(*database);
  handle->HistoryFile = CleanPath(folder + "/history.db");
  return handle;
}

void App::RecordChanges(std::string commandLine, std::function<void(const Error&)> notRecorded) {
  Database->RecordChanges(HistoryFile, std::move(commandLine),
                          [hear = std::move(notRecorded)](const db::Error& why) { hear(why); });
}

Result<std::vector<Change>> App::History(int64_t limit) {
  return Database->History(HistoryFile, limit);
}

Result<UndoResult> App::Undo() { return Database->Undo(HistoryFile); }

void App::Close() {
  if (!Database) return;
  (void)Database->Close();
  Database.reset();
}

}  // namespace app
