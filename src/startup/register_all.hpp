#pragma once

namespace moraven::app {
class CommandRegistry;
}

namespace moraven::startup {

// Registers the commands of every module (generated from the module list).
void register_all_commands(app::CommandRegistry& registry);

}  // namespace moraven::startup
