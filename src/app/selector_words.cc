#include "app/selector_words.h"

#include <filesystem>
#include <system_error>

#include "app/config_dir.h"
#include "db/selector_words.h"

namespace app {

Result<std::vector<std::string>> SelectorWords() {
  // Without a configuration folder there is no file to read words from.
  const auto folder = DatabaseFolder();
  if (!folder) return std::vector<std::string>{};
  const std::string file = CleanPath(*folder + "/graph.db");
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::vector<std::string>{};

  auto read = db::ReadSelectorWords(file);
  if (!read) return std::unexpected(read.error());
  std::vector<std::string> words = std::move(read->dates);
  words.insert(words.end(), read->aliases.begin(), read->aliases.end());
  return words;
}

}  // namespace app
