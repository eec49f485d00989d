// Test helper: builds small graphs from a compact description, so that a
// test reads as a picture of the graph it works on.
//
//   Graph g("R1 R2 A B C D  R1>A R1>B A>C A>D R2>C");
//   g["C"]->Ancestors();           // nodes by label
//   Graph h("1>3 1>4 3>5");
//   h[3]->Parents();               // nodes by ID
//
// The description is a list of tokens separated by white space. A token is a
// node label, or a chain of labels joined by '>' ("A>B>C" links A to B and B
// to C). Labels are any text without white space or '>'. A label made of
// decimal digits is the node's ID and its name; any other label is the
// node's name, and the node gets the next ID after the largest one handed out
// so far (so "R1 R2 A" numbers R1, R2, A as 1, 2, 3). Nodes appear in the
// order of their first mention; links are added in the order written, with
// appendLink and without any rule check, so a test can also build graphs that
// the link rules would refuse (cycles, diamonds).
//
// Every Graph is built from fresh nodes: two Graphs built from the same
// description are two separately loaded copies of the same stored nodes.
// Nodes that no link joins stay separate graphs.
#pragma once

#include <time.h>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "multitree/node.h"

namespace multitree::testing {

class Graph {
 public:
  explicit Graph(std::string_view description) {
    size_t i = 0;
    while (i < description.size()) {
      if (std::isspace(static_cast<unsigned char>(description[i]))) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < description.size() &&
             !std::isspace(static_cast<unsigned char>(description[end]))) {
        ++end;
      }
      AddChain(description.substr(i, end - i));
      i = end;
    }
  }

  // The node with this label; a test failure and nullptr when there is none.
  Node* operator[](std::string_view label) const {
    auto it = by_label_.find(std::string(label));
    if (it == by_label_.end()) {
      ADD_FAILURE() << "no node labelled " << label;
      return nullptr;
    }
    return it->second.get();
  }

  // The node with this ID; a test failure and nullptr when there is none.
  Node* operator[](int64_t id) const {
    for (const NodeRef& n : nodes_) {
      if (n->ID == id) return n.get();
    }
    ADD_FAILURE() << "no node with ID " << id;
    return nullptr;
  }

  // A handle on the node with this label, keeping its graph alive.
  NodeRef Ref(std::string_view label) const { return NodeRef((*this)[label]); }

  // Every node, in the order of first mention.
  const std::vector<NodeRef>& Nodes() const { return nodes_; }

 private:
  void AddChain(std::string_view chain) {
    Node* prev = nullptr;
    size_t i = 0;
    while (true) {
      size_t gt = chain.find('>', i);
      std::string_view label = chain.substr(i, gt == std::string_view::npos ? gt : gt - i);
      Node* n = Declare(label);
      if (prev != nullptr && n != nullptr) appendLink(prev, n);
      prev = n;
      if (gt == std::string_view::npos) break;
      i = gt + 1;
    }
  }

  Node* Declare(std::string_view label) {
    if (label.empty()) {
      ADD_FAILURE() << "empty label in graph description";
      return nullptr;
    }
    auto it = by_label_.find(std::string(label));
    if (it != by_label_.end()) return it->second.get();
    bool numeric = label.find_first_not_of("0123456789") == std::string_view::npos;
    int64_t id = numeric ? std::stoll(std::string(label)) : max_id_ + 1;
    for (const NodeRef& n : nodes_) {
      if (n->ID == id) ADD_FAILURE() << "label " << label << " reuses ID " << id;
    }
    if (id > max_id_) max_id_ = id;
    NodeRef n = NewNode(id, std::string(label));
    by_label_.emplace(std::string(label), n);
    nodes_.push_back(n);
    return n.get();
  }

  std::map<std::string, NodeRef, std::less<>> by_label_;
  std::vector<NodeRef> nodes_;
  int64_t max_id_ = 0;
};

// The names of a list of nodes joined by single spaces: "A C D B".
inline std::string Names(const std::vector<Node*>& nodes) {
  std::string out;
  for (const Node* n : nodes) {
    if (!out.empty()) out += ' ';
    out += n->Name;
  }
  return out;
}

// The IDs of a list of nodes, in order.
inline std::vector<int64_t> IDs(const std::vector<Node*>& nodes) {
  std::vector<int64_t> out;
  out.reserve(nodes.size());
  for (const Node* n : nodes) out.push_back(n->ID);
  return out;
}

// The links of n's whole connected graph in the description syntax: for each
// node by ascending ID, "P>C" for each child in list order, then "[C<P1,P2]"
// for each node with parents, giving the parent lists in order. Two graphs
// with the same shape and list orders give the same text.
inline std::string Describe(const Node& n) {
  std::string links;
  std::string parents;
  for (const Node* p : n.All()) {
    for (const Node* c : p->Children()) {
      if (!links.empty()) links += ' ';
      links += p->Name + ">" + c->Name;
    }
    if (p->HasParents()) {
      parents += " [" + p->Name + "<";
      for (size_t i = 0; i < p->Parents().size(); ++i) {
        if (i > 0) parents += ',';
        parents += p->Parents()[i]->Name;
      }
      parents += ']';
    }
  }
  return links + parents;
}

// Sets TZ (and tzset) for the life of the object, restoring the previous value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace multitree::testing
