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
#include "cli/utils.h"
#include "multitree/color.h"
#include "multitree/error.h"
#include "multitree/node.h"

namespace cli {

namespace {

using multitree::Attr;

// NODE_ID of alias and unalias, which must be an integer; zero and negative
// values pass, for the application layer to refuse.
int64_t nodeID(const std::string& selector) {
  auto id = app::ParseInteger(selector);
  if (!id) dief("Selector must be an integer");
  return *id;
}

// The node just created, which the storage must hand back.
const multitree::Node& created(const multitree::NodeRef& node) {
  if (!node) multitree::Fatal("created node was not found");
  return *node;
}

}  // namespace

void actionAdd(const std::vector<std::string>& nameParts, const std::string& predecessor,
               bool makeRoot, const std::string& today) {
  auto a = openApp();
  const std::string name = JoinWords(nameParts);
  if (makeRoot) {
    auto node = a->AddRoot(name);
    if (!node) dief("Couldn't create node: {}\n", node.error().Message());
    writeOut(
        multitree::ColoredLine(drawContext(), Attr::Cyan, fmt::format("({})", created(*node).ID)));
  } else {
    auto node = a->AddChild(name, predecessor, {.last = true});
    if (!node) dief("Couldn't create node: {}\n", node.error().Message());
    const multitree::Node& child = created(*node);
    if (child.Parents().empty()) multitree::Fatal("created node has no parent");
    const multitree::Node& parent = *child.Parents().front();
    // Today's date node, however it was named, marks the new node yellow.
    const Attr colour = parent.Name == today ? Attr::Yellow : Attr::Cyan;
    writeOut(fmt::format("({}) -> {}\n", parent.ID,
                         multitree::Colored(drawContext(), colour, fmt::format("({})", child.ID))));
  }
  a->Close();
}

void actionRename(const std::string& selector, const std::vector<std::string>& nameParts) {
  auto a = openApp();
  if (auto renamed = a->RenameNode(selector, JoinWords(nameParts)); !renamed) {
    dief("Couldn't rename node: {}", renamed.error().Message());
  }
  a->Close();
}

void actionAlias(const std::string& selector, const std::string& alias) {
  auto a = openApp();
  if (auto set = a->SetAlias(nodeID(selector), alias); !set) {
    dief("Couldn't set alias: {}", set.error().Message());
  }
  a->Close();
}

void actionUnalias(const std::string& selector) {
  auto a = openApp();
  if (auto unset = a->SetAlias(nodeID(selector), ""); !unset) {
    dief("Couldn't unset alias: {}", unset.error().Message());
  }
  a->Close();
}

void actionLink(const std::string& origin, const std::vector<std::string>& targets) {
  auto a = openApp();
  // Each link is stored on its own: a refused target does not stop the rest.
  for (const std::string& target : targets) {
    if (auto link = a->LinkNodes(origin, target, {.last = &target == &targets.back()}); !link) {
      errf("Couldn't create link ({}) -> ({}): {}\n", origin, target, link.error().Message());
    }
  }
  a->Close();
}

void actionUnlink(const std::string& origin, const std::string& target) {
  auto a = openApp();
  if (auto unlinked = a->UnlinkNodes(origin, target, {.last = true}); !unlinked) {
    dief("Couldn't unlink nodes: {}\n", unlinked.error().Message());
  }
  a->Close();
}

void actionCheck(const std::vector<std::string>& selectors) {
  auto a = openApp();
  if (auto checked = a->CheckNodes(selectors, true); !checked) {
    dief("Couldn't check node: {}", checked.error().Message());
  }
  a->Close();
}

void actionUncheck(const std::vector<std::string>& selectors) {
  auto a = openApp();
  if (auto unchecked = a->CheckNodes(selectors, false); !unchecked) {
    dief("Couldn't uncheck node: {}", unchecked.error().Message());
  }
  a->Close();
}

}  // namespace cli
