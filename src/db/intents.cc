#include "db/intents.h"

#include "db/statement.h"

namespace db {

std::string EncodeOpLine(const SyncOp&) { return {}; }
Result<SyncOp> DecodeOpLine(std::string_view) { return Fail("not built yet"); }
bool IsReplicaId(std::string_view) { return false; }
bool IsNodeGid(std::string_view) { return false; }
Result<bool> SyncJoined(StatementCache&) { return false; }
Status RecordIntents(StatementCache&, const void*, int, const IntentHints&, int64_t) { return {}; }

}  // namespace db
