// The graph operations: each resolves its selectors, applies the rules the
// storage does not apply itself, calls the storage and gives the failures it
// recognises their class. Every other failure passes up unchanged.
#include <algorithm>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/resolve.h"
#include "base/try.h"
#include "multitree/validate.h"

namespace app {

namespace {

Status validateName(const std::string& name) {
  if (auto valid = multitree::ValidateNodeName(name); !valid) {
    return Fail(ErrInvalidName, valid.error().msg);
  }
  return {};
}

// A creation under a parent: a failing foreign key means the parent is gone.
template <typename T>
Result<T> createdUnderParent(db::Result<T> created) {
  if (!created && created.error().IsForeignKeyViolation()) {
    return Fail(ErrNotFound, kParentMissing);
  }
  return created;
}

// The roots whose names are (or are not) date names, in storage order.
Result<std::vector<NodeRef>> rootsWhere(db::Database& database, bool dates) {
  ARBO_TRY_ASSIGN(auto roots, database.GetRoots());
  std::erase_if(roots,
                [dates](const NodeRef& n) { return multitree::IsDateName(n->Name) != dates; });
  return roots;
}

}  // namespace

// The new node is loaded back in the transaction that created it, so that a
// failure to load it leaves nothing stored.
Result<NodeRef> App::AddRoot(const std::string& name) {
  ARBO_TRY(validateName(name));
  return Database->AddNode(name, db::Parent());
}

Result<NodeRef> App::AddChild(const std::string& name, const Selector& predecessor,
                              const ReadOptions& options) {
  ARBO_TRY(validateName(name));
  ARBO_TRY_ASSIGN(const Named parent, Resolve(*this, predecessor));
  // Identifier 0 is a day without a date node, created with the child, or an
  // alias that no node bears.
  if (parent.id == 0 && !parent.day) return Fail(ErrNotFound, kParentMissing);
  return createdUnderParent(Database->AddNode(name, parent.AsParent(), options));
}

Status App::validateTree(const Node& tree) {
  for (const Node* n : tree.All()) {
    ARBO_TRY(validateName(n->Name));
  }
  return {};
}

Status App::InOneTransaction(const std::function<void()>& body) {
  ARBO_TRY(Database->BeginTransaction());
  body();
  return Database->EndTransaction();
}

Status App::BeginTransaction(bool yieldFirst) {
  return Database->BeginTransaction({.yieldFirst = yieldFirst});
}

Status App::BeginTransaction(const TxOptions& options) {
  return Database->BeginTransaction(options);
}

Status App::EndTransaction() { return Database->EndTransaction(); }

bool App::TransactionLost() const { return Database->TransactionLost(); }

Result<NodeRef> App::AddRootTreeGraph(const Node& tree) {
  ARBO_TRY(validateTree(tree));
  return Database->AddTree(tree, db::Parent());
}

Result<NodeRef> App::AddChildTreeGraph(const Node& tree, const Selector& predecessor,
                                       const ReadOptions& options) {
  ARBO_TRY(validateTree(tree));
  ARBO_TRY_ASSIGN(const Named parent, Resolve(*this, predecessor));
  if (parent.id == 0 && !parent.day) return Fail(ErrNotFound, kParentMissing);
  return createdUnderParent(Database->AddTree(tree, parent.AsParent(), options));
}

Result<std::unique_ptr<TreePieces>> App::RootTreeInPieces(const Node& tree) {
  ARBO_TRY(validateTree(tree));
  return std::make_unique<db::TreePieces>(tree, 0, std::nullopt);
}

Result<std::unique_ptr<TreePieces>> App::ChildTreeInPieces(const Node& tree,
                                                           const Selector& predecessor) {
  ARBO_TRY(validateTree(tree));
  ARBO_TRY_ASSIGN(const Named parent, Resolve(*this, predecessor));
  if (parent.id >= 1) return std::make_unique<db::TreePieces>(tree, parent.id, std::nullopt);
  if (parent.day) return std::make_unique<db::TreePieces>(tree, 0, *parent.day);
  return Fail(ErrNotFound, kParentMissing);
}

Status App::StoreTreePiece(TreePieces& tree, size_t maxNodes) {
  return createdUnderParent(Database->StoreTreePiece(tree, maxNodes));
}

Status App::TakeBackTree(TreePieces& tree) { return Database->TakeBackTree(tree); }

Result<int64_t> App::AddRootTree(const Node& tree) {
  ARBO_TRY_ASSIGN(const NodeRef root, AddRootTreeGraph(tree));
  return root ? root->ID : 0;
}

Result<int64_t> App::AddChildTree(const Node& tree, const Selector& predecessor) {
  ARBO_TRY_ASSIGN(const NodeRef root, AddChildTreeGraph(tree, predecessor));
  return root ? root->ID : 0;
}

Status App::RenameNode(const Selector& sel, const std::string& name) {
  if (multitree::IsDateName(name)) return Fail(ErrForbidden, kDateNodeRenamed);
  ARBO_TRY_ASSIGN(const Named named, Resolve(*this, sel));
  if (named.id == 0) return Fail(ErrNotFound, kNodeMissing);
  ARBO_TRY(validateName(name));
  ARBO_TRY_ASSIGN(const NodeRef node, Database->GetNode(named.id));
  if (!node) return Fail(ErrNotFound, kNodeMissing);
  if (multitree::IsDateName(node->Name)) return Fail(ErrForbidden, kDateNodeRenamed);
  return Database->UpdateNode(node->ID, {.name = name, .alias = std::nullopt});
}

Result<NodeRef> App::GetGraph(const Selector& sel, const ReadOptions& options,
                              std::vector<Node*>* met) {
  ARBO_TRY_ASSIGN(const Named named, Resolve(*this, sel));
  if (named.id >= 1) return Database->GetGraph(named.id, options, met);
  // A day without a date node shows as an empty, unstored date node.
  if (named.day) {
    NodeRef day = multitree::NewNode(0, *named.day);
    if (met != nullptr) *met = {day.get()};
    return day;
  }
  return Fail(ErrNotFound, kNodeMissing);
}

Result<std::optional<Link>> App::LinkNodes(const Selector& origin, const Selector& dest,
                                           const ReadOptions& options) {
  ARBO_TRY_ASSIGN(const Named from, Resolve(*this, origin));
  ARBO_TRY_ASSIGN(const Named to, Resolve(*this, dest));
  // Only a date name that names no node yet creates its date node here; an
  // unknown alias reaches the storage as 0 and is refused there.
  // The new link is read back in the transaction that created it.
  return Database->AddLink(from.AsParent(), to.id, options);
}

Status App::UnlinkNodes(const Selector& origin, const Selector& dest, const ReadOptions& options) {
  ARBO_TRY_ASSIGN(const Named from, Resolve(*this, origin));
  ARBO_TRY_ASSIGN(const Named to, Resolve(*this, dest));
  if (from.id == 0 || to.id == 0) return Fail(ErrNotFound, kLinkMissing);
  return Database->RemoveLink(from.id, to.id, options);
}

Status App::SetAlias(int64_t id, const std::string& alias) {
  // The empty text removes the alias.
  if (!alias.empty()) {
    if (auto valid = multitree::ValidateAlias(alias); !valid) {
      return Fail(ErrInvalidName, valid.error().msg);
    }
  }
  auto set = Database->UpdateNode(id, {.name = std::nullopt, .alias = alias});
  if (!set && set.error().IsUniqueViolation()) {
    return Fail(ErrForbidden, kAliasTaken);
  }
  return set;
}

Result<std::vector<NodeRef>> App::RemoveNode(const Selector& sel) {
  ARBO_TRY_ASSIGN(Removal removal, RemoveNodeShowing(sel));
  return std::move(removal.orphans);
}

Result<Removal> App::RemoveNodeShowing(const Selector& sel, const ReadOptions& options) {
  ARBO_TRY_ASSIGN(const Named named, Resolve(*this, sel));
  if (named.id == 0) return Fail(ErrNotFound, kNodeMissing);
  return Database->RemoveNode(named.id, false, options);
}

Result<std::vector<NodeRef>> App::RemoveNodeRecursive(const Selector& sel,
                                                      const ReadOptions& options) {
  ARBO_TRY_ASSIGN(const Named named, Resolve(*this, sel));
  if (named.id == 0) return Fail(ErrNotFound, kNodeMissing);
  ARBO_TRY_ASSIGN(Removal removal, Database->RemoveNode(named.id, true, options));
  return std::move(removal.removed);
}

Status App::checkNode(const Selector& sel, bool check, const ReadOptions& options) {
  ARBO_TRY_ASSIGN(const Named named, Resolve(*this, sel));
  // Identifier 0 goes to the storage too, which reports the missing node.
  return Database->SetChecked(named.id, check, options);
}

Status App::CheckNodes(const std::vector<std::string>& selectors, bool check) {
  for (size_t i = 0; i < selectors.size(); ++i) {
    const ReadOptions read{.last = i + 1 == selectors.size()};
    Status changed;
    ARBO_TRY(InOneTransaction([&] { changed = checkNode(selectors[i], check, read); }));
    ARBO_TRY(changed);
  }
  return {};
}

Status App::CheckNode(const Selector& sel, const ReadOptions& options) {
  return checkNode(sel, true, options);
}

Status App::UncheckNode(const Selector& sel, const ReadOptions& options) {
  return checkNode(sel, false, options);
}

Result<std::vector<NodeRef>> App::GetRoots() { return rootsWhere(*Database, false); }

Result<std::vector<NodeRef>> App::GetDateNodes() { return rootsWhere(*Database, true); }

}  // namespace app
