// The accounting commands through the dispatcher.
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "records/accounting_profile.hpp"
#include "records/json.hpp"

namespace moraven::accounting {
// Declared by hand instead of through a header, so the signature must stay equal to the definition
// or the test will not link.
void register_commands(app::CommandRegistry& registry);

namespace {

// Each test gets its own application with the accounting commands registered before the first
// call. The destructor shuts it down while the member still exists, since members are destroyed
// only after the destructor body.
class AccountingCommands : public ::testing::Test {
 protected:
  AccountingCommands() : app(app::RuntimeOptions{1, 2}) { register_commands(app.commands()); }
  ~AccountingCommands() override { app.shutdown(); }

  app::Reply call(std::string name, std::string_view args) {
    return app::invoke_command(app, std::move(name), args);
  }

  app::Application app;
};

TEST_F(AccountingCommands, datev_standard_answers_the_completed_profile_or_the_refusal) {
  const std::string profile_json = records::write_json(records::AccountingProfile{});
  // The serialised profile is spliced in as a JSON object, so it must not be quoted again.
  auto reply = call("datev_standard", R"({"profile":)" + profile_json + R"(,"chart":"SKR03"})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto profile = records::read_json<records::AccountingProfile>(reply.text());
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->chartOfAccounts, "SKR03");
  EXPECT_EQ(profile->bankAccount, "1200");

  auto refused = call("datev_standard", R"({"profile":)" + profile_json + R"(,"chart":""})");
  EXPECT_FALSE(refused.ok());
  // A refusal is a reply that is not ok and whose text is the translated message itself.
  EXPECT_EQ(refused.text(), i18n::translate("core-accounting.chooseChart"));
}

}  // namespace
}  // namespace moraven::accounting
