#pragma once
// For the tests of this module: an application with the income-tax commands
// over a temporary workspace, and small inputs that read.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "records/accounting_profile.hpp"
#include "records/income_tax.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::income_tax_return {

void register_commands(app::CommandRegistry& registry);

// A taxpayer with a valid identification number, an address and an account.
inline records::IncomeTaxInputs sample_inputs() {
  records::IncomeTaxInputs inputs;
  inputs.personA.idNumber = "86095742719";
  inputs.personA.firstName = "Erika";
  inputs.personA.lastName = "Muster";
  inputs.personA.birthDate = "1980-05-01";
  inputs.personA.religion = "11";
  inputs.street = "Hauptstr.";
  inputs.houseNumber = "1";
  inputs.postcode = "10115";
  inputs.city = "Berlin";
  inputs.iban = "DE02120300000000202051";
  return inputs;
}

class IncomeTaxCommands : public ::testing::Test {
 protected:
  IncomeTaxCommands() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
  }
  ~IncomeTaxCommands() override { app.shutdown(); }

  app::Reply call(std::string name, const std::string& args) {
    return app::invoke_command(app, std::move(name), args);
  }
  // The reply's JSON, or a failure marked as such.
  std::string answer(std::string name, const std::string& args) {
    app::Reply reply = call(std::move(name), args);
    return reply.ok() ? reply.text() : "refused: " + reply.text();
  }

  // Stores the workspace's settings with `change` made to the accounting profile.
  void change_profile(const std::function<void(records::AccountingProfile&)>& change) {
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(guard);
    auto settings = workspace::load_workspace_state(guard->connection(), workspace.root());
    ASSERT_TRUE(settings) << settings.error();
    change(settings->accountingProfile);
    ASSERT_TRUE(workspace::store_workspace_settings(guard->connection(), *settings));
  }

  testing::TempWorkspace workspace;
  app::Application app;
};

}  // namespace moraven::income_tax_return
