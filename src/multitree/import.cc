#include "multitree/import.h"

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "multitree/link.h"
#include "multitree/validate.h"

namespace multitree {

namespace {

// The longest line, line end included, is 65536 bytes; so at most 65535
// bytes may stand before the line feed (or before the end of the input).
constexpr size_t kMaxLineBytes = 65535;

// One entry of the working stack: a line's indentation and its node.
struct stackItem {
  int indent;
  Node* node;
};

enum class ReadResult { Line, End, TooLong, Failed };

// Reads the next line, without its line feed and without one carriage return
// right before the line feed or at the end of the input.
ReadResult readLine(std::istream& in, std::string& buf, std::string& line) {
  if (in.eof()) return ReadResult::End;
  // getline stores at most kMaxLineBytes bytes; it sets failbit when the
  // buffer fills up before a line feed or the end of the input is met.
  in.getline(buf.data(), static_cast<std::streamsize>(buf.size()));
  const auto count = static_cast<size_t>(in.gcount());
  if (in.bad()) return ReadResult::Failed;
  if (in.eof()) {
    // The last line, without line feed; nothing at all when count is 0.
    if (count == 0) return ReadResult::End;
    line.assign(buf.data(), count);
  } else if (in.fail()) {
    return count == kMaxLineBytes ? ReadResult::TooLong : ReadResult::Failed;
  } else {
    line.assign(buf.data(), count - 1);  // the line feed was counted too
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ReadResult::Line;
}

}  // namespace

Result<std::vector<NodeRef>> ImportTrees(std::istream& in) {
  std::vector<NodeRef> roots;
  std::vector<stackItem> stack;
  std::string buf(kMaxLineBytes + 1, '\0');  // room for the terminating NUL
  std::string line;
  int number = 0;
  int64_t treeSize = 0;  // the number of nodes of the tree being read
  while (true) {
    const ReadResult r = readLine(in, buf, line);
    if (r == ReadResult::End) break;
    ++number;
    if (r == ReadResult::TooLong) return Fail(fmt::format("line {}: line too long", number));
    if (r == ReadResult::Failed) return Fail(fmt::format("line {}: cannot read input", number));

    const size_t text_start = line.find_first_not_of("\t ");
    if (text_start == std::string::npos) continue;  // blank line
    const int indent = static_cast<int>(text_start);
    std::string text = line.substr(text_start);

    if (auto ok = ValidateNodeName(text); !ok) {
      return Fail(fmt::format("line {}: {}", number, ok.error().Message()));
    }

    while (!stack.empty() && stack.back().indent >= indent) stack.pop_back();

    Node* node = nullptr;
    if (!stack.empty()) {
      Node* parent = stack.back().node;
      // The tree's next free identifier: its nodes are numbered 1, 2, ... in
      // line order, so that is one more than the nodes it has.
      node = parent->NewInArena(++treeSize, std::move(text));
      if (auto ok = LinkNodes(parent, node); !ok) {
        return Fail(fmt::format("line {}: {}", number, ok.error().Message()));
      }
    } else {
      NodeRef root = NewNode(1, std::move(text));
      treeSize = 1;
      node = root.get();
      roots.push_back(std::move(root));
    }
    stack.push_back({indent, node});
  }
  return roots;
}

}  // namespace multitree
