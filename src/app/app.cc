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
  return handle;
}

void App::Close() {
  if (!Database) return;
  (void)Database->Close();
  Database.reset();
}

}  // namespace app
