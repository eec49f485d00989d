// The content of a sync file: one replica's operations first..last.
//
//   arbo-sync-ops 1
//   replica 0123456789abcdef
//   range FIRST LAST
//   SEQ LAMPORT OP ARGS...        one line per operation (db/intents.h)
//   ...
//   end CHECKSUM                  CRC-32 of every byte before this line
//
// Files come from other devices and are untrusted: Decode reads a whole
// file and refuses it (with the reason) unless everything holds: the
// format and version, sizes within bounds (kMaxFileBytes, kMaxOps, names
// and aliases as the name rules allow), every operation well formed,
// sequence numbers first..last without a gap, Lamport times rising, and the
// checksum. Nothing of a refused file is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/intents.h"

namespace syncing {

inline constexpr std::string_view kFormat = "arbo-sync-ops";
inline constexpr int kVersion = 1;
inline constexpr int64_t kMaxOps = 200000;
// The largest encoded file the engine writes or reads.
inline constexpr size_t kMaxFileBytes = size_t{8} << 20;

struct OpsFile {
  std::string replica;
  int64_t first = 0;
  int64_t last = 0;
  std::vector<db::SyncOp> ops;  // first..last, in order
};

[[nodiscard]] std::string Encode(const OpsFile& file);
[[nodiscard]] db::Result<OpsFile> Decode(std::string_view bytes);

}  // namespace syncing
