// The graph operations: each resolves its selectors, applies the rules the
// storage does not apply itself, calls the storage and turns the failures it
// recognises into AppErrors. Every other failure passes up unchanged.
#include <algorithm>
#include <optional>
#include <string>

#include "app/app.h"
#include "multitree/validate.h"

namespace app {

namespace {

// SQLite's extended result codes of the two constraint failures recognised.
constexpr int kForeignKeyFailed = 787;
constexpr int kUniqueFailed = 2067;

std::unexpected<Error> fail(std::string msg, ErrCode code) {
  return std::unexpected(Error(AppError{std::move(msg), code}));
}

// The failure's message under a new class.
std::unexpected<Error> wrap(const Error& err, ErrCode code) { return fail(err.Message(), code); }

bool hasExtendedCode(const db::Error& err, int code) {
  return err.IsSqlite() && err.extended_code == code;
}

// The storage's result, its failure unchanged.
template <typename T>
Result<T> pass(db::Result<T> r) {
  if (!r) return std::unexpected(Error(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

Status validateName(const std::string& name) {
  if (auto valid = multitree::ValidateNodeName(name); !valid) {
    return fail(valid.error().msg, ErrInvalidName);
  }
  return {};
}

// What a selector names: the identifier (0 for no stored node) and, when it
// names a day (a date typed, or a day word, App::DaySelector), that day's
// date name. A day without a date node has identifier 0 and its date.
struct Named {
  int64_t id = 0;
  std::optional<std::string> day;
};

// What the selector names; a failure to resolve wrapped as
// ErrInvalidSelector.
Result<Named> resolve(App& app, const Selector& typed) {
  auto sel = app.DaySelector(typed);
  if (!sel) return wrap(sel.error(), ErrInvalidSelector);
  auto id = app.selectorToID(*sel);
  if (!id) return wrap(id.error(), ErrInvalidSelector);
  Named named{*id, std::nullopt};
  const std::string* text = std::get_if<std::string>(&*sel);
  if (text != nullptr && multitree::IsDateName(*text)) named.day = *text;
  return named;
}

// A creation under a parent: a failing foreign key means the parent is gone.
template <typename T>
Result<T> createdUnderParent(db::Result<T> created) {
  if (!created && hasExtendedCode(created.error(), kForeignKeyFailed)) {
    return fail("parent does not exist", ErrNotFound);
  }
  return pass(std::move(created));
}

// The roots whose names are (or are not) date names, in storage order.
Result<std::vector<NodeRef>> rootsWhere(db::Database& database, bool dates) {
  auto roots = database.GetRoots();
  if (!roots) return std::unexpected(Error(std::move(roots.error())));
  std::erase_if(*roots,
                [dates](const NodeRef& n) { return multitree::IsDateName(n->Name) != dates; });
  return std::move(*roots);
}

}  // namespace

// The new node is loaded back in the transaction that created it, so that a
// failure to load it leaves nothing stored.
Result<NodeRef> App::AddRoot(const std::string& name) {
  if (auto valid = validateName(name); !valid) return std::unexpected(valid.error());
  return pass(Database->CreateNodeAndLoad(name, 0));
}

Result<NodeRef> App::AddChild(const std::string& name, const Selector& predecessor) {
  if (auto valid = validateName(name); !valid) return std::unexpected(valid.error());
  auto parent = resolve(*this, predecessor);
  if (!parent) return std::unexpected(parent.error());
  // Identifier 0 is a day without a date node, created with the child, or an
  // alias that no node bears.
  if (parent->id == 0 && !parent->day) return fail("parent does not exist", ErrNotFound);
  return createdUnderParent(parent->id >= 1
                                ? Database->CreateNodeAndLoad(name, parent->id)
                                : Database->CreateChildOfDateNodeAndLoad(*parent->day, name));
}

Status App::validateTree(const Node& tree) {
  for (const Node* n : tree.All()) {
    if (auto valid = validateName(n->Name); !valid) return valid;
  }
  return {};
}

Status App::InOneTransaction(const std::function<void()>& body) {
  return pass(Database->InOneTransaction(body));
}

Status App::BeginTransaction(bool yieldFirst) {
  return pass(Database->BeginTransaction(yieldFirst));
}

Status App::EndTransaction() { return pass(Database->EndTransaction()); }

bool App::TransactionLost() const { return Database->TransactionLost(); }

Result<NodeRef> App::AddRootTreeGraph(const Node& tree) {
  if (auto valid = validateTree(tree); !valid) return std::unexpected(valid.error());
  return pass(Database->CreateTreeAndLoad(tree, 0));
}

Result<NodeRef> App::AddChildTreeGraph(const Node& tree, const Selector& predecessor) {
  if (auto valid = validateTree(tree); !valid) return std::unexpected(valid.error());
  auto parent = resolve(*this, predecessor);
  if (!parent) return std::unexpected(parent.error());
  if (parent->id >= 1) return createdUnderParent(Database->CreateTreeAndLoad(tree, parent->id));
  if (parent->day) {
    return createdUnderParent(Database->CreateTreeAsChildOfDateNodeAndLoad(*parent->day, tree));
  }
  return fail("parent does not exist", ErrNotFound);
}

Result<int64_t> App::AddRootTree(const Node& tree) {
  auto root = AddRootTreeGraph(tree);
  if (!root) return std::unexpected(root.error());
  return *root ? (*root)->ID : 0;
}

Result<int64_t> App::AddChildTree(const Node& tree, const Selector& predecessor) {
  auto root = AddChildTreeGraph(tree, predecessor);
  if (!root) return std::unexpected(root.error());
  return *root ? (*root)->ID : 0;
}

Status App::RenameNode(const Selector& sel, const std::string& name) {
  if (multitree::IsDateName(name)) return fail("date nodes cannot be renamed", ErrForbidden);
  auto named = resolve(*this, sel);
  if (!named) return std::unexpected(named.error());
  if (named->id == 0) return fail("node does not exist", ErrNotFound);
  if (auto valid = validateName(name); !valid) return valid;
  auto node = Database->GetNode(named->id);
  if (!node) return std::unexpected(Error(std::move(node.error())));
  if (!*node) return fail("node does not exist", ErrNotFound);
  if (multitree::IsDateName((*node)->Name)) {
    return fail("date nodes cannot be renamed", ErrForbidden);
  }
  return pass(Database->RenameNode((*node)->ID, name));
}

Result<NodeRef> App::GetGraph(const Selector& sel, std::vector<Node*>* met) {
  auto named = resolve(*this, sel);
  if (!named) return std::unexpected(named.error());
  if (named->id >= 1) return pass(Database->GetGraph(named->id, met));
  // A day without a date node shows as an empty, unstored date node.
  if (named->day) {
    NodeRef day = multitree::NewNode(0, *named->day);
    if (met != nullptr) *met = {day.get()};
    return day;
  }
  return fail("node does not exist", ErrNotFound);
}

Result<std::optional<Link>> App::LinkNodes(const Selector& origin, const Selector& dest) {
  auto from = resolve(*this, origin);
  if (!from) return std::unexpected(from.error());
  auto to = resolve(*this, dest);
  if (!to) return std::unexpected(to.error());
  // Only a date name that names no node yet creates its date node here; an
  // unknown alias reaches the storage as 0 and is refused there.
  // The new link is read back in the transaction that created it.
  return pass((from->id == 0 && from->day)
                  ? Database->CreateLinkFromDateNodeAndGet(*from->day, to->id)
                  : Database->CreateLinkAndGet(from->id, to->id));
}

Status App::UnlinkNodes(const Selector& origin, const Selector& dest) {
  auto from = resolve(*this, origin);
  if (!from) return std::unexpected(from.error());
  auto to = resolve(*this, dest);
  if (!to) return std::unexpected(to.error());
  if (from->id == 0 || to->id == 0) return fail("link does not exist", ErrNotFound);
  return pass(Database->DeleteLinkByEndpoints(from->id, to->id));
}

Status App::MoveNode(const Selector& origin, const Selector& target) {
  auto from = resolve(*this, origin);
  if (!from) return std::unexpected(from.error());
  auto to = resolve(*this, target);
  if (!to) return std::unexpected(to.error());
  // As in LinkNodes: only a date name that names no node yet creates its
  // date node, in the move's transaction; an unknown alias reaches the
  // storage as 0 and is refused there.
  return pass((from->id == 0 && from->day) ? Database->MoveNodeToDate(*from->day, to->id)
                                           : Database->MoveNode(from->id, to->id));
}

Status App::SetAlias(int64_t id, const std::string& alias) {
  auto set = Database->SetAlias(id, alias);
  if (!set && hasExtendedCode(set.error(), kUniqueFailed)) {
    return fail("alias already exists", ErrForbidden);
  }
  return pass(std::move(set));
}

Result<std::vector<NodeRef>> App::RemoveNode(const Selector& sel) {
  auto removal = RemoveNodeShowing(sel);
  if (!removal) return std::unexpected(removal.error());
  return std::move(removal->orphans);
}

Result<db::Database::Removal> App::RemoveNodeShowing(const Selector& sel) {
  auto named = resolve(*this, sel);
  if (!named) return std::unexpected(named.error());
  if (named->id == 0) return fail("node does not exist", ErrNotFound);
  return pass(Database->DeleteNodeShowing(named->id));
}

Result<std::vector<NodeRef>> App::RemoveNodeRecursive(const Selector& sel) {
  auto named = resolve(*this, sel);
  if (!named) return std::unexpected(named.error());
  if (named->id == 0) return fail("node does not exist", ErrNotFound);
  return pass(Database->DeleteNodeRecursive(named->id));
}

Status App::checkNode(const Selector& sel, bool check) {
  auto named = resolve(*this, sel);
  if (!named) return std::unexpected(named.error());
  // Identifier 0 goes to the storage too, which reports the missing node.
  return pass(check ? Database->CheckNode(named->id) : Database->UncheckNode(named->id));
}

Status App::CheckNode(const Selector& sel) { return checkNode(sel, true); }

Status App::UncheckNode(const Selector& sel) { return checkNode(sel, false); }

Result<std::vector<NodeRef>> App::GetRoots() { return rootsWhere(*Database, false); }

Result<std::vector<NodeRef>> App::GetDateNodes() { return rootsWhere(*Database, true); }

}  // namespace app
