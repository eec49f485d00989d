// Storing an export -j document (json_document.h) that import has read.
//
// Into a file that holds no node, and with no -p, the document comes back
// as it was exported: every identifier, record and link as given, so that a
// whole-file export restores the file it came from. Otherwise every node
// gets a new identifier and the links among the document's nodes are kept;
// a day takes the place of the file's date node of that date when there is
// one (its completion is judged again with the new tasks under it), an
// alias already in use is dropped, with a line naming it, and with -p each
// top-level task that is not a day goes under the node named. The links
// that reach nodes already stored (from a day kept, from the -p node) are
// judged by the link rules one by one, and one that they refuse is left
// out, with its reason; the document's own links were judged as a whole
// when it was read, and nothing stored reaches into them.
//
// The rows go in write transactions of about TreeImport::kSlice each, as
// the trees of an outline do, each leaving the file valid (nodes first, then
// the links among them). When one fails, every row stored before it is
// taken back, and the import fails with the reason.
//
// A document that comes back as it was goes in as it is read: its nodes
// are stored as they come, and only their identifiers and the links are
// held, to judge the whole at its end. When the document turns out bad,
// the nodes stored are taken back. Beside stored tasks the document is read
// whole, and judged, before anything is stored.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "app/app.h"
#include "cli/fd_stream.h"
#include "cli/json_document.h"

namespace cli {

struct JsonImportReport {
  int64_t nodes = 0;                       // nodes stored, days kept not counted
  int64_t links = 0;                       // links stored
  int64_t daysKept = 0;                    // days of the document that were already stored
  std::vector<std::string> notes;          // aliases dropped and links refused
  std::optional<std::string> readFailure;  // the document is bad: nothing was stored
  std::optional<std::string> failure;      // it could not be stored: nothing was
};

// Reads the document from in (ReadJsonDocument) and stores it. `under`: the
// -p node, when given. `input`, when given, is in's buffer: before the
// input makes the reading wait, what was stored so far is committed, so that
// no other command waits behind input that is slow to come.
[[nodiscard]] JsonImportReport ImportJsonDocument(app::App& a, std::istream& in,
                                                  const std::optional<std::string>& under,
                                                  FdStreamBuf* input = nullptr);

}  // namespace cli
