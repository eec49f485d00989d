// Strict UTF-8 decoding, shared by the comparison and by text measuring.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace alnumcmp {

// One decoded character: its code point and how many bytes of the text it
// spans. An invalid byte decodes as U+FFFD spanning that one byte.
struct Rune {
  char32_t cp = 0;
  size_t len = 0;
  bool valid = false;
};

// Decodes the character at the start of s (which must not be empty).
// Accepts only shortest forms, no surrogates and nothing above U+10FFFF.
Rune DecodeRune(std::string_view s);

// Appends the UTF-8 form of the code point cp (at most U+10FFFF; a caller
// that reads escapes has joined surrogate pairs and refused lone ones).
void AppendRune(std::string& out, char32_t cp);

// The number of characters of s, each invalid byte counting as one.
size_t RuneCount(std::string_view s);

// Whether s is well-formed UTF-8 (the strict forms DecodeRune accepts).
bool IsValidUTF8(std::string_view s);

}  // namespace alnumcmp
