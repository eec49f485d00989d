// The text of a node's Name or Alias.
//
// A Text reads like a const std::string (it converts to std::string_view and
// to std::string, compares with any text and prints) and is assigned from
// any text, of which it keeps a copy of its own. A graph builder that holds
// its texts in blocks the graph keeps alive (keepAlive in node.h) makes
// Texts that only view them (Text::View): a loaded graph then costs no copy
// and no allocation per name. Copying a Text always copies its bytes, so a
// copy shares nothing with its source.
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
  Text(std::string_view s) { copyIn(s); }  // NOLINT: reads as a string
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

  // A Text that views the bytes without copying them; they must outlive it.
  static Text View(std::string_view s);

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return std::string(view()); }  // NOLINT
  std::string str() const { return std::string(view()); }

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  char operator[](size_t i) const { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[size_ - 1]; }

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

  const char* data_ = "";
  uint32_t size_ = 0;
  bool owned_ = false;  // data_ was allocated by this Text
};

std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace multitree

template <>
struct fmt::formatter<multitree::Text> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const multitree::Text& t, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(t.view(), ctx);
  }
};
