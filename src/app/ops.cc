// The graph operations: each resolves its selectors, applies the rules the
// storage does not apply itself, calls the storage and turns the failures it
// recognises into AppErrors. Every other failure passes up unchanged.
#include <algorithm>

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

// The selector's identifier; a failure to resolve wrapped as
// ErrInvalidSelector.
Result<int64_t> resolve(App& app, const Selector& sel) {
  auto id = app.selectorToID(sel);
  if (!id) return wrap(id.error(), ErrInvalidSelector);
  return id;
}

// Whether the selector is text naming a date.
bool isDateText(const Selector& sel) {
  const std::string* text = std::get_if<std::string>(&sel);
  return text != nullptr && multitree::IsDateName(*text);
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
  if (*parent == 0 && !isDateText(predecessor)) return fail("parent does not exist", ErrNotFound);
  return createdUnderParent(
      *parent >= 1
          ? Database->CreateNodeAndLoad(name, *parent)
          : Database->CreateChildOfDateNodeAndLoad(std::get<std::string>(predecessor), name));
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
  if (*parent >= 1) return createdUnderParent(Database->CreateTreeAndLoad(tree, *parent));
  if (isDateText(predecessor)) {
    return createdUnderParent(
        Database->CreateTreeAsChildOfDateNodeAndLoad(std::get<std::string>(predecessor), tree));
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
  auto id = resolve(*this, sel);
  if (!id) return std::unexpected(id.error());
  if (*id == 0) return fail("node does not exist", ErrNotFound);
  if (auto valid = validateName(name); !valid) return valid;
  auto node = Database->GetNode(*id);
  if (!node) return std::unexpected(Error(std::move(node.error())));
  if (!*node) return fail("node does not exist", ErrNotFound);
  if (multitree::IsDateName((*node)->Name)) {
    return fail("date nodes cannot be renamed", ErrForbidden);
  }
  return pass(Database->RenameNode((*node)->ID, name));
}

Result<NodeRef> App::GetGraph(const Selector& sel, std::vector<Node*>* met) {
  auto id = resolve(*this, sel);
  if (!id) return std::unexpected(id.error());
  if (*id >= 1) return pass(Database->GetGraph(*id, met));
  // A day without a date node shows as an empty, unstored date node.
  if (isDateText(sel)) {
    NodeRef day = multitree::NewNode(0, std::get<std::string>(sel));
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
  return pass((*from == 0 && isDateText(origin))
                  ? Database->CreateLinkFromDateNodeAndGet(std::get<std::string>(origin), *to)
                  : Database->CreateLinkAndGet(*from, *to));
}

Status App::UnlinkNodes(const Selector& origin, const Selector& dest) {
  auto from = resolve(*this, origin);
  if (!from) return std::unexpected(from.error());
  auto to = resolve(*this, dest);
  if (!to) return std::unexpected(to.error());
  if (*from == 0 || *to == 0) return fail("link does not exist", ErrNotFound);
  return pass(Database->DeleteLinkByEndpoints(*from, *to));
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
  auto id = resolve(*this, sel);
  if (!id) return std::unexpected(id.error());
  if (*id == 0) return fail("node does not exist", ErrNotFound);
  return pass(Database->DeleteNodeShowing(*id));
}

Result<std::vector<NodeRef>> App::RemoveNodeRecursive(const Selector& sel) {
  auto id = resolve(*this, sel);
  if (!id) return std::unexpected(id.error());
  if (*id == 0) return fail("node does not exist", ErrNotFound);
  return pass(Database->DeleteNodeRecursive(*id));
}

Status App::checkNode(const Selector& sel, bool check) {
  auto id = resolve(*this, sel);
  if (!id) return std::unexpected(id.error());
  // Identifier 0 goes to the storage too, which reports the missing node.
  return pass(check ? Database->CheckNode(*id) : Database->UncheckNode(*id));
}

Status App::CheckNode(const Selector& sel) { return checkNode(sel, true); }

Status App::UncheckNode(const Selector& sel) { return checkNode(sel, false); }

Result<std::vector<NodeRef>> App::GetRoots() { return rootsWhere(*Database, false); }

Result<std::vector<NodeRef>> App::GetDateNodes() { return rootsWhere(*Database, true); }

}  // namespace app
