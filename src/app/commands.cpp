// The synchronous commands whose bodies belong to the command layer itself:
// the desktop's fixed capability answers, the queue of incoming files and
// the window theme.

#include <string>
#include <vector>

#include "app/capabilities.hpp"
#include "app/command_registry.hpp"
#include "app/incoming_files.hpp"

namespace moraven::app {

void register_commands(CommandRegistry& registry) {
  // Text recognition runs in the interface on this platform.
  registry.sync("native_ocr_capability", [](Call&) { return Reply::value(false); });
  // There is no system share sheet on this platform.
  registry.sync("system_share_capability", [](Call&) { return Reply::value(false); });
  // Documents from a system share sheet do not exist here.
  registry.sync("take_incoming_documents", [](Call&) { return Reply::value(std::vector<std::string>{}); });
  registry.sync("take_incoming_paths", [](Call& call) -> Reply {
    auto incoming = TRY(call.state<IncomingFiles>("incoming"));
    return Reply::value(take_queued_paths(*incoming));
  });
  registry.sync("icloud_capability", [](Call&) { return Reply::value(icloud_capability()); });
  // The window's appearance stays as it is; both texts are accepted unchecked.
  registry.sync("set_app_theme", [](Call& call) -> Reply {
    TRY(call.arg<std::string>("theme"));
    TRY(call.arg<std::string>("background"));
    return Reply::null();
  });
}

}  // namespace moraven::app
