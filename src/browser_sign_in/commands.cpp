// The command that cancels every browser sign-in waiting right now.

#include "app/command_registry.hpp"
#include "browser_sign_in/cancel_signal.hpp"

namespace moraven::browser_sign_in {

void register_commands(app::CommandRegistry& registry) {
  registry.sync("cancel_browser_authorization", [](app::Call&) -> app::Reply {
    browser_sign_in_cancel().fire();
    return app::Reply::null();
  });
}

}  // namespace moraven::browser_sign_in
