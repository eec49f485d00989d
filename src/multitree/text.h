// The text of a node's Name or Alias.
//
// A Text reads like a const std::string (it converts to std::string_view and
// to std::string, compares with any text and prints) and is assigned from
// any text, of which it keeps a copy of its own. A graph builder that holds
// its texts in blocks the graph keeps alive (keepAlive in node.h) writes them
// there in the kept form (Keep) and makes Texts that only view them
// (View): a loaded graph then costs no copy and no allocation per name.
// Copying a Text always copies its bytes, so a copy shares nothing with its
// source.
//
// A Text is one word, as a node holds two: a pointer to its bytes in the
// kept form, a prefix of the size and then the bytes, with its lowest bit
// set when the Text owns them (its own allocation). A kept form starts at an
// even address, so that bit is free; destroying a viewing Text never reads
// its bytes. The empty text needs no bytes at all.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace multitree {

class Text {
 public:
  Text() = default;
  Text(std::string_view s) { copyIn(s); }             // NOLINT: reads as a string
  Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT
  Text(const Text& other) { copyIn(other.view()); }
  Text(Text&& other) noexcept;
  ~Text() { release(); }

  Text& operator=(std::string_view s);
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const Text& other) { return *this = other.view(); }
  Text& operator=(Text&& other) noexcept;
  Text& assign(std::string_view s) { return *this = s; }
  void clear() { release(); }

  // The room that the kept form of a text of `size` bytes takes (none for
  // the empty text): an even number of bytes.
  static size_t KeptSize(size_t size);
  // Writes the kept form of s at `at`, an even address with
  // KeptSize(s.size()) bytes of room.
  static void Keep(std::string_view s, char* at);
  // A Text that views a kept form that Keep wrote, without copying it; the
  // kept form must outlive the Text. nullptr stands for the empty text.
  static Text View(const char* kept);

  std::string_view view() const;
  operator std::string_view() const { return view(); }          // NOLINT
  operator std::string() const { return std::string(view()); }  // NOLINT
  std::string str() const { return std::string(view()); }

  const char* data() const { return view().data(); }
  size_t size() const { return view().size(); }
  size_t length() const { return size(); }
  bool empty() const { return word_ == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](size_t i) const { return view()[i]; }
  char front() const { return view().front(); }
  char back() const { return view().back(); }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == b; }
  friend bool operator==(const Text& a, const std::string& b) { return a.view() == b; }
  friend auto operator<=>(const Text& a, const Text& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const Text& a, std::string_view b) { return a.view() <=> b; }

  friend std::string operator+(const Text& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
  }
  friend std::string operator+(std::string_view a, const Text& b) {
    std::string out(a);
    out += b.view();
    return out;
  }
  friend std::string operator+(const Text& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const char* a, const Text& b) { return std::string_view(a) + b; }
  friend std::string operator+(const Text& a, const std::string& b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const std::string& a, const Text& b) {
    return std::string_view(a) + b;
  }

 private:
  void copyIn(std::string_view s);
  void release();

  static constexpr uintptr_t kOwned = 1;
  const char* kept() const { return reinterpret_cast<const char*>(word_ & ~kOwned); }

  // The kept form's address, with kOwned set when this Text allocated it; 0
  // for the empty text.
  uintptr_t word_ = 0;
};

static_assert(sizeof(Text) == sizeof(void*));

std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace multitree

template <>
struct fmt::formatter<multitree::Text> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const multitree::Text& t, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(t.view(), ctx);
  }
};
