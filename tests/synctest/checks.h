// What the convergence test checks on one device's files, read straight
// from them with SQLite: the graph as the generator sees it, both files
// whole, the multitree rules, and the graph told by names (which the
// generator keeps unique) so that it compares across devices without the
// engine's own view of it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "harness.h"
#include "session.h"

namespace synctest {

// The graph of the sandbox's graph.db; empty when there is no file yet.
View Read(const e2e::Sandbox& box);

// What is broken on the device, or "" when nothing is: SQLite's integrity
// check of graph.db and history.db, a link to no stored node, a cycle, two
// paths between two nodes, a date node with a parent, two date nodes of
// one day.
std::string Broken(const e2e::Sandbox& box);

// The graph told by names: every node as its name, alias, creation time
// and completion time with the names of its parents, sorted, and after it
// the names that more than one node bears. Equal on converged devices.
std::string Named(const e2e::Sandbox& box);

// The graph by global identifiers, as the engine's map in history.db gives
// them (a day by its date); tasks not yet known by one are left out, with
// their links. Empty before the device joined.
struct Global {
  std::map<std::string, std::string> nodes;             // global id -> name
  std::set<std::pair<std::string, std::string>> links;  // origin, destination
};
Global ReadGlobal(const e2e::Sandbox& box);

// The operations the engine holds refused ("REPLICA SEQ", with
// " unreported" where the engine keeps that the line was not printed yet),
// as its last merge left them; empty before the device joined.
std::set<std::string> RefusedOps(const e2e::Sandbox& box);

// The first line in which two texts differ, as "line N: <a> | <b>".
std::string FirstDifference(const std::string& a, const std::string& b);

}  // namespace synctest
