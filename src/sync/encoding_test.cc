/*
 * Checks that a sync file survives a round trip and that a damaged one is refused for the expected
 * reason. Sample builds a file with varied operations, which the first test encodes and decodes.
 * The second test derives broken files from the same bytes, mostly through Resealed, which repairs
 * the checksum after an edit so that the rule under test is what refuses the file.
 */
#include "sync/encoding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace syncing {
namespace {

using db::MakeOp;
using Kind = db::SyncOp::Kind;

const std::string kReplica = "0123456789abcdef";
const std::string kTask = kReplica + ".1";

OpsFile Sample() {
  // The last number is 0 only until the operations are counted below.
  OpsFile file{kReplica, 1, 0, {}};
  std::vector<db::SyncOp> ops = {
      MakeOp(Kind::Day, "2027-01-02", {}, {}, 1798000000),
      MakeOp(Kind::New, kTask, {}, "a name\twith \\ odd\nbytes é", -5),
      MakeOp(Kind::Name, kTask, {}, "renamed"),
      MakeOp(Kind::Alias, kTask, {}, "al"),
      MakeOp(Kind::Unalias, kTask),
      MakeOp(Kind::Check, kTask, {}, {}, 7),
      MakeOp(Kind::Uncheck, kTask),
      MakeOp(Kind::State, kTask),
      MakeOp(Kind::State, kTask, {}, {}, 9),
      MakeOp(Kind::Link, "2027-01-02", kTask),
      MakeOp(Kind::Unlink, "2027-01-02", kTask),
      MakeOp(Kind::Remove, {}),
  };
  // Remove carries its nodes in set, so it is filled in apart from the MakeOp calls.
  ops.back().set = {kTask, "2027-01-02"};
  for (size_t i = 0; i < ops.size(); ++i) {
    ops[i].seq = static_cast<int64_t>(i) + 1;
    // Times run 10, 13, 16 and so on. The second operation therefore starts "2 13 new", which the
    // cases below search for.
    ops[i].lamport = static_cast<int64_t>(i) * 3 + 10;
  }
  file.last = static_cast<int64_t>(ops.size());
  file.ops = ops;
  return file;
}

// The sample name holds a tab, a backslash, a newline and a two-byte letter, and one time is
// negative, so escaping and signs are covered too.
TEST(EncodingTest, EveryOperationComesBackAsItWent) {
  const auto file = Sample();
  const std::string bytes = Encode(file);
  auto back = Decode(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().msg;
  EXPECT_EQ(back->replica, file.replica);
  EXPECT_EQ(back->first, 1);
  EXPECT_EQ(back->last, file.last);
  EXPECT_EQ(back->ops, file.ops);
  // A line holds no byte that would split it.
  for (const auto& op : file.ops) {
    const auto line = db::EncodeOpLine(op);
    EXPECT_EQ(line.find_first_of("\n\t\r"), std::string::npos) << line;
  }
}

// Rewrites the file's text before its end line and seals it again with a
// right checksum, so that the damage is found by what it breaks.
std::string Resealed(std::string bytes, const std::string& from, const std::string& to) {
  const size_t end = bytes.rfind("end ");
  std::string body = bytes.substr(0, end);
  // Only the first match is replaced, so from must be long enough to pick out the intended line.
  const size_t at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  body.replace(at, from.size(), to);
  // CRC-32 of everything before the end line.
  const std::string check = [&] {
    // Works bit by bit, without the encoder's table, so a wrong table would show as a mismatch.
    uint32_t c = 0xffffffffu;
    for (unsigned char ch : body) {
      c ^= ch;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return fmt::format("{:08x}", c ^ 0xffffffffu);
  }();
  return body + "end " + check + "\n";
}

TEST(EncodingTest, ADamagedFileIsRefusedWhole) {
  const std::string good = Encode(Sample());
  // A replacement that changes nothing must still decode. This shows that Resealed seals correctly
  // and that the refusals below come from the edits.
  ASSERT_TRUE(Decode(Resealed(good, "renamed", "renamed")).has_value());
  struct Case {
    std::string name;
    std::string bytes;
    std::string why;
  };
  const std::string cut = good.substr(0, good.size() / 2);
  std::string flipped = good;
  // Left unsealed on purpose: the changed name still obeys the name rules, so decoding gets as far
  // as the checksum.
  flipped[flipped.find("renamed")] = 'R';
  // Each case expects a fragment of the message, which tells apart the rules that could refuse it.
  // With "range 1 13", for example, the end line arrives when operation 13 is expected, hence "cut
  // short".
  const std::vector<Case> cases = {
      {"empty", "", "no sync file"},
      {"another format", "something else\n", "no sync file"},
      {"a later version", Resealed(good, "arbo-sync-ops 1", "arbo-sync-ops 2"), "another version"},
      {"cut short", cut, "cut short"},
      {"no final newline", good.substr(0, good.size() - 1), "cut short"},
      {"a byte changed", flipped, "checksum"},
      {"more after the end", good + "1 1 uncheck " + kTask + "\n", "after its end"},
      {"a bad replica", Resealed(good, "replica " + kReplica, "replica ABC"), "no replica"},
      {"a range backwards", Resealed(good, "range 1 12", "range 12 1"), "bad range"},
      {"a range too long", Resealed(good, "range 1 12", "range 1 12000000"), "too many"},
      {"fewer operations than the range", Resealed(good, "range 1 12", "range 1 13"), "cut short"},
      {"a gap", Resealed(good, "\n2 13 new", "\n3 13 new"), "out of sequence"},
      {"times that do not rise", Resealed(good, "\n2 13 new", "\n2 10 new"), "do not rise"},
      {"an unknown operation", Resealed(good, "uncheck", "explode"), "unknown operation"},
      {"a raw control byte", Resealed(good, "renamed", "ren\x01med"), "control byte"},
      {"an escape of a plain byte", Resealed(good, "renamed", "ren\\x61med"), "plain byte"},
      {"a cut escape", Resealed(good, "renamed", "renamed\\x4"), "cut escape"},
      {"a name too long", Resealed(good, "renamed", std::string(101, 'n')), "too long"},
      {"a date for a name", Resealed(good, "renamed", "2027-01-03"), "name rules"},
      {"a task id without counter", Resealed(good, "name " + kTask, "name " + kReplica + "."),
       "identifier"},
      {"a link to itself",
       Resealed(good, "link 2027-01-02 " + kTask, "link " + kTask + " " + kTask), "itself"},
      {"a node removed twice", Resealed(good, kTask + " 2027-01-02", kTask + " " + kTask), "twice"},
      {"a day that is no date", Resealed(good, "day 2027-01-02", "day 2027-02-30"), "no date"},
      {"a number with a sign", Resealed(good, "check " + kTask + " 7", "check " + kTask + " +7"),
       "bad number"},
      {"a missing field", Resealed(good, "alias " + kTask + " al", "alias " + kTask), "fields"},
      {"too large", std::string(kMaxFileBytes + 1, 'x'), "too large"},
  };
  for (const auto& c : cases) {
    auto decoded = Decode(c.bytes);
    // Stops the test when a case is accepted, because there is then no error to read below.
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_NE(decoded.error().msg.find(c.why), std::string::npos)
        << c.name << ": " << decoded.error().msg;
  }
}

}  // namespace
}  // namespace syncing
