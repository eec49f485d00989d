// Random command sessions for the differential test: each step is either a
// run of the program (all fourteen commands, with valid and invalid
// arguments, outlines on standard input, help and command-line errors) or,
// when damage is on, a change made straight to the file with SQL that the
// program itself would never make: link rows with an end that names no
// stored node yet (a later node takes the identifier), self-links, cycles,
// diamonds, date nodes with parents, ends that are texts or NULL, and
// repairs that delete such rows again. Damage is often placed in the graph
// of a day other than the first, or between siblings, and a command that
// loads many graphs at once (lsd, ls, find, export) often follows it: what
// a command writes before it meets a graph that breaks the rules is then
// compared too.
//
// The generator only proposes steps; what the file holds, which it picks
// its selectors from, comes back to it after every step as a FileView.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace difftest {

struct Step {
  bool damage = false;            // an SQL change instead of a run
  std::vector<std::string> args;  // the run's arguments
  std::string input;              // its standard input
  std::string sql;                // the change

  // One line for the log of a session, which replays it in a shell.
  std::string Describe() const;
};

// What the file holds, read from both tables as "a|b|c" lines.
struct FileView {
  bool exists = false;
  std::vector<int64_t> nodes;  // identifiers
  std::vector<int64_t> dates;  // nodes named by a date
  std::vector<std::string> aliases;
  std::vector<std::pair<int64_t, int64_t>> links;  // integer ends only
  std::vector<int64_t> linkIDs;                    // every link row
  int64_t maxNode = 0;

  static FileView Parse(bool exists, const std::string& nodes, const std::string& links);
};

class Generator {
 public:
  Generator(uint64_t seed, bool damage) : rng_(seed), damage_(damage) {}

  // The next step; now is the fixed clock's time for it (seconds). After a
  // run that found a link breaking the rules, a repair comes more often,
  // so that a session goes on beyond that.
  Step Next(const FileView& view, int64_t now, bool brokenRule);

 private:
  bool chance(double p);
  size_t below(size_t n);
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

  Step command(const FileView& view, int64_t now);
  Step damage(const FileView& view);
  // A link that breaks the rules in the graph of a day after the first, or
  // between two children of one parent; empty when the file has neither.
  std::string laterDamage(const FileView& view);
  Step batchView(const FileView& view, int64_t now);
  Step repair(const FileView& view);
  std::string selector(const FileView& view, int64_t now);
  std::string node(const FileView& view);
  std::string date(int64_t now);
  std::string name();
  std::vector<std::string> nameParts();
  std::string outline();

  std::mt19937_64 rng_;
  bool damage_;
  bool damaged_ = false;  // the last step changed the file with SQL
};

}  // namespace difftest
