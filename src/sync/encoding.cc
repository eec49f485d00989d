#include "sync/encoding.h"

namespace syncing {

std::string Encode(const OpsFile&) { return {}; }
db::Result<OpsFile> Decode(std::string_view) { return db::Fail("not built yet"); }

}  // namespace syncing
