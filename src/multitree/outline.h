// Writing trees as indented outlines, the form that ImportTrees reads
// (import.h): one line per node, its name after one tab per level below the
// tree's root, children after their parent in the order of its child list.
//
// An outline cannot carry every name back. Import takes the tabs and spaces
// at the start of a line as indentation and ends a line at a line feed, a
// carriage return before it or at the end of the input being dropped: so a
// name that begins with a tab or a space, or holds a line feed or a carriage
// return, would come back changed. Such names are never written: the caller
// asks FirstUncarried before writing anything.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "multitree/draw_context.h"
#include "multitree/node.h"

namespace multitree {

// Whether an outline line carries the name back through import unchanged.
bool OutlineCarries(std::string_view name);

// The first node, in writing order, of the tree below root (root included)
// whose name an outline cannot carry; nullptr when there is none.
const Node* FirstUncarried(const Node& root);

// Appends the lines of root and of every node below it to out, each ending
// in a line feed, in pre-order with children in child-list order. Names pass
// through Displayed (display.h) with ctx. Whenever out has grown past a
// chunk, spill(out) is called to write it out and clear it, so that a large
// tree never stands in memory a second time as text.
void WriteOutline(const DrawContext& ctx, const Node& root, std::string& out,
                  const std::function<void(std::string&)>& spill);

}  // namespace multitree
