/*
 * Draws random command lines and SQL statements and hands them out one at a time as steps, running
 * none of them. Parse turns rows of the two tables into a view, and Next picks a step from that
 * view, so each call needs a view read after the step before it. Next chooses between a repair,
 * damage, a command that loads many graphs and an ordinary command. The helpers draw from one
 * shared random engine, so an added or reordered draw changes the rest of a session for the same
 * seed.
 */
#include "session.h"

#include <ctime>
#include <map>
#include <sstream>
#include <utility>

namespace difftest {

namespace {

// The text as a single-quoted shell word.
std::string quoted(const std::string& text) {
  // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote added
  // and the word opened again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline yields no field after a final separator. Without this line "5|3|", a link whose last
  // end is NULL, would give two fields, and Parse would drop the row and its identifier.
  if (!line.empty() && line.back() == sep) parts.emplace_back();
  return parts;
}

// Accepts an optional minus and at least one digit. Parse relies on it to keep ends such as 2.5, x
// or an empty field away from stoll.
bool isInteger(const std::string& text) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Tests the shape alone, four, two and two digits with hyphens between them, so 2026-13-40 passes
// too.
bool isDateName(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Near-equal names test order and matching: "Zeta" beside "zeta", "task 9" beside "task 10".
// Others carry characters with a meaning elsewhere: an escape sequence, a tab, the separator that
// Parse splits on, and words that look like options.
const std::vector<std::string> kNames = {
    "milk",  "Task 2", "task 10",   "task 9",   "a  b", "x",         "Zeta",
    "zeta",  "ßtraße", "10 apples", "9 apples", "é",    "e\xcc\x81", "red \x1b[31mtext",
    " lead", "trail ", "a|b",       "-r",       "--",   "tab\there"};
const std::vector<std::string> kAliases = {"al", "bo", "x1", "7x", "today"};
// "STRASSE" matches "ßtraße" only if ß folds to ss: the name becomes "sstrasse", which holds
// "strasse". The third word is half of a two-byte UTF-8 character, the fourth a combining accent
// with no letter before it.
const std::vector<std::string> kFindWords = {"STRASSE", "E", "\xc3", "\xcc\x81", "A B"};

std::vector<int64_t> childrenOf(const FileView& view, int64_t parent) {
  std::vector<int64_t> out;
  for (auto [o, d] : view.links) {
    if (o == parent) out.push_back(d);
  }
  return out;
}

}  // namespace

std::string Step::Describe() const {
  if (damage) return "sqlite3 \"$DB\" " + quoted(sql);
  std::string line;
  // With '%s' the shell's printf copies the outline unchanged, percent signs and backslashes
  // included, and adds no line feed to one that lacks it.
  if (!input.empty()) line = "printf '%s' " + quoted(input) + " | ";
  line += "arbo";
  for (const std::string& a : args) line += " " + quoted(a);
  return line;
}

FileView FileView::Parse(bool exists, const std::string& nodes, const std::string& links) {
  FileView v;
  v.exists = exists;
  std::istringstream n(nodes);
  for (std::string line; std::getline(n, line);) {
    auto f = split(line, '|');
    if (f.size() < 3 || !isInteger(f[0])) continue;
    const int64_t id = std::stoll(f[0]);
    v.nodes.push_back(id);
    // An empty file leaves this at 0, so the first identifier counted as yet unused is 1.
    v.maxNode = std::max(v.maxNode, id);
    if (isDateName(f[1])) v.dates.push_back(id);
    // A name with '|' shifts the alias; aliases come from a pool without it.
    const std::string& alias = f[f.size() - 3];
    // Counting from the end allows for the two columns after the alias: in 7|a|b|al|0|0 the name
    // takes two fields, and f[3] is still "al".
    if (!alias.empty()) v.aliases.push_back(alias);
  }
  std::istringstream l(links);
  for (std::string line; std::getline(l, line);) {
    auto f = split(line, '|');
    if (f.size() != 3 || !isInteger(f[0])) continue;
    // Kept before the ends are looked at, so that rows with a text or NULL end, which are missing
    // from links, can still be deleted by repair and damage.
    v.linkIDs.push_back(std::stoll(f[0]));
    if (isInteger(f[1]) && isInteger(f[2]))
      v.links.emplace_back(std::stoll(f[1]), std::stoll(f[2]));
  }
  return v;
}

bool Generator::chance(double p) { return std::bernoulli_distribution(p)(rng_); }

// n must be at least 1: for 0 the upper bound wraps to the largest size_t, and pick would index
// outside its vector. Callers therefore test for emptiness before they pick.
size_t Generator::below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

std::string Generator::date(int64_t now) {
  // Today, a day near it, or one far off; now and then one that is no date.
  if (chance(0.05)) return "2026-02-30";
  time_t t = static_cast<time_t>(now);
  // The cast comes before the subtraction because below is unsigned: a draw of 0 has to give -2
  // days, not a huge number. The range is two days back to two days ahead.
  if (!chance(0.5)) t += static_cast<time_t>((static_cast<int64_t>(below(5)) - 2) * 86400);
  // Replaces whatever day was chosen above with 1970-01-08, the far-off one.
  if (chance(0.1)) t = 86400 * 7;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string Generator::node(const FileView& view) {
  if (!view.nodes.empty() && chance(0.85)) return std::to_string(pick(view.nodes));
  // Identifiers that no node has yet, and ones that none can have.
  switch (below(4)) {
    case 0:
      // With a highest identifier of 4 this gives 5, 6 or 7, so it may name the very next node or
      // skip past it.
      return std::to_string(view.maxNode + 1 + static_cast<int64_t>(below(3)));
    case 1:
      return "0";
    case 2:
      return "-1";
    default:
      return "1x";
  }
}

std::string Generator::selector(const FileView& view, int64_t now) {
  // Of twenty draws, thirteen give an identifier, three a date, two an alias, one an empty
  // selector and one a text with a space.
  const size_t r = below(20);
  if (r < 13) return node(view);
  if (r < 16) return date(now);
  // The test for emptiness stands first, so the file's aliases are picked from only when there are
  // some. The fixed pool may name an alias that is not stored.
  if (r < 18) return view.aliases.empty() || chance(0.3) ? pick(kAliases) : pick(view.aliases);
  return r == 18 ? "" : "no such";
}

std::string Generator::name() {
  const size_t r = below(30);
  if (r < 18) return pick(kNames);
  if (r < 24) return "n" + std::to_string(below(40));
  if (r == 24) return "";
  if (r == 25) return std::string(101, 'l');
  if (r == 26) return std::string(100, 'k');
  if (r == 27) return "2026-03-04";
  // Reached by draws 28 and 29: it looks like a date, but has month 13 and day 40.
  return "2026-13-40";
}

std::vector<std::string> Generator::nameParts() {
  std::vector<std::string> parts{name()};
  while (chance(0.2)) parts.push_back(name());
  return parts;
}

std::string Generator::outline() {
  std::string text;
  // May be 0, which leaves the outline empty; Describe then shows the import without a pipe.
  const size_t trees = below(4);
  for (size_t t = 0; t < trees; ++t) {
    size_t depth = 0;
    const size_t lines = 1 + below(chance(0.1) ? 40 : 6);
    for (size_t i = 0; i < lines; ++i) {
      // A line goes at most one level below the line before it, or back up to any level: after
      // depth 1 the draw is 0, 1 or 2. The next line turns 0 into 1, so each tree keeps a single
      // root.
      if (i > 0) depth = std::min(depth + 1, below(depth + 2));
      if (i > 0 && depth == 0) depth = 1;
      std::string indent;
      // The unit is drawn anew for each level, so a single line may mix tabs and pairs of spaces.
      for (size_t d = 0; d < depth; ++d) indent += chance(0.8) ? "\t" : "  ";
      if (chance(0.05)) text += chance(0.5) ? "\n" : " \t\n";
      std::string n = chance(0.97) ? name() : "2026-01-01";
      // An empty name would leave only indentation, and the lines below it would lose their
      // parent. Blank lines are added on purpose above, where they stand for no node.
      if (n.empty()) n = "blank";
      if (n.find('\t') != std::string::npos) n = "tab";
      text += indent + n + (chance(0.05) ? "\r\n" : "\n");
    }
  }
  // Takes off the last line feed, so the input ends in the middle of a line; after "\r\n" a lone
  // carriage return stays behind.
  if (!text.empty() && chance(0.1)) text.pop_back();
  return text;
}

Step Generator::command(const FileView& view, int64_t now) {
  Step s;
  // An alias for the step's own arguments: what the lambdas and cases below add lands directly in
  // the returned step.
  auto& a = s.args;
  auto sel = [&] { return selector(view, now); };
  auto sels = [&] {
    std::vector<std::string> out{sel()};
    while (chance(0.25)) out.push_back(sel());
    return out;
  };
  auto append = [&](const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
  };
  // The number of labels is the weight: add has six of forty, or 15 percent. The last three
  // numbers go to default, which splits them in eight, so find comes up in fewer than one step in
  // a hundred.
  switch (below(40)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      a = {"add"};
      if (chance(0.3)) {
        a.push_back("-r");
      } else if (chance(0.6)) {
        a.push_back("-p");
        a.push_back(sel());
      }
      if (chance(0.97)) append(nameParts());
      break;
    case 6:
    case 7:
      a = {"alias", chance(0.9) ? node(view) : "one", pick(kAliases)};
      if (chance(0.05)) a.pop_back();
      break;
    case 8:
      a = {"unalias", node(view)};
      break;
    case 9:
    case 10:
      a = {"tree"};
      if (chance(0.8)) a.push_back(sel());
      break;
    case 11:
    case 12:
    case 13:
      a = {"check"};
      append(sels());
      break;
    case 14:
    case 15:
      a = {"uncheck"};
      append(sels());
      break;
    case 16:
    case 17:
    case 18:
    case 19:
      a = {"link", sel()};
      append(sels());
      break;
    case 20:
    case 21:
      if (!view.links.empty() && chance(0.7)) {
        auto [o, d] = pick(view.links);
        a = {"unlink", std::to_string(o), std::to_string(d)};
      } else {
        a = {"unlink", sel(), sel()};
      }
      break;
    case 22:
    case 23:
      a = {chance(0.5) ? "list" : "ls"};
      if (chance(0.5)) a.push_back(sel());
      break;
    case 24:
      a = {chance(0.5) ? "list-dates" : "lsd"};
      break;
    case 25:
    case 26:
      a = {"rename", sel()};
      append(nameParts());
      break;
    case 27:
    case 28:
    case 29:
      a = {chance(0.5) ? "remove" : "rm"};
      if (chance(0.4)) a.push_back("-r");
      if (chance(0.5)) a.push_back("-v");
      append(sels());
      break;
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
      a = {"import"};
      if (chance(0.4)) {
        a.push_back("-r");
      } else if (chance(0.5)) {
        a.push_back("-p");
        a.push_back(sel());
      }
      if (chance(0.03)) a.push_back("no-such-file");
      // Set even when a file name was added above, so such a run has an outline waiting on
      // standard input too.
      s.input = outline();
      break;
    case 35:
    case 36:
      a = {"stat", sel()};
      break;
    default:
      switch (below(8)) {
        case 0:
          break;  // today's tree
        case 1:
          a = {"--help"};
          break;
        case 2:
          a = {"--version"};
          break;
        case 3:
          a = {"frob"};
          break;
        case 4:
          // The two options exclude each other, so this is a usage error whatever the selector is.
          a = {"add", "-r", "-p", sel(), "x"};
          break;
        case 5:
          a = {"find"};
          if (chance(0.3)) a.push_back("-o");
          if (chance(0.3)) a.push_back("-j");
          // Words that fold onto the names, or would match inside them.
          a.push_back(chance(0.2) ? pick(kFindWords) : chance(0.8) ? pick(kNames) : name());
          break;
        case 6:
          a = {"export"};
          if (chance(0.3)) a.push_back(sel());
          break;
        default:
          a = {"stat"};
          break;
      }
  }
  return s;
}

Step Generator::batchView(const FileView& view, int64_t now) {
  Step s;
  // Three of the six draws go to lsd, the other commands get one each.
  switch (below(6)) {
    case 0:
    case 4:
    case 5:
      s.args = {"lsd"};
      break;
    case 1:
      s.args = {"ls"};
      break;
    case 2:
      s.args = {"find", chance(0.5) ? "n" : pick(kNames)};
      break;
    default:
      s.args = {"export"};
      if (chance(0.2)) s.args.push_back(selector(view, now));
  }
  return s;
}

std::string Generator::laterDamage(const FileView& view) {
  auto link = [](int64_t o, int64_t d) {
    return "INSERT OR IGNORE INTO links (origin_id, dest_id) VALUES (" + std::to_string(o) + ", " +
           std::to_string(d) + ")";
  };
  // A day after the first in storage order (the order lsd lists them),
  // best one whose graph does not hold the first day: lsd then writes the
  // days before it.
  std::map<int64_t, int64_t> group;  // node -> a node of its graph
  // Follows a node to the representative of its graph. A node in no link is absent from the map
  // and stands for itself; contains is asked first because operator[] would insert it with 0.
  auto find = [&](int64_t n) {
    while (group.contains(n) && group[n] != n) n = group[n];
    return n;
  };
  for (auto [o, d] : view.links) {
    const int64_t a = find(o), b = find(d);
    // Joins both graphs under a, ignoring direction. Links 1-2 and 3-2 first put 2 under 1, then 1
    // under 3, so all three answer 3.
    group[a] = a;
    group[b] = a;
  }
  std::vector<int64_t> later, apart;
  // Starts at 1 to leave out the first day; with no days at all the loop does not run, and
  // dates[0] is not read.
  for (size_t i = 1; i < view.dates.size(); ++i) {
    later.push_back(view.dates[i]);
    if (find(view.dates[i]) != find(view.dates[0])) apart.push_back(view.dates[i]);
  }
  if (!apart.empty()) later = apart;
  if (!later.empty() && chance(0.8)) {
    const int64_t day = pick(later);
    const std::vector<int64_t> kids = childrenOf(view, day);
    if (!kids.empty()) {
      const int64_t child = pick(kids);
      const std::vector<int64_t> grandchildren = childrenOf(view, child);
      if (!grandchildren.empty()) {
        const int64_t g = pick(grandchildren);
        // A diamond from the day, or a cycle below it.
        return chance(0.5) ? link(day, g) : link(g, child);
      }
      if (kids.size() >= 2) {
        const int64_t other = pick(kids);
        if (other != child) return link(child, other);  // a diamond of siblings
      }
      return link(child, child);  // a cycle of one, the day still a root
    }
  }
  // Two children of one parent, the one linked under the other.
  std::vector<int64_t> parents;
  // A parent is entered once for each of its links, so one with many children is picked more
  // often.
  for (auto [o, d] : view.links) {
    if (childrenOf(view, o).size() >= 2) parents.push_back(o);
  }
  if (parents.empty()) return "";
  const std::vector<int64_t> kids = childrenOf(view, pick(parents));
  const int64_t a = pick(kids), b = pick(kids);
  // The same child may be drawn twice; the empty result then sends damage on to its own choices.
  return a == b ? "" : link(a, b);
}

Step Generator::damage(const FileView& view) {
  Step s;
  s.damage = true;
  if (chance(0.6)) {
    s.sql = laterDamage(view);
    if (!s.sql.empty()) return s;
  }
  auto id = [&] { return std::to_string(pick(view.nodes)); };
  // Takes the ends as SQL text rather than numbers, so that 'x', 2.5 and NULL fit as well.
  auto insert = [&](const std::string& o, const std::string& d) {
    s.sql = "INSERT OR IGNORE INTO links (origin_id, dest_id) VALUES (" + o + ", " + d + ")";
  };
  // A node yet to be stored: one of the next identifiers.
  auto future = [&] { return std::to_string(view.maxNode + 1 + static_cast<int64_t>(below(6))); };
  // Rows that a later node brings alive come most often: they are what
  // only a session can find.
  switch (below(12)) {
    case 9:
    case 10:
    case 11:
      // With a highest identifier of 4, a row such as (2, 6) names nothing stored until a node
      // takes 6.
      insert(chance(0.5) ? id() : future(), future());
      break;
    case 0:
      if (chance(0.5)) {
        insert(id(), future());
      } else {
        insert(future(), id());
      }
      break;
    case 1: {
      std::string n = id();
      insert(n, n);
      break;
    }
    case 2:
      if (!view.links.empty()) {
        auto [o, d] = pick(view.links);
        insert(std::to_string(d), std::to_string(o));
      } else {
        insert(id(), id());
      }
      break;
    case 3: {
      // Two paths: a node linked once more under an ancestor.
      if (!view.links.empty()) {
        auto [o, d] = pick(view.links);
        // Given o to d and d to d2, linking o to d2 makes a second path to d2. If d has no
        // children, a random node is linked under o instead.
        for (auto [o2, d2] : view.links) {
          if (o2 == d) {
            insert(std::to_string(o), std::to_string(d2));
            return s;
          }
        }
        insert(std::to_string(o), id());
      } else {
        insert(id(), id());
      }
      break;
    }
    case 4:
      insert(id(), view.dates.empty() ? id() : std::to_string(pick(view.dates)));
      break;
    case 5:
      insert(chance(0.5) ? "'x'" : "2.5", id());
      break;
    case 6:
      insert(id(), chance(0.5) ? "'y'" : "NULL");
      break;
    case 7:
      insert(id(), id());
      break;
    default:
      if (view.linkIDs.empty()) {
        insert(id(), future());
      } else {
        s.sql = "DELETE FROM links WHERE link_id = " + std::to_string(pick(view.linkIDs));
      }
  }
  return s;
}

Step Generator::repair(const FileView& view) {
  Step s;
  s.damage = true;
  // The newest row is most often the one written by other means.
  const int64_t link = chance(0.7) ? view.linkIDs.back() : pick(view.linkIDs);
  s.sql = "DELETE FROM links WHERE link_id = " + std::to_string(link);
  return s;
}

Step Generator::Next(const FileView& view, int64_t now, bool brokenRule) {
  // Reads and clears the flag together, so only the step right after damage can become a batch
  // view. A repair does not set it again.
  const bool after = std::exchange(damaged_, false);
  if (damage_ && brokenRule && !view.linkIDs.empty() && chance(0.5)) return repair(view);
  // Both tests guard damage, which picks from the stored nodes without checking.
  if (damage_ && view.exists && !view.nodes.empty() && chance(0.12)) {
    damaged_ = true;
    return damage(view);
  }
  if (after && chance(0.7)) return batchView(view, now);
  // Days of their own, so that damage has later days to go to.
  if (damage_ && view.dates.size() < 4 && chance(0.1)) {
    Step s;
    s.args = {"add", "-p", date(now), pick(kNames)};
    return s;
  }
  return command(view, now);
}

}  // namespace difftest
