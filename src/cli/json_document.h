// Reading an export -j document back (export_json.h writes it):
//
//   {"format":"arbo","version":1,"nodes":[
//   {"id":1,"name":"Plan trip","alias":"trip","created":"2026-12-15T05:41:55Z","completed":null},
//   {"id":2,"name":"2027-01-04","alias":null,"created":"...","completed":null,"day":true},
//   ...
//   ],
//   "links":[
//   {"id":1,"origin":2,"destination":1},
//   ...
//   ]}
//
// A document without "format" and "version" ({"nodes":[ first) is the form
// that exports wrote before them; it is read the same way, a node whose name
// is a date name counting as a day.
//
// The reader takes the bytes as they come and keeps only the document's
// nodes and links, never the text: white space may stand between any two
// tokens, fields may come in any order within an object, and "nodes" comes
// before "links". Everything else is refused with the line it is on: JSON
// that breaks off or has another shape, a field that is not the document's,
// a missing or repeated identifier, a link to a node the document does not
// hold, a name or alias that breaks the name rules, a "name_bytes" (or
// "alias_bytes") that is not the hex of the text's bytes, texts and numbers
// beyond their bounds, more nodes or links than kMaxNodes and kMaxLinks.
// Once read, the links are judged as a whole: no link twice, none from a
// node to itself or under a day, no cycle and no node reached along two
// paths (Check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "multitree/node.h"

namespace cli {

struct JsonDocument {
  static constexpr size_t kMaxNodes = 20'000'000;
  static constexpr size_t kMaxLinks = 40'000'000;

  // 0 for a document without a version (the form before it), else 1.
  int version = 0;
  // The identifier of each node in the document, in its order, and
  // whether it is a date node.
  std::vector<int64_t> ids;
  std::vector<bool> days;
  // The nodes themselves, in that order, unless a NodeSink took them.
  std::vector<multitree::NodeRecord> nodes;
  // The links by their ends' positions in `ids`, in the order of the
  // document, with the link's identifier there (0 when it gives none).
  struct Link {
    int64_t id = 0;
    uint32_t origin = 0;
    uint32_t dest = 0;
  };
  std::vector<Link> links;
};

// Whether the input, from its first bytes, holds an export -j document: an
// object whose first field is "format" or "nodes", white space allowed
// before either. `head` is the start of the input (at least what is there
// of its first 64 bytes).
[[nodiscard]] bool LooksLikeJsonDocument(std::string_view head);

// Takes each node as soon as it is read and judged on its own (the
// document as a whole is judged at its end), in place of the document's
// `nodes`; a failure ends the reading with its text.
using NodeSink = std::function<std::expected<void, std::string>(multitree::NodeRecord&& node)>;

// Reads the whole document from in, or fails with the message naming the
// line ("line 3: ...") or the node ("node 7: ..."), or with the sink's.
[[nodiscard]] std::expected<JsonDocument, std::string> ReadJsonDocument(
    std::istream& in, const NodeSink& sink = nullptr);

// Unix seconds from an RFC 3339 time in UTC as export_json.h writes it
// (Rfc3339), or from the decimal seconds it writes for a year out of range.
[[nodiscard]] std::optional<int64_t> ParseRfc3339(std::string_view text);

}  // namespace cli
