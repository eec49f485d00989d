#include "sync/engine.h"

namespace syncing {

struct Engine::Impl {
  std::string replica;
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;

Result<std::unique_ptr<Engine>> Engine::Open(const std::string&) {
  return std::unique_ptr<Engine>(new Engine(std::make_unique<Impl>()));
}
bool Engine::Joined() const { return false; }
Status Engine::Join() { return db::Fail("sync is not built yet"); }
Status Engine::Leave() { return {}; }
const std::string& Engine::Replica() const { return impl_->replica; }
Result<std::map<std::string, int64_t>> Engine::Seen() { return std::map<std::string, int64_t>{}; }
Result<int64_t> Engine::Unsent() { return 0; }
Result<std::optional<Outgoing>> Engine::TakeOutgoing(size_t) { return std::nullopt; }
Status Engine::MarkWritten(int64_t) { return {}; }
Result<Report> Engine::Receive(std::span<const Incoming>) { return Report{}; }
Result<std::optional<std::string>> Engine::GetSetting(std::string_view) { return std::nullopt; }
Status Engine::SetSetting(std::string_view, std::string_view) { return {}; }

Result<std::string> LogicalState(const std::string&) { return std::string(); }

}  // namespace syncing
