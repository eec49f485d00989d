#include "multitree/display.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "multitree/link.h"
#include "multitree/node.h"

namespace multitree {
namespace {

TEST(EscapeControls, EscapesControlsAndMalformedBytesOnly) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"plain name", "plain name"},
           {"tab\tstays", "tab\tstays"},
           {"back\\slash", "back\\slash"},
           {"red \x1b[31mred", "red \\x1b[31mred"},
           {std::string("nul\0!", 5), "nul\\x00!"},
           {"line\nbreak\r", "line\\x0abreak\\x0d"},
           {"bell\x07 del\x7f us\x1f", "bell\\x07 del\\x7f us\\x1f"},
           // C1 controls as UTF-8: NEL and CSI.
           {"nel\xc2\x85 csi\xc2\x9b", "nel\\xc2\\x85 csi\\xc2\\x9b"},
           // Their neighbours are ordinary characters: U+00A0, U+00E9.
           {"nbsp\xc2\xa0 caf\xc3\xa9", "nbsp\xc2\xa0 caf\xc3\xa9"},
           // Raw 0x9B, a stray continuation byte, Latin-1, a cut sequence.
           {"raw\x9b[2J", "raw\\x9b[2J"},
           {"caf\xe9", "caf\\xe9"},
           {"cut\xe2\x82", "cut\\xe2\\x82"},
           // An overlong NUL, a surrogate, a byte that never starts UTF-8.
           {"\xc0\x80|\xed\xa0\x80|\xff", "\\xc0\\x80|\\xed\\xa0\\x80|\\xff"},
           // Multi-byte characters pass whole: U+2192, U+1F600.
           {"\xe2\x86\x92 \xf0\x9f\x98\x80", "\xe2\x86\x92 \xf0\x9f\x98\x80"},
       }) {
    EXPECT_EQ(EscapeControls(c.in), c.want) << c.in;
  }
}

// With escaping on, every text form of a node shows name and alias escaped;
// with it off (a file or a pipe) they come out as stored.
TEST(Displayed, NodeTextFormsFollowTheSetting) {
  NodeRef root = NewNode(1, "a\x1b]0;title\x07");
  Node* child = root->New("b\x9b[2J");
  child->Alias = "c\x1b";
  ASSERT_TRUE(LinkNodes(root.get(), child).has_value());

  const DrawContext terminal{.escape = true};
  EXPECT_EQ(root->String(terminal), "[ ] a\\x1b]0;title\\x07 (1)");
  EXPECT_EQ(root->StringTree(terminal),
            "[ ] a\\x1b]0;title\\x07 (1)\n"
            " \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80[ ] b\\x9b[2J (2:c\\x1b)\n");

  const DrawContext file{};
  EXPECT_EQ(child->String(file), "[ ] b\x9b[2J (2:c\x1b)");
}

}  // namespace
}  // namespace multitree
