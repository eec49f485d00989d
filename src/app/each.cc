// The use-cases that change several items one after the other: link, move
// and remove. Each item runs in the transaction of its own operation; the
// read hint of the last item is chosen here, for every caller.
#include <string>
#include <vector>

#include "app/app.h"

namespace app {

namespace {

// The read hint of item i of n: the last item's load is the last one.
ReadOptions readFor(size_t i, size_t n) { return {.last = i + 1 == n}; }

}  // namespace

void App::LinkEach(const Selector& origin, const std::vector<std::string>& targets,
                   const FailedItem& failed) {
  for (size_t i = 0; i < targets.size(); ++i) {
    if (auto link = LinkNodes(origin, targets[i], readFor(i, targets.size())); !link) {
      failed(i, link.error());
    }
  }
}

void App::MoveEach(const Selector& origin, const std::vector<std::string>& targets,
                   const FailedItem& failed) {
  for (size_t i = 0; i < targets.size(); ++i) {
    if (auto moved = MoveNode(origin, targets[i], readFor(i, targets.size())); !moved) {
      failed(i, moved.error());
    }
  }
}

void App::RemoveEach(const std::vector<std::string>& selectors, bool withDescendants,
                     const RemovedItem& removed) {
  for (size_t i = 0; i < selectors.size(); ++i) {
    const ReadOptions read = readFor(i, selectors.size());
    Result<Removal> outcome;
    if (!withDescendants) {
      outcome = RemoveNodeShowing(selectors[i], read);
    } else if (auto nodes = RemoveNodeRecursive(selectors[i], read); nodes) {
      outcome->removed = std::move(*nodes);
    } else {
      outcome = std::unexpected(std::move(nodes).error());
    }
    removed(i, outcome);
  }
}

}  // namespace app
