// The JSON form of an export: one document, written piece by piece so that
// no more than a chunk of it stands in memory at once:
//
//   {"format":"arbo","version":1,"nodes":[
//   {"id":1,"name":"Plan trip","alias":"trip","created":"2026-12-15T05:41:55Z","completed":null},
//   {"id":3,"name":"2027-01-04","alias":null,"created":"...","completed":null,"day":true},
//   ...
//   ],
//   "links":[
//   {"id":1,"origin":3,"destination":1},
//   ...
//   ]}
//
// One node or link per line, fields in that order. "alias" and "completed"
// are null when the node has none; times are RFC 3339 in UTC. A date node
// ends with "day":true. A link of the whole file carries its stored
// identifier; the links of one node's tree carry none. import reads the
// document back (json_document.h).
//
// The document is always valid UTF-8. A name or alias that is not
// well-formed UTF-8 is written with each byte outside well-formed UTF-8
// replaced by U+FFFD, and an extra field "name_bytes" (or "alias_bytes")
// holds every byte of the stored text as two lower-case hex digits, so that
// nothing is lost: a reader takes the text from that field when it is
// present. With ascii set every character beyond ASCII is written as a \u
// escape (the form for a terminal, which then sees no raw control byte).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "multitree/node.h"

namespace cli {

class JsonExport {
 public:
  // spill(out) writes out the text gathered so far and clears it.
  JsonExport(bool ascii, std::function<void(std::string&)> spill);

  // Every node first, then every link; Finish ends the document and spills
  // what is left.
  void Node(const multitree::Node& node);
  // id 0: the link's identifier is not written.
  void Link(int64_t origin, int64_t destination, int64_t id = 0);
  void Finish();

 private:
  void begin(bool links);
  // Every line goes straight into out_, which is spilled once it holds a
  // chunk.
  void startLine();
  void endLine();

  bool ascii_;
  std::function<void(std::string&)> spill_;
  std::string out_;
  bool inLinks_ = false;
  bool first_ = true;
};

// The pieces of a JSON line in the style of the export, for the other
// commands that write JSON: a text field `"field":"..."` (with
// `"field_bytes"` after it when the text is not well-formed UTF-8, as
// above), and a time as a quoted RFC 3339 time in UTC.
void AppendJsonText(std::string& out, std::string_view field, std::string_view text, bool ascii);
void AppendJsonTime(std::string& out, int64_t seconds);

// The JSON form of what find found, in the style of the export: one
// document, one node per line, in the order given.
//
//   {"nodes":[
//   {"id":5,"name":"Pack","alias":null,"created":"2026-12-15T05:41:55Z","completed":null,
//    "status":"inactive","parents":[{"id":3,"name":"Plan trip","alias":"trip","day":false},
//    {"id":6,"name":"2027-01-04","alias":null,"day":true}]},
//   ...
//   ]}
//
// (each node on one line). The node's fields are the export's, then
// "status" ("completed", "in progress" or "inactive", as the line's box) and
// "parents", in the order find's lines show them (multitree::SortedParents),
// each with "id", "name", "alias" and "day" (whether it is a day). Names and
// aliases are written as in the export, "name_bytes" and "alias_bytes"
// included. Nothing found: {"nodes":[]}.
[[nodiscard]] std::string FoundJson(const std::vector<multitree::NodeRef>& found, bool ascii);

// Unix seconds as an RFC 3339 time in UTC, "2026-12-15T05:41:55Z". The
// year has at least four digits, a minus sign counting as one ("-001",
// "10000"); a time whose year lies more than an int's range from 1900 is
// written as its seconds in decimal.
[[nodiscard]] std::string Rfc3339(int64_t seconds);

}  // namespace cli
