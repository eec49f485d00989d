/*
 * Checks the name rules with tables of texts and expected outcomes, printing the text of a row
 * that disagrees. Outcome turns a Status into its message, or an empty string on success, so one
 * column covers accepted and rejected names.
 */
#include <gtest/gtest.h>

#include <string>

#include "multitree/validate.h"

namespace multitree {
namespace {

std::string Outcome(const Status& s) { return s ? "" : s.error().Message(); }

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The leap day rows follow the Gregorian rule: 0000 and 2000 divide by 400 and have a 29 February,
// while 1900 and 2100 divide by 100 but not by 400 and have none.
TEST(IsDateName, Calendar) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"2021-03-01", true},   {"2020-02-29", true},
      {"2000-02-29", true},   {"2024-02-29", true},
      {"2021-02-29", false},  {"1900-02-29", false},
      {"2100-02-29", false},  {"2021-02-28", true},
      {"2021-01-31", true},   {"2021-04-30", true},
      {"2021-04-31", false},  {"2021-12-31", true},
      {"2021-13-01", false},  {"2021-00-10", false},
      {"2021-03-00", false},  {"2021-03-32", false},
      {"0000-01-01", true},   {"0000-02-29", true},
      {"9999-12-31", true},   {"2021-4-01", false},
      {"2021-04-01 ", false}, {" 2021-04-01", false},
      {"2021/04/01", false},  {"2021-04-1a", false},
      {"+021-04-01", false},  {"2021-04-01T00", false},
      {"20210401", false},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDateName(c.text), c.want) << "'" << c.text << "'";
}

TEST(ValidateNodeName, Rules) {
  struct Case {
    std::string name;
    const char* want;
  };
  // The limit counts bytes, not characters: 33 of these make 99 bytes and pass, while 40 make 120
  // and fail.
  const std::string euro = "\xe2\x82\xac";  // three bytes
  const Case cases[] = {
      {"buy milk", ""},
      {Repeat("a", 100), ""},
      {Repeat("a", 101), "invalid node name (name too long)"},
      {Repeat(euro, 33), ""},
      {Repeat(euro, 40), "invalid node name (name too long)"},
      {"", "invalid node name (empty name)"},
      {"2020-02-29", "name is reserved"},
      {"2000-02-29", "name is reserved"},
      {"0000-01-01", "name is reserved"},
      {"1900-02-29", ""},
      {"2021-02-29", ""},
      {"2021-04-31", ""},
      {"2021-13-01", ""},
      {"2021-00-10", ""},
      {"2021-4-01", ""},
      {"2021-04-01 ", ""},
      {std::string("a\0b", 3), ""},
  };
  // Near misses such as 2021-02-29 or 2021-4-01 are no dates, so they pass as ordinary node names.
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(ValidateNodeName(c.name)), c.want) << "'" << c.name << "'";
  }
}

TEST(ValidateDateNodeName, Rules) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"2021-03-01", ""},
      {"2020-02-29", ""},
      {"", "invalid date node name: empty string"},
      {"2021-4-01", "invalid date node name: 2021-4-01"},
      {"2021-02-29", "invalid date node name: 2021-02-29"},
      {"1900-02-29", "invalid date node name: 1900-02-29"},
      {"2021-04-01 ", "invalid date node name: 2021-04-01 "},
      {"buy milk", "invalid date node name: buy milk"},
  };
  // A rejected text comes back unchanged at the end of the message, even with its trailing space.
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(ValidateDateNodeName(c.name)), c.want) << "'" << c.name << "'";
  }
}

}  // namespace
}  // namespace multitree
