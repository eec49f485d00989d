#include "app/app.h"

#include <fmt/format.h>

#include "app/config_dir.h"

namespace app {

Result<std::unique_ptr<App>> App::New() {
  const auto found = DatabaseFolder();
  if (!found) return std::unexpected(Error(db::Error(found.error())));
  const std::string& folder = *found;
  if (auto made = MakeFolders(folder); !made) {
    return std::unexpected(Error(db::Error(made.error())));
  }
  // The database path is joined with a forward slash on every system.
  auto database = db::Database::New(CleanPath(folder + "/graph.db"));
  if (!database) {
    return std::unexpected(
        Error(db::Error(fmt::format("couldn't initialize db: {}", database.error().Message()))));
  }
  auto handle = std::make_unique<App>();
  handle->Database = std::move(*database);
  handle->HistoryFile = CleanPath(folder + "/history.db");
  return handle;
}

void App::RecordChanges(std::string commandLine, db::NotRecordedFunc notRecorded) {
  Database->RecordChanges(HistoryFile, std::move(commandLine), std::move(notRecorded));
}

Result<std::vector<db::Change>> App::History(int64_t limit) {
  auto changes = Database->History(HistoryFile, limit);
  if (!changes) return std::unexpected(Error(std::move(changes.error())));
  return std::move(*changes);
}

Result<db::UndoResult> App::Undo() {
  auto undone = Database->Undo(HistoryFile);
  if (!undone) return std::unexpected(Error(std::move(undone.error())));
  return std::move(*undone);
}

void App::Close() {
  if (!Database) return;
  (void)Database->Close();
  Database.reset();
}

}  // namespace app
