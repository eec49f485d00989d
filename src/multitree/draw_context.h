// What a drawing of nodes depends on besides the nodes: the date that counts
// as today and how the text reaches its reader. The front end makes one for
// the run and hands it to every text form (repr.cc, color.h, display.h,
// outline.h); the model itself reads no clock and no setting for drawing.
#pragma once

#include <string>

namespace multitree {

struct DrawContext {
  // Today's date name ("2024-03-09"): a root of that name marks the nodes
  // under it. Empty: no node is under today.
  std::string today = {};
  // Whether the pieces of a line are coloured with terminal sequences.
  bool color = false;
  // Whether names and aliases pass through EscapeControls (display.h).
  bool escape = false;
};

}  // namespace multitree
