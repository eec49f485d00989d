/*
 * Checks the two start-up decisions purely through their arguments, so no case has to alter the
 * real environment or terminal.
 */
#include "cli/startup.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(ColorWanted, OnlyOnATerminalThatIsNotDumbWithoutNoColor) {
  struct Case {
    const char* term;
    const char* noColor;
    bool terminal;
    bool want;
  };
  // The last two rows pin edges: a NO_COLOR of "0" is non-empty and so still turns colour off, and
  // "dumbo" shows that TERM is compared whole, not by prefix.
  const Case cases[] = {
      {"xterm", nullptr, true, true},   {nullptr, nullptr, true, true}, {"xterm", "", true, true},
      {"xterm", nullptr, false, false}, {"dumb", nullptr, true, false}, {"xterm", "1", true, false},
      {"xterm", "0", true, false},      {"dumbo", nullptr, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorWanted(c.term, c.noColor, c.terminal), c.want)
        << "TERM=" << (c.term ? c.term : "(unset)")
        << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)") << " terminal=" << c.terminal;
  }
}

TEST(CompletionRequested, OnlyForNodes) {
  EXPECT_TRUE(CompletionRequested("nodes"));
  for (const char* other : {static_cast<const char*>(nullptr), "", "node", "nodes\n", "NODES"}) {
    EXPECT_FALSE(CompletionRequested(other)) << (other ? other : "(unset)");
  }
}

}  // namespace
}  // namespace cli
