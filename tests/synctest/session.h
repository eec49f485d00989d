// Random command sessions of one device for the convergence test: every
// writing command (add under a task, a day or at the top, rename, alias,
// unalias, check, uncheck, link, unlink, rm, rm -r, import of outlines and
// of JSON exports, move, carry) and undo, on the device's graph as it
// stands. Aliases come from a small pool so that devices clash over them;
// links are drawn freely so that devices make cycles and diamonds between
// them; names carry bytes an encoding may trip on (quotes, tabs, line
// breaks, bars, non-ASCII and invalid UTF-8, the longest length).
//
// Every name the generator makes is new (the device's letter and a
// counter begin it), so that a name identifies a node across devices: a
// task that comes out twice is a duplicate, not a coincidence.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace synctest {

// A device's graph as graph.db holds it, read after every step.
struct View {
  struct Node {
    int64_t id = 0;
    std::string name;
    std::string alias;  // empty: none
    bool completed = false;
    bool date = false;
  };
  std::vector<Node> nodes;
  std::vector<std::pair<int64_t, int64_t>> links;  // origin, destination
};

// One run of the program on a device: its arguments and standard input.
struct Command {
  std::vector<std::string> args;
  std::string input;
};

class Generator {
 public:
  // letter names the device in the names it makes; today is the device's
  // date (its clock may differ from the others').
  Generator(uint64_t seed, char letter) : rng_(seed), letter_(letter) {}

  // The next command of a session on the view, at the device's date today.
  Command Next(const View& view, const std::string& today);

  // A few top-level tasks with children: what a device that joins late
  // has of its own, and what a small graph grows back from.
  Command Seed();

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string name();
  std::string alias();
  std::string day(const std::string& today);
  // A selector of a node: mostly its identifier, sometimes its alias or,
  // where days may stand, a date.
  std::string node(const View& view, bool days = false);
  std::vector<std::string> nodes(const View& view, size_t most);
  std::string outline();
  std::string json();

  std::mt19937_64 rng_;
  char letter_;
  int64_t counter_ = 0;
  int undos_ = 0;                     // undos still to come right after the last one
  std::string today_ = "2031-01-10";  // the date of the command being made
};

}  // namespace synctest
