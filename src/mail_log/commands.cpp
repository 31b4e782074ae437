// The mail import log command: the log as the interface shows it.

#include "app/command_registry.hpp"
#include "mail_log/import_log.hpp"
#include "storage/storage.hpp"

namespace moraven::mail_log {

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("mail_import_log", [](app::Call& call) -> app::Reply {
    auto storage = TRY(call.state<storage::Storage>("storage"));
    return app::Reply::from(mail_import_log(*storage));
  });
}

}  // namespace moraven::mail_log
