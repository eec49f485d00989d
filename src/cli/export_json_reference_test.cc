// The JSON export as it was first written, kept as the reference the direct
// writer is tested against: every node an object of nlohmann's, dumped with
// its escaping (ensure_ascii for ascii output), every time by gmtime_r. For
// random nodes (any bytes in names and aliases, extreme times) and links,
// with ascii on and off, both must write the same document byte for byte.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <nlohmann/json.hpp>

#include "alnumcmp/utf8.h"
#include "cli/export_json.h"
#include "multitree/node.h"

namespace cli {
namespace {

namespace reference {

using Json = nlohmann::ordered_json;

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
  for (char c : s) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

void putText(Json& j, const std::string& field, std::string_view text) {
  if (alnumcmp::IsValidUTF8(text)) {
    j[field] = text;
    return;
  }
  j[field] = replaced(text);
  j[field + "_bytes"] = hex(text);
}

std::string rfc3339(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int64_t{tm.tm_year} + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string nodeLine(const multitree::Node& node, bool ascii) {
  Json j;
  j["id"] = node.ID;
  putText(j, "name", node.Name);
  if (node.Alias.empty()) {
    j["alias"] = nullptr;
  } else {
    putText(j, "alias", node.Alias);
  }
  j["created"] = rfc3339(node.Created);
  j["completed"] = node.Completed ? Json(rfc3339(*node.Completed)) : Json(nullptr);
  if (node.IsDateNode()) j["day"] = true;
  return j.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

std::string linkLine(int64_t origin, int64_t destination) {
  Json j;
  j["origin"] = origin;
  j["destination"] = destination;
  return j.dump();
}

}  // namespace reference

struct Doc {
  std::vector<multitree::NodeRef> nodes;
  std::vector<std::pair<int64_t, int64_t>> links;
};

std::string referenceDocument(const Doc& doc, bool ascii) {
  std::string out = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[";
  const auto lines = [&out](const std::vector<std::string>& ls) {
    for (size_t i = 0; i < ls.size(); ++i) out += (i == 0 ? "\n" : ",\n") + ls[i];
    if (!ls.empty()) out += "\n";
  };
  std::vector<std::string> ls;
  for (const auto& n : doc.nodes) ls.push_back(reference::nodeLine(*n, ascii));
  lines(ls);
  out += "],\n\"links\":[";
  ls.clear();
  for (const auto& [o, d] : doc.links) ls.push_back(reference::linkLine(o, d));
  lines(ls);
  out += "]}\n";
  return out;
}

// The document the writer spills, and the pieces it spilled.
std::string document(const Doc& doc, bool ascii, std::vector<std::string>* pieces = nullptr) {
  std::string all;
  JsonExport json(ascii, [&](std::string& out) {
    all += out;
    if (pieces != nullptr) pieces->push_back(out);
    out.clear();
  });
  for (const auto& n : doc.nodes) json.Node(*n);
  for (const auto& [o, d] : doc.links) json.Link(o, d);
  json.Finish();
  return all;
}

multitree::NodeRef node(int64_t id, std::string_view name, std::string_view alias, int64_t created,
                        std::optional<int64_t> completed) {
  multitree::NodeRef n = multitree::NewNode(id, std::string(name));
  n->Alias = alias;
  n->Created = created;
  n->Completed = completed;
  return n;
}

// Text pieces that tell the escaping's cases apart: plain ASCII, each
// short escape, other control characters, DEL, characters of 2, 3 and 4
// bytes (the last beyond U+FFFF), U+FFFD itself, and bytes outside
// well-formed UTF-8 (a lone continuation byte, a truncated sequence, an
// overlong form, a surrogate, beyond U+10FFFF, 0xFF).
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p = {"a",
                                             "Plan trip",
                                             "/",
                                             "\"",
                                             "\\",
                                             "\b",
                                             "\f",
                                             "\n",
                                             "\r",
                                             "\t",
                                             "\x01",
                                             "\x1f",
                                             "\x7f",
                                             "\xc3\xa9",
                                             "\xc2\x80",
                                             "\xdf\xbf",
                                             "\xe2\x82\xac",
                                             "\xef\xbf\xbd",
                                             "\xef\xbf\xbf",
                                             "\xf0\x9f\x98\x80",
                                             "\xf4\x8f\xbf\xbf",
                                             "\x80",
                                             "\xe2\x82",
                                             "\xc0\xaf",
                                             "\xed\xa0\x80",
                                             "\xf4\x90\x80\x80",
                                             "\xff"};
  return p;
}

std::string randomText() {
  std::string s;
  const int n = *rc::gen::inRange(0, 8);
  for (int i = 0; i < n; ++i) {
    if (*rc::gen::inRange(0, 4) == 0) {
      s += static_cast<char>(*rc::gen::arbitrary<unsigned char>());
    } else {
      s += *rc::gen::elementOf(pieces());
    }
  }
  return s;
}

// The last second of the last year gmtime_r can give, the first of the
// first, and one beyond each.
constexpr int64_t kLastTime = 67768036191676799;
constexpr int64_t kFirstTime = -67768040609740800;

int64_t randomTime() {
  switch (*rc::gen::inRange(0, 4)) {
    case 0:
      return *rc::gen::arbitrary<int64_t>();
    case 1:
      return *rc::gen::inRange<int64_t>(-70000000000, 300000000000);  // years -248 to 11476
    case 2:
      return *rc::gen::elementOf(std::vector<int64_t>{
          0, -1, 86399, 86400, 951782400 /* 2000-02-29 */, -62167219200 /* 0000-01-01 */,
          -62167219201, -65320000000 /* year -100 */, -93000000000 /* year -978 */, 253402300799,
          253402300800, kLastTime, kLastTime + 1, kFirstTime, kFirstTime - 1, INT64_MAX,
          INT64_MIN});
    default:
      return *rc::gen::inRange<int64_t>(1700000000, 1800000000);
  }
}

RC_GTEST_PROP(JsonExport, WritesWhatTheObjectsDumpedWrote, ()) {
  Doc doc;
  const int nodes = *rc::gen::inRange(0, 6);
  for (int i = 0; i < nodes; ++i) {
    const std::optional<int64_t> completed =
        *rc::gen::arbitrary<bool>() ? std::optional(randomTime()) : std::nullopt;
    doc.nodes.push_back(node(*rc::gen::arbitrary<int64_t>(), randomText(),
                             *rc::gen::arbitrary<bool>() ? randomText() : "", randomTime(),
                             completed));
  }
  const int links = *rc::gen::inRange(0, 6);
  for (int i = 0; i < links; ++i) {
    doc.links.emplace_back(*rc::gen::arbitrary<int64_t>(), *rc::gen::arbitrary<int64_t>());
  }
  for (const bool ascii : {false, true}) {
    RC_ASSERT(document(doc, ascii) == referenceDocument(doc, ascii));
  }
}

// The escaping spelled out, so that a change in the reference library
// shows here too.
TEST(JsonExport, EscapesTextAsTheCasesSay) {
  struct Case {
    std::string name;
    bool ascii;
    std::string want;  // the node's fields from "name" up to "alias"
  };
  const std::vector<Case> cases = {
      {"q\"b\\s/", false, R"("name":"q\"b\\s/")"},
      {"\b\f\n\r\t", false, R"("name":"\b\f\n\r\t")"},
      {"\x01\x1f\x7f", false, "\"name\":\"\\u0001\\u001f\x7f\""},
      {"\x01\x1f\x7f", true, R"("name":"\u0001\u001f\u007f")"},
      {"\xc3\xa9\xe2\x82\xac", false, "\"name\":\"\xc3\xa9\xe2\x82\xac\""},
      {"\xc3\xa9\xe2\x82\xac\xef\xbf\xbf", true, R"("name":"\u00e9\u20ac\uffff")"},
      {"\xf0\x9f\x98\x80", true, R"("name":"\ud83d\ude00")"},
      {"a\xff\xc0\xaf", false,
       "\"name\":\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"name_bytes\":\"61ffc0af\""},
      {"a\xff", true, R"("name":"a\ufffd","name_bytes":"61ff")"},
  };
  for (const Case& c : cases) {
    Doc doc;
    doc.nodes.push_back(node(7, c.name, "", 0, std::nullopt));
    const std::string want = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n{\"id\":7," + c.want +
                             ",\"alias\":null,\"created\":\"1970-01-01T00:00:00Z\","
                             "\"completed\":null}\n],\n\"links\":[]}\n";
    EXPECT_EQ(document(doc, c.ascii), want) << c.want;
  }
}

TEST(JsonExport, TimesAreRfc3339InUtcOrTheSecondsOutOfRange) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {1797313315, "2026-12-15T05:41:55Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, "-001-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {kLastTime, "2147485547-12-31T23:59:59Z"},
      {kLastTime + 1, "67768036191676800"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(Rfc3339(seconds), want) << seconds;
}

// A long document leaves in chunks, never whole: each piece ends after a
// line, and the pieces joined are the document.
TEST(JsonExport, SpillsALongDocumentInChunks) {
  Doc doc;
  for (int i = 1; i <= 2000; ++i) {
    doc.nodes.push_back(node(i, std::string(60, 'x'), "", 1797313315, std::nullopt));
    doc.links.emplace_back(i, i + 1);
  }
  std::vector<std::string> pieces;
  const std::string all = document(doc, false, &pieces);
  EXPECT_EQ(all, referenceDocument(doc, false));
  ASSERT_GT(pieces.size(), 2u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces[i].size(), 64u * 1024);
    EXPECT_LT(pieces[i].size(), 64u * 1024 + 200);
    EXPECT_EQ(pieces[i].back(), '}');
  }
}

}  // namespace
}  // namespace cli
