// The schema of graph.db, version 1: the statements that create its two
// tables, byte for byte as every build of the file format writes them. SQLite
// keeps each in the file's schema table without the white space before
// CREATE.
#pragma once

#include <string_view>

namespace db {

inline constexpr std::string_view kCreateNodes =
    "\n"
    "\t\tCREATE TABLE nodes (\n"
    "\t\t\tnode_id INTEGER PRIMARY KEY,\n"
    "\t\t\tnode_name VARCHAR(100) NOT NULL,\n"
    "\t\t\tnode_alias VARCHAR(100) DEFAULT NULL,\n"
    "\t\t\tnode_created INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),\n"
    "\t\t\tnode_completed INTEGER DEFAULT NULL,\n"
    "\n"
    "\t\t\tUNIQUE(node_alias)\n"
    "\t\t)";

inline constexpr std::string_view kCreateLinks =
    "\n"
    "\t\tCREATE TABLE links (\n"
    "\t\t\tlink_id INTEGER PRIMARY KEY,\n"
    "\t\t\torigin_id INTEGER NOT NULL,\n"
    "\t\t\tdest_id INTEGER NOT NULL,\n"
    "\n"
    "\t\t\tFOREIGN KEY (origin_id)\n"
    "\t\t\t\tREFERENCES nodes (node_id)\n"
    "\t\t\t\tON DELETE CASCADE\n"
    "\n"
    "\t\t\tFOREIGN KEY (dest_id)\n"
    "\t\t\t\tREFERENCES nodes (node_id)\n"
    "\t\t\t\tON DELETE CASCADE\n"
    "\n"
    "\t\t\tCHECK(origin_id != dest_id)\n"
    "\t\t\tUNIQUE(origin_id, dest_id)\n"
    "\t\t)";

}  // namespace db
