#include <map>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_testing.h"

namespace app {
namespace {

using testing::AppTest;
using testing::FailsWith;

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class SelectorTest : public AppTest {
 protected:
  // Gives a new root task each alias; the task's identifier by alias.
  void AddAliased(const std::vector<std::string>& aliases) {
    for (const std::string& alias : aliases) {
      const int64_t id = Root("task");
      ASSERT_TRUE(app_->SetAlias(id, alias)) << alias;
      by_alias_[alias] = id;
    }
  }

  std::map<std::string, int64_t> by_alias_;
};

TEST_F(SelectorTest, TextResolvesByIdentifierThenDateThenLengthThenAlias) {
  AddAliased({" 42", "0", "+0", "9223372036854775808", "2021-02-30", "Home", repeat("a", 100),
              repeat("\xc3\xa9", 50)});
  enum Kind { kId, kAlias, kNone, kInvalid };
  struct Case {
    std::string text;
    Kind kind;
    int64_t id = 0;
  };
  const Case cases[] = {
      // Positive integers are identifiers, checked by no lookup.
      {"42", kId, 42},
      {"+42", kId, 42},
      {"042", kId, 42},
      {"9223372036854775807", kId, INT64_MAX},
      // Everything else that is no date goes to the alias rule.
      {" 42", kAlias},
      {"0", kAlias},
      {"+0", kAlias},
      {"-5", kNone},
      {"9223372036854775808", kAlias},
      {"2021-02-30", kAlias},
      {"Home", kAlias},
      {"home", kNone},
      {repeat("a", 100), kAlias},
      {repeat("\xc3\xa9", 50), kAlias},  // 100 bytes in 50 characters
      // Empty or longer than 100 bytes.
      {"", kInvalid},
      {repeat("a", 101), kInvalid},
      {repeat("\xc3\xa9", 51), kInvalid},  // 102 bytes in 51 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    auto id = app_->stringSelectorToID(c.text);
    if (c.kind == kInvalid) {
      EXPECT_TRUE(FailsWith(id, "invalid selector", ErrInvalidSelector));
      continue;
    }
    ASSERT_TRUE(id) << id.error().Message();
    const int64_t want = c.kind == kId ? c.id : c.kind == kAlias ? by_alias_.at(c.text) : 0;
    EXPECT_EQ(*id, want);
  }
}

TEST_F(SelectorTest, DateResolvesToItsDateNodeOnceItExists) {
  auto before = app_->stringSelectorToID("2026-03-14");
  ASSERT_TRUE(before) << before.error().Message();
  EXPECT_EQ(*before, 0);

  auto child = app_->AddChild("task", std::string("2026-03-14"));
  ASSERT_TRUE(child) << child.error().Message();
  const int64_t date_id = (*child)->Parents().front()->ID;

  auto after = app_->stringSelectorToID("2026-03-14");
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(*after, date_id);
  // A date is never read as an alias, even when a node bears it as one.
  const int64_t other = Root("other");
  ASSERT_TRUE(app_->SetAlias(other, "2026-03-15"));
  auto unplanned = app_->stringSelectorToID("2026-03-15");
  ASSERT_TRUE(unplanned);
  EXPECT_EQ(*unplanned, 0);
}

TEST_F(SelectorTest, IntegerSelectorsBelowOneAreInvalid) {
  const std::pair<int64_t, std::optional<int64_t>> cases[] = {{7, 7},
                                                              {INT64_MAX, INT64_MAX},
                                                              {0, std::nullopt},
                                                              {-5, std::nullopt},
                                                              {INT64_MIN, std::nullopt}};
  for (const auto& [sel, want] : cases) {
    auto id = app_->selectorToID(Selector(sel));
    if (want) {
      ASSERT_TRUE(id) << sel;
      EXPECT_EQ(*id, *want);
    } else {
      EXPECT_TRUE(FailsWith(id, "invalid selector", ErrInvalidSelector)) << sel;
    }
  }
  // The text 0 is an alias lookup, not a failure.
  auto text_zero = app_->selectorToID(Selector(std::string("0")));
  ASSERT_TRUE(text_zero);
  EXPECT_EQ(*text_zero, 0);
}

}  // namespace
}  // namespace app
