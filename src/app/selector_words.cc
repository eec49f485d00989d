#include "app/selector_words.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/config_dir.h"
#include "app/private_files.h"
#include "base/try.h"
#include "db/selector_words.h"

namespace app {

Result<std::vector<std::string>> SelectorWords() {
  // Without a configuration folder there is no file to read words from.
  const auto folder = DatabaseFolder();
  if (!folder) return std::vector<std::string>{};
  const std::string file = CleanPath(*folder + "/graph.db");
  // Nor in a folder, or from a file, that another user could have put
  // there (private_files.h): completion says nothing of it.
  std::vector<std::string> readable;
  const bool trusted = CheckTrusted(*folder, readable) && CheckTrusted(file, readable);
  std::error_code ec;
  db::SelectorWords read;
  if (trusted && std::filesystem::exists(file, ec)) {
    ARBO_TRY_ASSIGN(read, db::ReadSelectorWords(file));
  }
  std::vector<std::string> words = std::move(read.dates);
  // A day word that is an alias comes with the aliases.
  for (std::string_view day : kDayWords) {
    if (!std::binary_search(read.aliases.begin(), read.aliases.end(), day)) words.emplace_back(day);
  }
  words.insert(words.end(), read.aliases.begin(), read.aliases.end());
  return words;
}

}  // namespace app
