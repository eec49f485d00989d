// Fuzzes selector resolution on a database with date nodes and tricky
// aliases. Each input line is a selector; the first line is also set as an
// alias of node 1 for the run (and removed at the end, so every run starts
// from the same database). Every text and integer selector must resolve to
// what a reference reading of the rules gives: a positive decimal integer
// is that identifier, a date names its date node (or none), an empty or
// over-long text is "invalid selector", anything else is looked up as an
// alias.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "fuzz_util.h"
#include "tmp_folder.h"

namespace {

struct World {
  fuzz::TmpFolder folder;
  std::unique_ptr<app::App> app;
  std::map<std::string, int64_t> aliases;  // alias -> node
  std::map<std::string, int64_t> dates;    // date name -> date node
};

World* world = nullptr;

int64_t mustAdd(const std::string& name, const app::Selector& parent) {
  auto n = std::holds_alternative<std::string>(parent) && std::get<std::string>(parent).empty()
               ? world->app->AddRoot(name)
               : world->app->AddChild(name, parent);
  fuzz::Check(n.has_value() && *n, "setting up the database", name);
  return (*n)->ID;
}

void mustAlias(int64_t id, const std::string& alias) {
  fuzz::Check(world->app->SetAlias(id, alias).has_value(), "setting up an alias", alias);
  world->aliases[alias] = id;
}

void setUp() {
  world = new World;
  std::atexit([] { delete world; });
  fuzz::Check(!world->folder.path().empty(), "a temporary folder");
  ::setenv("XDG_CONFIG_HOME", world->folder.path().c_str(), 1);
  auto opened = app::App::New();
  fuzz::Check(opened.has_value(), "opening the database", opened ? "" : opened.error().Message());
  world->app = std::move(*opened);

  fuzz::Check(mustAdd("first", std::string()) == 1, "node 1 is the first node");
  const int64_t a = mustAdd("task a", std::string("2024-02-29"));
  const int64_t b = mustAdd("task b", std::string("2000-01-01"));
  for (const auto& n : {a, b}) {
    auto g = world->app->GetGraph(n);
    fuzz::Check(g && *g && (*g)->Parents().size() == 1, "a task under its date node");
    world->dates[(*g)->Parents()[0]->Name] = (*g)->Parents()[0]->ID;
  }
  // Aliases that look like identifiers or dates but are none, and others.
  const std::vector<std::string> tricky = {"0",
                                           "-5",
                                           "+0",
                                           " 42",
                                           "42 ",
                                           "9223372036854775808",
                                           "-9223372036854775809",
                                           "2021-02-30",
                                           "2023-02-29",
                                           "1900-02-29",
                                           "Home",
                                           std::string(100, 'x'),
                                           "\xff\xfe",
                                           std::string("nul\0byte", 8),
                                           "0x1F",
                                           "1e3"};
  int64_t holder = mustAdd("holder", std::string());
  for (const auto& alias : tricky) {
    const int64_t id = mustAdd("for " + std::to_string(holder), std::to_string(holder));
    mustAlias(id, alias);
  }
}

// What the rules say a text selector resolves to: an identifier, or the
// failure's message.
std::pair<int64_t, std::string> expectedText(const std::string& text) {
  if (auto v = fuzz::ParseInt64Ref(text); v && *v >= 1) return {*v, ""};
  if (fuzz::IsDateNameRef(text)) {
    auto it = world->dates.find(text);
    return {it == world->dates.end() ? 0 : it->second, ""};
  }
  if (text.empty() || text.size() > 100) return {0, "invalid selector"};
  auto it = world->aliases.find(text);
  return {it == world->aliases.end() ? 0 : it->second, ""};
}

void checkResolves(const app::Selector& sel, std::pair<int64_t, std::string> want,
                   const std::string& shown) {
  auto got = world->app->selectorToID(sel);
  if (!want.second.empty()) {
    fuzz::Check(!got.has_value(), "the selector is refused", shown);
    fuzz::Check(got.error().Message() == want.second, "the refusal's message", shown);
    return;
  }
  fuzz::Check(got.has_value(), "the selector resolves", shown);
  fuzz::Check(*got == want.first, "the selector names the right node",
              shown + " -> " + std::to_string(*got) + ", want " + std::to_string(want.first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (world == nullptr) setUp();
  std::vector<std::string> lines;
  for (std::string_view l : fuzz::Lines(fuzz::AsText(data, size))) lines.emplace_back(l);
  if (lines.size() > 64) lines.resize(64);

  // The first line becomes node 1's alias unless another node bears it.
  bool aliased = false;
  if (!lines.empty() && !lines[0].empty()) {
    auto set = world->app->SetAlias(1, lines[0]);
    auto owner = world->aliases.find(lines[0]);
    if (lines[0].size() > 100) {
      fuzz::Check(!set.has_value() && set.error().Message() == "invalid alias (alias too long)",
                  "an alias longer than a selector is refused", lines[0]);
    } else if (owner != world->aliases.end()) {
      fuzz::Check(!set.has_value() && set.error().Message() == "alias already exists",
                  "an alias borne by another node is refused", lines[0]);
    } else {
      fuzz::Check(set.has_value(), "a new alias is stored", set ? lines[0] : set.error().Message());
      world->aliases[lines[0]] = 1;
      aliased = true;
    }
  }

  for (const std::string& text : lines) {
    checkResolves(app::Selector(text), expectedText(text), text);
    if (auto v = fuzz::ParseInt64Ref(text)) {
      checkResolves(app::Selector(*v),
                    *v >= 1 ? std::pair<int64_t, std::string>{*v, ""}
                            : std::pair<int64_t, std::string>{0, "invalid selector"},
                    "integer " + text);
    }
  }

  if (aliased) {
    fuzz::Check(world->app->SetAlias(1, "").has_value(), "removing the alias again");
    world->aliases.erase(lines[0]);
  }
  return 0;
}
