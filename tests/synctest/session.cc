#include "session.h"

#include <ctime>
#include <set>

namespace synctest {

namespace {

// The date name of the day `offset` days from the date name `from`.
std::string DayFrom(const std::string& from, int offset) {
  std::tm tm{};
  tm.tm_year = std::stoi(from.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(from.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(from.substr(8, 2)) + offset;
  tm.tm_hour = 12;
  const std::time_t t = timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &out);
  return buf;
}

// What follows a name's counter now and then: bytes that an encoding of
// operations must carry unchanged.
const char* const kDecorations[] = {
    " buy milk",         " caf\xc3\xa9 \xe2\x98\x95",
    " \"quoted\" 'too'", " back\\slash",
    " a|b;c,d",          "\ttabbed",
    " two\nlines",       " \xff\xfe invalid",
    " {\"j\":1}",        "  spaced  ",
};

}  // namespace

std::string Generator::name() {
  std::string n = std::string(1, letter_) + std::to_string(++counter_);
  if (chance(0.25)) n += kDecorations[below(std::size(kDecorations))];
  if (chance(0.03)) n.resize(100, 'x');  // the longest name
  return n;
}

std::string Generator::alias() { return "al" + std::to_string(below(6)); }

std::string Generator::day(const std::string& today) {
  return DayFrom(today, static_cast<int>(below(7)) - 3);
}

std::string Generator::node(const View& view, bool days) {
  if (view.nodes.empty() || (days && chance(0.15))) return day(today_);
  const View::Node& n = view.nodes[below(view.nodes.size())];
  if (!n.alias.empty() && chance(0.3)) return n.alias;
  return std::to_string(n.id);
}

std::vector<std::string> Generator::nodes(const View& view, size_t most) {
  std::vector<std::string> out;
  const size_t n = 1 + below(most);
  for (size_t i = 0; i < n; ++i) out.push_back(node(view));
  return out;
}

std::string Generator::outline() {
  std::string text;
  const size_t lines = 1 + below(6);
  size_t depth = 0;
  for (size_t i = 0; i < lines; ++i) {
    std::string n = name();
    for (char& c : n) {
      if (c == '\t' || c == '\n') c = ' ';  // an outline line holds neither
    }
    // The first line is a root; later ones go deeper by one at most.
    depth = i == 0 ? 0 : below(depth + 2);
    text += std::string(depth, '\t') + n + "\n";
  }
  return text;
}

std::string Generator::json() {
  // Nodes with their own creation and completion times, an alias from the
  // pool now and then, and a chain of links.
  auto quoted = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') {
        q += '\\';
        q += c;
      } else if (c == '\n') {
        q += "\\n";
      } else if (c == '\t') {
        q += "\\t";
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        q += '?';  // JSON text is UTF-8
      } else {
        q += c;
      }
    }
    return q + "\"";
  };
  const size_t count = 1 + below(4);
  std::string text = "{\"format\":\"arbo\",\"version\":1,\"nodes\":[\n";
  for (size_t i = 0; i < count; ++i) {
    const int hour = static_cast<int>(below(24));
    text += "{\"id\":" + std::to_string(i + 1) + ",\"name\":" + quoted(name()) +
            ",\"alias\":" + (chance(0.3) ? quoted(alias()) : std::string("null")) +
            ",\"created\":\"2030-12-" + std::to_string(10 + below(20)) + "T" +
            (hour < 10 ? "0" : "") + std::to_string(hour) +
            ":00:00Z\",\"completed\":" + (chance(0.4) ? "\"2031-01-01T08:00:00Z\"" : "null") + "}" +
            (i + 1 < count ? ",\n" : "\n");
  }
  text += "],\n\"links\":[\n";
  for (size_t i = 1; i < count; ++i) {
    text += "{\"origin\":" + std::to_string(i) + ",\"destination\":" + std::to_string(i + 1) + "}" +
            (i + 1 < count ? ",\n" : "\n");
  }
  return text + "]}\n";
}

Command Generator::Seed() { return {{"import", "-r"}, outline()}; }

Command Generator::Next(const View& view, const std::string& today) {
  today_ = today;
  if (undos_ > 0) {
    --undos_;
    return {{"undo"}, ""};
  }
  if (view.nodes.size() < 4) return Seed();
  if (view.nodes.size() > 120) {
    // Back to a smaller graph: a top-level task with what hangs from it alone.
    std::set<int64_t> children;
    for (const auto& [o, d] : view.links) children.insert(d);
    for (const View::Node& n : view.nodes) {
      if (!children.contains(n.id) && !n.date && chance(0.5)) {
        return {{"rm", "-r", std::to_string(n.id)}, ""};
      }
    }
  }
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // A link drawn from one that exists now and then, so that unlink finds it.
  auto existingLink = [&]() -> std::vector<std::string> {
    if (view.links.empty() || chance(0.1)) return {node(view, true), node(view)};
    const auto& [o, d] = view.links[below(view.links.size())];
    return {std::to_string(o), std::to_string(d)};
  };
  switch (below(30)) {
    case 0:
    case 1:
    case 2:
      return {{"add", "-p", node(view, true), name()}, ""};
    case 3:
      return {{"add", "-r", name()}, ""};
    case 4:
      return {{"add", name()}, ""};
    case 5:
    case 6:
      return {{"rename", node(view), name()}, ""};
    case 7:
    case 8:
      return {{"alias", node(view), alias()}, ""};
    case 9:
      return {{"unalias", node(view)}, ""};
    case 10:
    case 11:
      return {with({"check"}, nodes(view, 3)), ""};
    case 12:
      return {with({"uncheck"}, nodes(view, 2)), ""};
    case 13:
    case 14:
    case 15:
      return {with({"link", node(view, true)}, nodes(view, 3)), ""};
    case 16:
    case 17:
      return {with({"unlink"}, existingLink()), ""};
    case 18:
      return {with({"rm"}, nodes(view, 2)), ""};
    case 19:
      return {{"rm", "-r", node(view)}, ""};
    case 20:
      return {{"import", "-p", node(view, true)}, outline()};
    case 21:
      return chance(0.5) ? Command{{"import", "-r"}, outline()} : Command{{"import", "-r"}, json()};
    case 22:
    case 23:
      return {with({"move", node(view, true)}, nodes(view, 3)), ""};
    case 24:
      if (chance(0.5)) return {{"carry"}, ""};
      return {{"carry", "-t", day(today_), day(today_)}, ""};
    default:
      // Now and then undo after undo, back through older changes.
      if (chance(0.25)) undos_ = 1 + below(3);
      return {{"undo"}, ""};
  }
}

}  // namespace synctest
