// The adding and editing commands: add, rename, alias, unalias, link,
// unlink, check and uncheck. Each changes the graph one node or one link at
// a time through the application layer; only add prints on success.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/integer.h"
#include "cli/action.h"
#include "cli/cmds.h"
#include "cli/exit_status.h"
#include "cli/utils.h"
#include "multitree/color.h"
#include "multitree/error.h"
#include "multitree/node.h"

namespace cli {

namespace {

using multitree::Attr;

// NODE_ID of alias and unalias, which must be an integer; zero and negative
// values pass, for the application layer to refuse.
Step<int64_t> nodeID(const std::string& selector) {
  auto id = app::ParseInteger(selector);
  if (!id) return std::unexpected(fail("Selector must be an integer"));
  return *id;
}

// The node just created, which the storage must hand back.
const multitree::Node& created(const multitree::NodeRef& node) {
  if (!node) multitree::Fatal("created node was not found");
  return *node;
}

}  // namespace

int actionAdd(const std::vector<std::string>& nameParts, const std::string& predecessor,
              bool makeRoot, const std::string& today) {
  auto a = openApp();
  if (!a) return a.error();
  const std::string name = JoinWords(nameParts);
  Step<> written;
  if (makeRoot) {
    auto node = (*a)->AddRoot(name);
    if (!node) return failf("Couldn't create node: {}\n", node.error().Message());
    written = writeOut(
        multitree::ColoredLine(drawContext(), Attr::Cyan, fmt::format("({})", created(*node).ID)));
  } else {
    auto node = (*a)->AddChild(name, predecessor, {.last = true});
    if (!node) return failf("Couldn't create node: {}\n", node.error().Message());
    const multitree::Node& child = created(*node);
    if (child.Parents().empty()) multitree::Fatal("created node has no parent");
    const multitree::Node& parent = *child.Parents().front();
    // Today's date node, however it was named, marks the new node yellow.
    const Attr colour = parent.Name == today ? Attr::Yellow : Attr::Cyan;
    written = writeOut(
        fmt::format("({}) -> {}\n", parent.ID,
                    multitree::Colored(drawContext(), colour, fmt::format("({})", child.ID))));
  }
  if (!written) return written.error();
  (*a)->Close();
  return kExitSuccess;
}

int actionRename(const std::string& selector, const std::vector<std::string>& nameParts) {
  auto a = openApp();
  if (!a) return a.error();
  if (auto renamed = (*a)->RenameNode(selector, JoinWords(nameParts)); !renamed) {
    return failf("Couldn't rename node: {}", renamed.error().Message());
  }
  (*a)->Close();
  return kExitSuccess;
}

int actionAlias(const std::string& selector, const std::string& alias) {
  auto a = openApp();
  if (!a) return a.error();
  auto id = nodeID(selector);
  if (!id) return id.error();
  if (auto set = (*a)->SetAlias(*id, alias); !set) {
    return failf("Couldn't set alias: {}", set.error().Message());
  }
  (*a)->Close();
  return kExitSuccess;
}

int actionUnalias(const std::string& selector) {
  auto a = openApp();
  if (!a) return a.error();
  auto id = nodeID(selector);
  if (!id) return id.error();
  if (auto unset = (*a)->SetAlias(*id, ""); !unset) {
    return failf("Couldn't unset alias: {}", unset.error().Message());
  }
  (*a)->Close();
  return kExitSuccess;
}

int actionLink(const std::string& origin, const std::vector<std::string>& targets) {
  auto a = openApp();
  if (!a) return a.error();
  // Each link is stored on its own: a refused target does not stop the rest.
  (*a)->LinkEach(origin, targets, [&](size_t i, const app::Error& e) {
    errf("Couldn't create link ({}) -> ({}): {}\n", origin, targets[i], e.Message());
  });
  (*a)->Close();
  return kExitSuccess;
}

int actionUnlink(const std::string& origin, const std::string& target) {
  auto a = openApp();
  if (!a) return a.error();
  if (auto unlinked = (*a)->UnlinkNodes(origin, target, {.last = true}); !unlinked) {
    return failf("Couldn't unlink nodes: {}\n", unlinked.error().Message());
  }
  (*a)->Close();
  return kExitSuccess;
}

int actionCheck(const std::vector<std::string>& selectors) {
  auto a = openApp();
  if (!a) return a.error();
  if (auto checked = (*a)->CheckNodes(selectors, true); !checked) {
    return failf("Couldn't check node: {}", checked.error().Message());
  }
  (*a)->Close();
  return kExitSuccess;
}

int actionUncheck(const std::vector<std::string>& selectors) {
  auto a = openApp();
  if (!a) return a.error();
  if (auto unchecked = (*a)->CheckNodes(selectors, false); !unchecked) {
    return failf("Couldn't uncheck node: {}", unchecked.error().Message());
  }
  (*a)->Close();
  return kExitSuccess;
}

}  // namespace cli
