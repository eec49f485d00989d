#include "cli/taskwarrior.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "alnumcmp/utf8.h"
#include "app/import_rows.h"
#include "base/try.h"
#include "multitree/civil_date.h"
#include "multitree/validate.h"

namespace cli {

namespace {

// Nesting deeper than this is not what `task export` writes.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxNameBytes = 100;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A cursor on the whole text; every step fails (false) on anything that is
// not JSON.
class Json {
 public:
  explicit Json(std::string_view s) : s_(s) {}

  void ws() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }
  bool at(char c) {
    ws();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool end() {
    ws();
    return i_ == s_.size();
  }

  bool text(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return wellFormed(out);
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!unit(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          alnumcmp::AppendRune(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Any value, skipped.
  bool skip(int depth = 0) {
    if (depth > kMaxDepth) return false;
    ws();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') {
      std::string ignored;
      return text(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      if (take(close)) return true;
      do {
        if (c == '{') {
          std::string key;
          if (!text(key) || !take(':')) return false;
        }
        if (!skip(depth + 1)) return false;
      } while (take(','));
      return take(close);
    }
    // A number, true, false or null.
    const size_t from = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                              s_[i_] == '+' || s_[i_] == '.')) {
      ++i_;
    }
    const std::string_view word = s_.substr(from, i_ - from);
    if (word == "true" || word == "false" || word == "null") return true;
    double ignored = 0;
    const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), ignored);
    return !word.empty() && ec == std::errc() && p == word.data() + word.size();
  }

  // Whether the value that follows holds something: a non-empty text or
  // array, or any other value; skipped.
  bool present(bool& has) {
    ws();
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '"') {
      std::string t;
      if (!text(t)) return false;
      has = !t.empty();
      return true;
    }
    if (s_[i_] == '[') {
      const size_t from = i_;
      ++i_;
      has = !at(']');
      i_ = from;
      return skip();
    }
    if (s_.substr(i_).starts_with("null")) {
      i_ += 4;
      has = false;
      return true;
    }
    has = true;
    return skip();
  }

 private:
  static bool wellFormed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      const alnumcmp::Rune r = alnumcmp::DecodeRune(s.substr(i));
      if (!r.valid) return false;
      i += r.len;
    }
    return true;
  }
  bool unit(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      const int h = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// A time as `task export` writes it, "20270105T000000Z" (UTC); the ISO form
// with hyphens and colons too.
std::optional<int64_t> parseTime(std::string_view t) {
  std::string digits;
  for (char c : t) {
    if (c != '-' && c != ':') digits += c;
  }
  if (digits.size() != 16 || digits[8] != 'T' || digits[15] != 'Z') return std::nullopt;
  int v[6] = {};
  const int at[6] = {0, 4, 6, 9, 11, 13}, len[6] = {4, 2, 2, 2, 2, 2};
  for (int k = 0; k < 6; ++k) {
    const char* b = digits.data() + at[k];
    const auto [p, ec] = std::from_chars(b, b + len[k], v[k]);
    if (ec != std::errc() || p != b + len[k]) return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = v[0] - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60) {
    return std::nullopt;
  }
  return static_cast<int64_t>(timegm(&tm));
}

// The local date of a time, as a date name.
std::optional<std::string> localDay(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  const int year = tm.tm_year + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  return multitree::DateName({year, tm.tm_mon + 1, tm.tm_mday});
}

// The fields `task export` writes that have a place in arbo or none worth
// a word (identifiers, times of its own bookkeeping).
const std::set<std::string_view>& quietFields() {
  static const std::set<std::string_view> fields = {
      "id",        "uuid",   "description", "status",  "project",  "entry", "end",
      "scheduled", "due",    "modified",    "urgency", "wait",     "until", "mask",
      "imask",     "parent", "rtype",       "start",   "template", "last"};
  return fields;
}

bool readTask(Json& j, TaskwarriorTask& t) {
  if (!j.take('{')) return false;
  bool hasUuid = false, hasDescription = false;
  if (!j.take('}')) {
    do {
      std::string key;
      if (!j.text(key) || !j.take(':')) return false;
      std::string value;
      auto textField = [&](std::string& into) { return j.text(into); };
      auto timeField = [&](std::optional<int64_t>& into) {
        if (!j.text(value)) return false;
        into = parseTime(value);
        return into.has_value();
      };
      bool ok = true;
      if (key == "uuid") {
        ok = textField(t.uuid);
        hasUuid = true;
      } else if (key == "description") {
        ok = textField(t.description);
        hasDescription = true;
      } else if (key == "status") {
        ok = textField(t.status);
      } else if (key == "project") {
        ok = textField(t.project);
      } else if (key == "entry") {
        ok = timeField(t.entry);
      } else if (key == "end") {
        ok = timeField(t.end);
      } else if (key == "scheduled") {
        ok = timeField(t.scheduled);
      } else if (key == "due") {
        ok = timeField(t.due);
      } else if (key == "tags") {
        ok = j.present(t.tags);
      } else if (key == "annotations") {
        ok = j.present(t.annotations);
      } else if (key == "priority") {
        ok = j.present(t.priority);
      } else if (key == "depends") {
        ok = j.present(t.depends);
      } else if (key == "recur") {
        ok = j.present(t.recur);
      } else if (quietFields().contains(key)) {
        ok = j.skip();
      } else {
        // A field of the user's own (a UDA), or one of a later version.
        bool has = false;
        ok = j.present(has);
        if (has) t.uda.push_back(key);
      }
      if (!ok) return false;
    } while (j.take(','));
    if (!j.take('}')) return false;
  }
  return hasUuid && hasDescription;
}

// The name of a task: its description, cut to 100 bytes at a character
// boundary when longer.
std::string cutName(std::string_view text, bool& cut) {
  cut = text.size() > kMaxNameBytes;
  if (!cut) return std::string(text);
  size_t end = 0;
  while (end < text.size()) {
    const alnumcmp::Rune r = alnumcmp::DecodeRune(text.substr(end));
    if (end + r.len > kMaxNameBytes) break;
    end += r.len;
  }
  return std::string(text.substr(0, end));
}

std::string tasks(int64_t n) { return n == 1 ? "1 task" : fmt::format("{} tasks", n); }

// One kind of what has no place in arbo: how many tasks had it, the first.
struct Kind {
  int64_t count = 0;
  std::string first;
  void Saw(const std::string& name) {
    if (count++ == 0) first = name;
  }
};

}  // namespace

bool LooksLikeTaskwarrior(std::string_view head) {
  size_t i = 0;
  while (i < head.size() && isSpace(head[i])) ++i;
  if (i >= head.size() || head[i] != '[') return false;
  ++i;
  while (i < head.size() && isSpace(head[i])) ++i;
  return i < head.size() && head[i] == '{';
}

std::optional<std::vector<TaskwarriorTask>> ReadTaskwarrior(std::string_view text) {
  Json j(text);
  std::vector<TaskwarriorTask> out;
  if (!j.take('[')) return std::nullopt;
  do {
    TaskwarriorTask t;
    if (!readTask(j, t)) return std::nullopt;
    out.push_back(std::move(t));
  } while (j.take(','));
  if (!j.take(']') || !j.end()) return std::nullopt;
  return out;
}

TaskwarriorReport StoreTaskwarrior(app::App& a, const std::vector<TaskwarriorTask>& all,
                                   const std::optional<std::string>& under) {
  TaskwarriorReport report;
  app::ImportRows rows(a);
  int64_t imported = 0, completed = 0, planned = 0, deleted = 0, templates = 0, refused = 0;
  Kind cut, tags, annotations, priority, depends, recur, uda;
  std::set<std::string> udaNames;
  std::string firstRefused;
  // The project nodes by their path ("Home", "Home.Move"), found or made.
  std::map<std::string, int64_t> projects;
  std::optional<app::Selector> parent;

  auto run = [&]() -> app::Status {
    if (under) {
      ARBO_TRY_ASSIGN(app::Selector p, a.DaySelector(*under));
      parent = std::move(p);
    }
    // The top-level tasks, by name, that a project may be.
    ARBO_TRY_ASSIGN(auto roots, a.GetRoots());
    std::map<std::string, int64_t> topLevel;
    for (const auto& r : roots) {
      if (!r->IsDateNode()) topLevel.emplace(std::string(r->Name.view()), r->ID);
    }
    // The node of a project path, made when missing, inside the open
    // transaction.
    auto project = [&](const std::string& path) -> app::Result<int64_t> {
      int64_t at = 0;
      std::string sofar;
      size_t from = 0;
      while (from <= path.size()) {
        size_t dot = path.find('.', from);
        if (dot == std::string::npos) dot = path.size();
        bool ignored = false;
        const std::string part = cutName(std::string_view(path).substr(from, dot - from), ignored);
        from = dot + 1;
        if (part.empty()) continue;
        sofar += sofar.empty() ? part : "." + part;
        if (auto known = projects.find(sofar); known != projects.end()) {
          at = known->second;
          continue;
        }
        int64_t id = 0;
        if (at == 0) {
          if (auto top = topLevel.find(part); top != topLevel.end()) id = top->second;
        } else {
          ARBO_TRY_ASSIGN(auto graph, a.GetGraph(at));
          if (graph) {
            for (const multitree::Node* c : graph->Children()) {
              if (c->Name.view() == part) {
                id = c->ID;
                break;
              }
            }
          }
        }
        if (id == 0) {
          ARBO_TRY(rows.Reaching(at));
          app::Result<multitree::NodeRef> made = at == 0 ? a.AddRoot(part) : a.AddChild(part, at);
          if (!made) return std::unexpected(made.error());
          id = (*made)->ID;
          rows.Made(id, at);
          if (at == 0) topLevel.emplace(part, id);
        }
        projects.emplace(sofar, id);
        at = id;
      }
      return at;
    };

    for (const TaskwarriorTask& t : all) {
      if (t.status == "deleted") {
        ++deleted;
        continue;
      }
      if (t.status == "recurring") {
        ++templates;
        continue;
      }
      bool wasCut = false;
      const std::string name = cutName(t.description, wasCut);
      if (!multitree::ValidateNodeName(name)) {
        if (refused++ == 0) firstRefused = t.uuid;
        continue;
      }
      ARBO_TRY(rows.Step([&]() -> app::Status {
        int64_t placed = 0;
        if (!t.project.empty()) {
          ARBO_TRY_ASSIGN(placed, project(t.project));
        }
        multitree::NodeRecord r;
        r.Name = name;
        r.Created = t.entry.value_or(static_cast<int64_t>(std::time(nullptr)));
        if (t.status == "completed") {
          r.Completed = t.end.value_or(r.Created);
        }
        ARBO_TRY(a.PutRows(std::span(&r, 1), {}));
        rows.Made(r.ID);
        if (placed != 0) {
          ARBO_TRY(rows.Link(placed, r.ID));
        } else if (parent) {
          ARBO_TRY(rows.Link(*parent, r.ID));
        }
        const std::optional<int64_t> when = t.scheduled ? t.scheduled : t.due;
        if (when) {
          if (auto day = localDay(*when)) {
            ARBO_TRY(rows.Link(*day, r.ID));
            ++planned;
          }
        }
        return {};
      }));
      ++imported;
      completed += t.status == "completed" ? 1 : 0;
      if (wasCut) cut.Saw(name);
      if (t.tags) tags.Saw(name);
      if (t.annotations) annotations.Saw(name);
      if (t.priority) priority.Saw(name);
      if (t.depends) depends.Saw(name);
      if (t.recur) recur.Saw(name);
      if (!t.uda.empty()) {
        uda.Saw(name);
        udaNames.insert(t.uda.begin(), t.uda.end());
      }
    }
    return rows.Commit();
  };
  if (auto stored = run(); !stored) {
    report.failure = rows.TakeBack(stored.error().Message());
    return report;
  }

  report.lines.push_back(fmt::format("Imported {} from Taskwarrior ({} completed, {} planned)",
                                     tasks(imported), completed, planned));
  if (deleted + templates > 0) {
    report.lines.push_back(
        fmt::format("Skipped {} deleted and {} of recurring tasks", tasks(deleted),
                    templates == 1 ? "1 template" : fmt::format("{} templates", templates)));
  }
  if (refused > 0) {
    report.lines.push_back(
        fmt::format("Skipped {} whose description arbo cannot take as a name, the first {}",
                    tasks(refused), firstRefused));
  }
  auto note = [&](const Kind& k, std::string_view what) {
    if (k.count == 0) return;
    report.lines.push_back(
        fmt::format("{} of {} left out, the first \"{}\"", what, tasks(k.count), k.first));
  };
  if (cut.count > 0) {
    report.lines.push_back(fmt::format("Cut the descriptions of {} to 100 bytes, the first \"{}\"",
                                       tasks(cut.count), cut.first));
  }
  note(tags, "Tags");
  note(annotations, "Annotations");
  note(priority, "Priorities");
  note(depends, "Dependencies");
  note(recur, "Recurrences");
  if (uda.count > 0) {
    std::string names;
    for (const std::string& n : udaNames) names += (names.empty() ? "" : ", ") + n;
    note(uda, fmt::format("Fields of your own ({})", names));
  }
  return report;
}

}  // namespace cli
