// The storage handle on the database file graph.db.
//
// The file holds two tables, nodes and links, at schema version 1 (SQLite's
// user_version). Opening creates the file and its schema when missing and
// refuses newer or damaged files. Every operation that runs more than one
// statement runs in one transaction: on failure the file is as it was. Every
// value reaches SQLite as a bound parameter.
//
// Nodes come back as multitree::NodeRef; an empty NodeRef is "no node". A
// loaded graph (GetGraph) holds the node with every node connected to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "multitree/node.h"

struct sqlite3;

namespace db {

using multitree::Link;
using multitree::Node;
using multitree::NodeRef;

class Database {
 public:
  // Opens (creating when missing) the file, applies the connection settings
  // and migrates the schema. The folder must exist.
  static Result<std::unique_ptr<Database>> New(const std::string& filename);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes the connection; SQLite's result.
  Status Close();

  std::string Filename;  // set once the open has fully succeeded

  // ---- Node records ----
  Result<NodeRef> GetNode(int64_t id);
  Result<NodeRef> GetNodeByName(const std::string& name);
  Result<NodeRef> GetNodeByAlias(const std::string& alias);
  // Every node without a parent (tasks and date nodes), without links.
  Result<std::vector<NodeRef>> GetRoots();
  // A new node; under the parent when parent is not 0. The new identifier.
  Result<int64_t> CreateNode(const std::string& name, int64_t parent);
  Status RenameNode(int64_t id, const std::string& name);
  // The empty alias removes the alias.
  Status SetAlias(int64_t id, const std::string& alias);

  // ---- Graph loading ----
  // The node with its whole connected graph; an empty NodeRef when no node
  // has the identifier.
  Result<NodeRef> GetGraph(int64_t id);

  // ---- Completion ----
  Status CheckNode(int64_t id);
  Status UncheckNode(int64_t id);

  // ---- Links ----
  Result<std::optional<Link>> GetLink(int64_t id);
  Result<int64_t> CreateLink(int64_t origin, int64_t dest);
  Result<int64_t> CreateLinkFromDateNode(const std::string& date, int64_t dest);
  Status DeleteLinkByEndpoints(int64_t origin, int64_t dest);

  // ---- Creation and removal ----
  Result<int64_t> CreateChildOfDateNode(const std::string& date, const std::string& name);
  // Stores a copy of the tree rooted at root (names only); the root's new ID.
  Result<int64_t> CreateTree(const Node& root, int64_t parent);
  Result<int64_t> CreateTreeAsChildOfDateNode(const std::string& date, const Node& root);
  // The removed node's former children, with the graph loaded before removal.
  Result<std::vector<NodeRef>> DeleteNode(int64_t id);
  // The removed nodes: the node first, then removed descendants in walk order.
  Result<std::vector<NodeRef>> DeleteNodeRecursive(int64_t id);

 private:
  explicit Database(sqlite3* conn);

  sqlite3* DB = nullptr;
  // Further private members (statements cache, transaction helpers) are
  // added by the implementation.
};

}  // namespace db
