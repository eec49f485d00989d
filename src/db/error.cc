#include "db/error.h"

#include <sqlite3.h>

#include <cstring>

namespace db {

Error Error::Damaged(Damage damage, std::string msg) {
  Error e(std::move(msg));
  e.damage = damage;
  return e;
}

void EndOnBrokenRule(const Error& e) {
  if (e.damage == Damage::kBrokenRule) multitree::Fatal(e.msg);
}

Error Error::FromSqlite(sqlite3* conn, int rc) {
  Error e;
  if (conn == nullptr) {
    // No connection to ask (the open could not even allocate one).
    e.code = rc & 0xff;
    e.extended_code = rc;
    return e;
  }
  e.code = rc & 0xff;
  e.extended_code = sqlite3_extended_errcode(conn);
  if ((e.code == SQLITE_CANTOPEN || e.code == SQLITE_IOERR) &&
      e.extended_code != SQLITE_IOERR_NOMEM) {
    e.os_errno = sqlite3_system_errno(conn);
  }
  e.msg = sqlite3_errmsg(conn);
  if ((sqlite3_errcode(conn) & 0xff) != e.code) {
    // The connection's last failure is another (the failure came from a
    // function that does not record it there): the code's own text.
    e.extended_code = rc;
    e.os_errno = 0;
    e.msg = sqlite3_errstr(rc);
  }
  return e;
}

bool Error::IsUniqueViolation() const {
  return IsSqlite() && extended_code == SQLITE_CONSTRAINT_UNIQUE;
}

bool Error::IsForeignKeyViolation() const {
  return IsSqlite() && extended_code == SQLITE_CONSTRAINT_FOREIGNKEY;
}

std::string Error::Message() const {
  if (!IsSqlite()) return msg;
  // Records made without a connection have no message.
  std::string text = msg.empty() ? std::string(sqlite3_errstr(code)) : msg;
  if (os_errno != 0) {
    text += ": ";
    text += std::strerror(os_errno);
  }
  return text;
}

}  // namespace db
