/*
 * Walks a text one decoded rune at a time, copying the rune whole or escaping each of its bytes.
 */
#include "multitree/display.h"

#include <fmt/format.h>

#include <iterator>

#include "alnumcmp/utf8.h"

namespace multitree {

namespace {

bool isControl(char32_t cp) {
  return (cp < 0x20 && cp != '\t') || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const alnumcmp::Rune r = alnumcmp::DecodeRune(text);
    const std::string_view bytes = text.substr(0, r.len);
    if (r.valid && !isControl(r.cp)) {
      out += bytes;
    } else {
      for (char b : bytes) {
        // Without the cast, a signed char would format the byte 0x9b as a negative number.
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(b));
      }
    }
    // A zero r.len, even for malformed input, would make this loop endless.
    text.remove_prefix(r.len);
  }
  return out;
}

std::string Displayed(const DrawContext& ctx, std::string_view text) {
  return ctx.escape ? EscapeControls(text) : std::string(text);
}

}  // namespace multitree
