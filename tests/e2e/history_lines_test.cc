// End-to-end tests of what history prints: lines that a terminal shows as
// they are, so that one copied from the terminal into bash is the same
// command, and the JSON document of history -j.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "helpers.h"

namespace e2e {
namespace {

// Whether a terminal shows every byte of the text as itself: well-formed
// UTF-8 without C0 controls (tab and newline included), DEL or C1 controls.
// What such a terminal line gives when copied is its bytes.
bool ShownAsItIs(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return false;
      ++i;
      continue;
    }
    const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (len == 0 || b > 0xF4 || i + len > text.size()) return false;
    char32_t cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp <= 0x9F) return false;  // C1
    i += len;
  }
  return true;
}

// The words that bash makes of the command line, run with arbo standing for
// a function that prints its arguments.
std::vector<std::string> BashWords(const Sandbox& sb, const std::string& line) {
  const std::string bash = FindProgram("bash");
  const std::string script = sb.dir() + "/line.sh";
  std::ofstream(script, std::ios::binary) << "arbo() { printf '%s\\0' \"$@\"; }\n" << line << "\n";
  RunResult r = sb.Exec({bash, script});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> words;
  std::string word;
  for (char c : r.out) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// The command lines of history's output, newest first, time cut off.
std::vector<std::string> Commands(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (arbo .*))");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    if (m.size() == 2) lines.push_back(m[1].str());
  }
  return lines;
}

// A name with any bytes, recorded by add, listed by history on a terminal:
// every line is shown as it is, and bash reads it back as the words typed.
// Before, the line held C1 controls and malformed bytes raw, which the
// terminal escaping then turned into \x.. texts that bash reads as other
// words.
TEST(HistoryLines, ReadBackInBashAsTheSameCommandWhenCopiedFromATerminal) {
  if (FindProgram("bash").empty()) GTEST_SKIP() << "bash is not installed";
  struct Case {
    std::string name;
    std::string line;  // the line history shows
  };
  const std::vector<Case> cases = {
      {"plain", "arbo add -r plain"},
      {"blank and quote", "arbo add -r 'it'\\''s two'"},
      {"UTF-8", "arbo add -r caf\xc3\xa9"},
      {"right-to-left mark",
       "arbo add -r \xe2\x80\x8f"
       "abc"},
      {"tab", "arbo add -r $'a\\tb'"},
      {"newline", "arbo add -r $'line\\nbreak'"},
      {"escape sequence", "arbo add -r $'\\x1b[31mred'"},
      {"DEL", "arbo add -r $'del\\x7f'"},
      {"C1 control", "arbo add -r $'csi \\xc2\\x9b 2J'"},
      {"malformed byte", "arbo add -r $'bad \\xff byte'"},
      {"lone lead byte", "arbo add -r $'caf\\xc3'"},
      {"surrogate", "arbo add -r $'\\xed\\xa0\\x80'"},
      {"with backslash and quote", "arbo add -r $'\\\\ \\' \\x80'"},
  };
  Sandbox sb;
  std::vector<std::vector<std::string>> typed;
  for (const Case& c : cases) {
    // The words bash makes of the line are the words run.
    std::vector<std::string> words = BashWords(sb, c.line);
    ASSERT_EQ(words.size(), 3u) << c.name;
    RunResult added = sb.Run(words);
    ASSERT_EQ(added.status, 0) << c.name << ": " << added.err;
    typed.insert(typed.begin(), words);
  }
  const std::vector<std::string> shown = Commands(sb.Run({"history", "--all"}, OnTerminal()));
  ASSERT_EQ(shown.size(), cases.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    const Case& c = cases[cases.size() - 1 - i];
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ShownAsItIs(shown[i])) << shown[i];
    EXPECT_EQ(shown[i], c.line);
    EXPECT_EQ(BashWords(sb, shown[i]), typed[i]);
  }
  // Off a terminal the lines are the same.
  EXPECT_EQ(Commands(sb.Run({"history", "--all"})), shown);
}

// A line stored with raw bytes (by a build that did not quote them, or by
// another program) is shown with each such character rewritten as an escape
// that means the same bytes where it stands.
TEST(HistoryLines, ALineStoredWithRawBytesIsShownAsTheSameCommand) {
  if (FindProgram("bash").empty()) GTEST_SKIP() << "bash is not installed";
  struct Case {
    std::string name;
    std::string stored;
    std::string shown;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"bare",
       "arbo add -r a\xff"
       "b",
       "arbo add -r a$'\\xff'b",
       {"add", "-r",
        "a\xff"
        "b"}},
      {"single quotes",
       "arbo add -r 'x \xc2\x9b y'",
       "arbo add -r 'x '$'\\xc2\\x9b'' y'",
       {"add", "-r", "x \xc2\x9b y"}},
      {"$'...'", "arbo add -r $'\\n\x9b'", "arbo add -r $'\\n\\x9b'", {"add", "-r", "\n\x9b"}},
      {"after a backslash in $'...'",
       "arbo add -r $'a\\\x9b'",
       "arbo add -r $'a\\\\\\x9b'",
       {"add", "-r", "a\\\x9b"}},
      {"tab in double quotes",
       "arbo add -r \"a\tb\"",
       "arbo add -r \"a\"$'\\t'\"b\"",
       {"add", "-r", "a\tb"}},
      {"after a backslash, bare",
       "arbo add -r a\\\x1b",
       "arbo add -r a$'\\x1b'",
       {"add", "-r", "a\x1b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    Prepare(sb, {"add", "-r", "x"});
    std::string hex;
    for (unsigned char b : c.stored) {
      hex += "0123456789abcdef"[b >> 4];
      hex += "0123456789abcdef"[b & 0xF];
    }
    sb.Sql("ATTACH '" + sb.dir() +
           "/arbo/history.db' AS h; INSERT INTO h.runs (run_time, "
           "run_command) VALUES (0, CAST(X'" +
           hex + "' AS TEXT))");
    const std::vector<std::string> shown = Commands(sb.Run({"history", "-n", "1"}, OnTerminal()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.shown);
    EXPECT_TRUE(ShownAsItIs(shown[0]));
    EXPECT_EQ(BashWords(sb, shown[0]), c.words);
  }
}

// history -j: one document, the runs newest first, each with its time in
// UTC and its command line as history shows it; the count options as for
// the lines. On a terminal every character beyond ASCII is a \u escape.
TEST(HistoryJson, OneDocumentOfTheRunsNewestFirst) {
  Sandbox sb;
  ExpectRun(sb.Run({"history", "-j"}), "{\"runs\":[]}\n", "", 0);
  const std::time_t start = std::time(nullptr);
  Prepare(sb, {"add", "-r", "a"});
  Prepare(sb, {"add", "-r", "caf\xc3\xa9 \x9b"});
  Prepare(sb, {"tree", "1"});
  const std::time_t end = std::time(nullptr);

  struct Case {
    std::string name;
    std::vector<std::string> args;
    RunOptions opts;
    std::string want;  // each time as T
  };
  const std::vector<Case> cases = {
      {"all",
       {"history", "-j"},
       {},
       "{\"runs\":[\n"
       "{\"time\":\"T\",\"command\":\"arbo add -r $'caf\xc3\xa9 \\\\x9b'\"},\n"
       "{\"time\":\"T\",\"command\":\"arbo add -r a\"}\n"
       "]}\n"},
      {"count",
       {"history", "-j", "-n", "1"},
       {},
       "{\"runs\":[\n"
       "{\"time\":\"T\",\"command\":\"arbo add -r $'caf\xc3\xa9 \\\\x9b'\"}\n"
       "]}\n"},
      {"terminal",
       {"history", "--json", "--all"},
       OnTerminal(),
       "{\"runs\":[\n"
       "{\"time\":\"T\",\"command\":\"arbo add -r $'caf\\u00e9 \\\\x9b'\"},\n"
       "{\"time\":\"T\",\"command\":\"arbo add -r a\"}\n"
       "]}\n"},
  };
  const std::regex time(R"re("time":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")re");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = sb.Run(c.args, c.opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::regex_replace(r.out, time, "\"time\":\"T\""), c.want);
    // Every time is the run's, in UTC.
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), time), none; m != none; ++m) {
      std::tm tm{};
      ASSERT_NE(strptime((*m)[1].str().c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr);
      const std::time_t t = timegm(&tm);
      EXPECT_GE(t, start);
      EXPECT_LE(t, end);
    }
    EXPECT_TRUE(nlohmann::json::accept(r.out));
  }
  ExpectRun(sb.Run({"history", "-j", "-n", "0"}), "", "Count must be a positive integer\n", 1);
}

}  // namespace
}  // namespace e2e
