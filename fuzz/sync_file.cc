// Fuzzes the reader of sync files, which other devices write and which are
// therefore untrusted: any byte string is either refused with a reason or
// read as a file that writes back to bytes that read the same again. The
// input is tried as it is and sealed with its checksum, so that mutations
// reach the lines behind the check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "fuzz_util.h"
#include "sync/encoding.h"

namespace {

// CRC-32 with the polynomial of zlib, written from its definition.
uint32_t crc32(std::string_view bytes) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}

void checkRead(std::string_view bytes) {
  auto file = syncing::Decode(bytes);
  if (!file) {
    fuzz::Check(!file.error().msg.empty(), "a refusal says why");
    return;
  }
  fuzz::Check(file->last >= file->first, "a read file's range runs forward");
  fuzz::Check(file->ops.size() == static_cast<size_t>(file->last - file->first + 1),
              "a read file holds one operation per number of its range");
  const std::string written = syncing::Encode(*file);
  auto again = syncing::Decode(written);
  fuzz::Check(again.has_value(), "what was read writes back to a file that reads",
              again ? "" : again.error().msg);
  fuzz::Check(syncing::Encode(*again) == written, "writing back is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  checkRead(text);
  const std::string sealed = std::string(text) + fmt::format("end {:08x}\n", crc32(text));
  checkRead(sealed);
  return 0;
}
