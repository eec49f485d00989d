#include "cli/export_json.h"

#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "alnumcmp/utf8.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kChunkBytes = 64 * 1024;

// The text with every byte outside well-formed UTF-8 replaced by U+FFFD.
std::string replaced(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const alnumcmp::Rune r = alnumcmp::DecodeRune(s);
    if (r.valid) {
      out.append(s.substr(0, r.len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    s.remove_prefix(r.len);
  }
  return out;
}

std::string hex(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

// Sets field to the text, and field_bytes as well when the text is not
// well-formed UTF-8.
void putText(Json& j, const std::string& field, std::string_view text) {
  if (alnumcmp::IsValidUTF8(text)) {
    j[field] = text;
    return;
  }
  j[field] = replaced(text);
  j[field + "_bytes"] = hex(text);
}

}  // namespace

std::string Rfc3339(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int64_t{tm.tm_year} + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

JsonExport::JsonExport(bool ascii, std::function<void(std::string&)> spill)
    : ascii_(ascii), spill_(std::move(spill)) {
  out_ = "{\"nodes\":[";
}

void JsonExport::begin(bool links) {
  if (links && !inLinks_) {
    out_ += first_ ? "],\n\"links\":[" : "\n],\n\"links\":[";
    inLinks_ = true;
    first_ = true;
  }
}

void JsonExport::put(std::string_view line) {
  out_ += first_ ? "\n" : ",\n";
  first_ = false;
  out_ += line;
  if (out_.size() >= kChunkBytes) spill_(out_);
}

void JsonExport::Node(const multitree::Node& node) {
  Json j;
  j["id"] = node.ID;
  putText(j, "name", node.Name);
  if (node.Alias.empty()) {
    j["alias"] = nullptr;
  } else {
    putText(j, "alias", node.Alias);
  }
  j["created"] = Rfc3339(node.Created);
  j["completed"] = node.Completed ? Json(Rfc3339(*node.Completed)) : Json(nullptr);
  // Every text is well-formed by now; replace is only a guard against a
  // throw.
  put(j.dump(-1, ' ', ascii_, Json::error_handler_t::replace));
}

void JsonExport::Link(int64_t origin, int64_t destination) {
  begin(true);
  Json j;
  j["origin"] = origin;
  j["destination"] = destination;
  put(j.dump());
}

void JsonExport::Finish() {
  begin(true);
  out_ += first_ ? "]}\n" : "\n]}\n";
  spill_(out_);
}

}  // namespace cli
