#pragma once
// For the tests of this module: an application with the module's commands
// over a temporary workspace, and a change of its accounting profile.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "records/accounting_profile.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {

void register_commands(app::CommandRegistry& registry);

// Stores the workspace's settings with `change` made to the accounting profile.
inline void change_profile(testing::TempWorkspace& workspace,
                           const std::function<void(records::AccountingProfile&)>& change) {
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto settings = workspace::load_workspace_state(guard->connection(), workspace.root());
  ASSERT_TRUE(settings) << settings.error();
  change(settings->accountingProfile);
  ASSERT_TRUE(workspace::store_workspace_settings(guard->connection(), *settings));
}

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
