/*
 * Runs the fiscal-year previews directly and the trade_tax_return command over a test workspace.
 * Each test first writes its settings through store(), with the country as the one thing that
 * varies, and then reads the reply as JSON.
 */
#include "tax_calendar/trade_tax_return.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "tax_calendar/test_commands.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {
namespace {

class TradeTaxReturnCommand : public CommandsOverWorkspace {
 protected:
  // Starts from the default settings, so whatever is not set here keeps its default. The
  // connection guard is released on return and is not held while the command runs.
  void store(const std::string& country) {
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(guard);
    workspace::WorkspaceSettings settings = workspace::default_workspace_settings(workspace.root());
    settings.invoiceProfile = records::parse_json(R"({"sender":{"postalCode":"10115","city":"Berlin"}})").value();
    settings.accountingProfile.country = country;
    settings.accountingProfile.activity = "trade";
    settings.accountingProfile.businessDescription = "Fahrradreparatur";
    ASSERT_TRUE(workspace::store_workspace_settings(guard->connection(), settings));
  }

  app::Reply call_return(const std::string& args) { return call("trade_tax_return", args); }
};

TEST_F(TradeTaxReturnCommand, computes_the_year_from_its_fiscal_year_previews) {
  store("DE");
  // With the default fiscal-year settings 2025 has one period, under the plain key "2025".
  const auto previews = euer_previews_of_year(workspace.storage(), 2025);
  ASSERT_TRUE(previews) << previews.error();
  ASSERT_EQ(previews->size(), 1u);
  EXPECT_EQ((*previews)[0].period.key, "2025");
  EXPECT_TRUE((*previews)[0].preview.has_value());

  const auto reply = call_return(R"({"year":2025})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto result = records::read_json<country::de::TradeTaxReturn>(reply.text());
  ASSERT_TRUE(result) << reply.text();
  EXPECT_EQ(result->year, 2025);
  // The description, postcode and city are the ones written by store(): the first from the
  // accounting profile, the other two from the sender in the invoice profile.
  EXPECT_EQ(result->description, "Fahrradreparatur");
  EXPECT_EQ(result->postcode, "10115");
  EXPECT_EQ(result->city, "Berlin");
  EXPECT_EQ(result->lines.size(), 1u);
  EXPECT_FALSE(result->required);
}

TEST_F(TradeTaxReturnCommand, answers_null_outside_germany_and_refuses_a_year_out_of_range) {
  store("AT");
  const auto reply = call_return(R"({"year":2025})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  // Having no trade tax is a successful answer: the empty optional is written as JSON null.
  EXPECT_EQ(reply.text(), "null");
  // These are the nearest years outside 2000 to 2100. The profile is still Austrian, so the year
  // is refused even where the answer would be null.
  for (const std::string year : {"1999", "2101"}) {
    const auto refused = call_return(R"({"year":)" + year + "}");
    EXPECT_FALSE(refused.ok()) << year;
    EXPECT_EQ(refused.text(), i18n::translate("core-storage.reportYearInvalid")) << year;
  }
}

}  // namespace
}  // namespace moraven::tax_calendar
