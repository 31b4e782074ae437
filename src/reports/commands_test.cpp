// The report_data command through the dispatcher.
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "reports/test_support.hpp"

namespace moraven::reports {
// Declared by hand so the fixture can register the commands that commands.cpp defines.
void register_commands(app::CommandRegistry& registry);

namespace {

class ReportCommands : public test::ReportWorkspace {
 protected:
  ReportCommands() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    // The command looks up the storage among the application's states, so it must be there before
    // the first call.
    app.states().put(listing_.ws.shared());
  }
  // The body of a destructor runs before members and base are destroyed, so the application stops
  // while the workspace still exists.
  ~ReportCommands() override { app.shutdown(); }

  app::Reply call(std::string_view args) { return app::invoke_command(app, "report_data", args); }

  app::Application app;
};

TEST_F(ReportCommands, report_data_answers_the_year_and_refuses_a_quarter_key) {
  paid_expense(1, "2025-03-02", "2025-03-05");
  const auto reply = call(R"({"year":"2025"})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto data = records::parse_json(reply.text()).value();
  EXPECT_EQ(records::write_json(*data.find("report")->find("expenses")->find("totalCents")), "11900");
  // The year 2025 touches a single calendar year, hence one annual statement.
  EXPECT_EQ(data.find("vatAnnual")->as_array().size(), 1u);

  const auto refused = call(R"({"year":"2025-Q1"})");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-storage.reportYearInvalid"));
  // The missing argument fails the command before it asks for the storage.
  EXPECT_EQ(call("{}").text(),
            "invalid args `year` for command `report_data`: command report_data missing required key year");
}

}  // namespace
}  // namespace moraven::reports
