// The planning commands beyond the fourteen: agenda shows what is left to
// do, past days first; carry brings the open tasks of past days to a day.
#include <cstdint>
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

void spillIfFull(PieceWriter& writer, std::string& out) {
  if (out.size() >= kChunkBytes) writer.Spill(out);
}

// What a past day's heading says after the day's line: how long ago it was.
std::string ago(int64_t offset) {
  if (offset == -1) return ", yesterday";
  if (offset < -1) return fmt::format(", {} days ago", -offset);
  return "";
}

// The agenda's lines: each day's line as lsd prints it, then its tasks'
// lines as ls prints them.
Step<> writeAgenda(const std::vector<app::AgendaDay>& agenda) {
  const multitree::DrawContext& ctx = drawContext();
  PieceWriter writer;
  std::string out;
  for (const app::AgendaDay& d : agenda) {
    out += d.day->String(ctx);
    out += ago(d.offset);
    out += '\n';
    for (const Node* t : d.tasks) {
      out += t->String(ctx);
      out += '\n';
      spillIfFull(writer, out);
    }
  }
  writer.Write(out);
  return writer.State();
}

// The one line of an agenda with nothing open.
std::string nothingOpen(int64_t days) {
  if (days == 0) return "Nothing open on past days or today\n";
  if (days == 1) return "Nothing open on past days, today or tomorrow\n";
  return fmt::format("Nothing open on past days, today or the next {} days\n", days);
}

Step<> writeAgendaJson(const std::vector<app::AgendaDay>& agenda) {
  const bool ascii = drawContext().escape;
  PieceWriter writer;
  std::string out = "{\"today\":\"" + drawContext().today + "\",\"tasks\":[";
  bool first = true;
  for (const app::AgendaDay& d : agenda) {
    for (const Node* t : d.tasks) {
      spillIfFull(writer, out);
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
  writer.Write(out);
  return writer.State();
}

}  // namespace

int actionAgenda(const std::string& days, bool json) {
  const auto n = app::ParseInteger(days);
  if (!n || *n < 0 || *n > kMaxAgendaDays) {
    return failf("Days must be a whole number from 0 to {}", kMaxAgendaDays);
  }
  auto a = openApp();
  if (!a) return a.error();
  auto agenda = (*a)->Agenda(drawContext().today, *n);
  if (!agenda) return failOn(agenda.error());
  Step<> written;
  if (json) {
    written = writeAgendaJson(*agenda);
  } else if (agenda->empty()) {
    written = writeOut(nothingOpen(*n));
  } else {
    written = writeAgenda(*agenda);
  }
  if (!written) return written.error();
  (*a)->Close();
  return kExitSuccess;
}

int actionCarry(const std::string& to, const std::vector<std::string>& days) {
  auto a = openApp();
  if (!a) return a.error();
  auto carried = (*a)->Carry(drawContext().today, to, days);
  if (!carried) {
    return failOn(carried.error(), fmt::format("Couldn't carry: {}", carried.error().Message()));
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
  if (auto written = writeOut(out); !written) return written.error();
  for (const std::string& f : failures) errf("{}", f);
  (*a)->Close();
  return failures.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace cli
