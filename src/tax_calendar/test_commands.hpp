#pragma once
// For the tests of this module: an application with the module's commands
// over a temporary workspace.

#include <gtest/gtest.h>

#include <string>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::tax_calendar {

void register_commands(app::CommandRegistry& registry);

class CommandsOverWorkspace : public ::testing::Test {
 protected:
  CommandsOverWorkspace() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
  }
  ~CommandsOverWorkspace() override { app.shutdown(); }

  app::Reply call(std::string name, const std::string& args) {
    return app::invoke_command(app, std::move(name), args);
  }

  testing::TempWorkspace workspace;
  app::Application app;
};

}  // namespace moraven::tax_calendar
