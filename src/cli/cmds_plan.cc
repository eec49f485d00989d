// The planning commands beyond the fourteen: agenda shows what is left to
// do, past days first; carry brings the open tasks of past days to a day.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/integer.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/exit_status.h"
#include "cli/export_json.h"
#include "cli/utils.h"
#include "multitree/display.h"
#include "multitree/node.h"

namespace cli {

namespace {

using multitree::Node;

// The most days ahead that agenda looks, as far as +Nd reaches.
constexpr int64_t kMaxAgendaDays = app::kMaxDayCount;

// Written out once this much has gathered, so that a long agenda is not
// held whole.
constexpr size_t kChunkBytes = 64 * 1024;

void spillIfFull(std::string& out) {
  if (out.size() < kChunkBytes) return;
  writeOut(out);
  out.clear();
}

// What a past day's heading says after the day's line: how long ago it was.
std::string ago(int64_t offset) {
  if (offset == -1) return ", yesterday";
  if (offset < -1) return fmt::format(", {} days ago", -offset);
  return "";
}

// The agenda's lines: each day's line as lsd prints it, then its tasks'
// lines as ls prints them.
void writeAgenda(const std::vector<app::AgendaDay>& agenda) {
  const multitree::DrawContext& ctx = drawContext();
  std::string out;
  for (const app::AgendaDay& d : agenda) {
    out += d.day->String(ctx);
    out += ago(d.offset);
    out += '\n';
    for (const Node* t : d.tasks) {
      out += t->String(ctx);
      out += '\n';
      spillIfFull(out);
    }
  }
  writeOut(out);
}

// The one line of an agenda with nothing open.
std::string nothingOpen(int64_t days) {
  if (days == 0) return "Nothing open on past days or today\n";
  if (days == 1) return "Nothing open on past days, today or tomorrow\n";
  return fmt::format("Nothing open on past days, today or the next {} days\n", days);
}

void writeAgendaJson(const std::vector<app::AgendaDay>& agenda) {
  const bool ascii = drawContext().escape;
  std::string out = "{\"today\":\"" + drawContext().today + "\",\"tasks\":[";
  bool first = true;
  for (const app::AgendaDay& d : agenda) {
    for (const Node* t : d.tasks) {
      spillIfFull(out);
      out += first ? "\n" : ",\n";
      first = false;
      out += fmt::format("{{\"day\":\"{}\",\"day_id\":{},\"days_from_today\":{},\"id\":{},",
                         d.day->Name.view(), d.day->ID, d.offset, t->ID);
      AppendJsonText(out, "name", t->Name, ascii);
      if (t->Alias.empty()) {
        out += ",\"alias\":null";
      } else {
        out += ',';
        AppendJsonText(out, "alias", t->Alias, ascii);
      }
      out += ",\"created\":";
      AppendJsonTime(out, t->Created);
      out += fmt::format(",\"status\":\"{}\"}}", multitree::String(t->Status()));
    }
  }
  out += first ? "]}\n" : "\n]}\n";
  writeOut(out);
}

}  // namespace

void actionAgenda(const std::string& days, bool json) {
  const auto n = app::ParseInteger(days);
  if (!n || *n < 0 || *n > kMaxAgendaDays) {
    dief("Days must be a whole number from 0 to {}", kMaxAgendaDays);
  }
  auto a = openApp();
  auto agenda = a->Agenda(drawContext().today, *n);
  if (!agenda) dieOn(agenda.error());
  if (json) {
    writeAgendaJson(*agenda);
  } else if (agenda->empty()) {
    writeOut(nothingOpen(*n));
  } else {
    writeAgenda(*agenda);
  }
  a->Close();
}

void actionCarry(const std::string& to, const std::vector<std::string>& days) {
  auto a = openApp();
  auto carried = a->Carry(drawContext().today, to, days);
  if (!carried) {
    dieOn(carried.error(), fmt::format("Couldn't carry: {}", carried.error().Message()));
  }
  std::string out;
  std::vector<std::string> failures;
  size_t count = 0;
  for (const app::Carried& c : carried->tasks) {
    if (c.refusal.empty()) {
      out += fmt::format("{} from {}\n", c.task->String(drawContext()), c.from->Name.view());
      ++count;
    } else {
      failures.push_back(fmt::format("Couldn't carry {} ({}) from {}: {}",
                                     multitree::EscapeControls(c.task->Name), c.task->ID,
                                     c.from->Name.view(), c.refusal));
    }
  }
  out += fmt::format("Carried {} {} to {}\n", count, count == 1 ? "task" : "tasks", carried->to);
  writeOut(out);
  for (const std::string& f : failures) errf("{}", f);
  a->Close();
  if (!failures.empty()) std::exit(1);
}

}  // namespace cli
