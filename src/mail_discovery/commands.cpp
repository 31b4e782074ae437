// The proposal of mail server settings for a new address.

#include "app/command_registry.hpp"
#include "mail_discovery/discovery.hpp"

namespace moraven::mail_discovery {

void register_commands(app::CommandRegistry& registry) {
  registry.task("discover_mail_account", [](app::Call call) -> asio::awaitable<app::Reply> {
    auto email = call.arg<std::string>("email");
    if (!email) co_return app::Reply::failure(email.error());
    co_return app::Reply::from(co_await app::run_blocking(call, [&] { return discover_mail_account(*email); }));
  });
}

}  // namespace moraven::mail_discovery
