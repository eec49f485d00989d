// Writing a plan into a database file, and the targets file beside it.
//
// The file is created through the program's own storage handle, so that the
// schema is exactly the one the program writes; the rows then go in with
// bound parameters in one transaction. The targets file holds one "key value"
// line per target, for the runner to read back.
#pragma once

#include <expected>
#include <map>
#include <string>

#include "bench/plan.h"

namespace bench {

template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// Writes the plan into a new database file at path, replacing any file there.
Status WriteDatabase(const std::string& path, const Plan& plan);

// The targets file of a database file: its path without a ".db" ending,
// then ".targets".
std::string TargetsPath(const std::string& db_path);

Status WriteTargets(const std::string& path, const Targets& targets);
// Every "key value" line of a targets file, by key; lines without a space
// are passed over.
Result<std::map<std::string, std::string>> ReadKeyValues(const std::string& path);
Result<Targets> ReadTargets(const std::string& path);

}  // namespace bench
