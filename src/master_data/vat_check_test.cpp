/*
 * Runs the confirmation command against an HTTPS stub and checks the request sent, the
 * confirmation read back and the message for each refusal. The fixture points the service setting
 * at the stub and has its authority trusted. Tests that go through the command store an invoice
 * profile first and, where a request is expected, set the stub's answer. The last test calls the
 * number check directly and needs no request.
 */
#include "master_data/vat_check.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "master_data/https_stub.hpp"
#include "master_data/network.hpp"
#include "master_data/saving.hpp"
#include "master_data/test_support.hpp"

namespace moraven::master_data {
namespace {

class VatCheck : public ::testing::Test {
 protected:
  // The stub and the commands are members and so are ready before this body runs. The assertion
  // sits in a lambda because it returns from its function, which a constructor does not allow; a
  // failure therefore leaves only the lambda.
  VatCheck() {
    trust_test_authority(server.ca());
    commands.with_connection([&](database::Connection& c) {
      ASSERT_TRUE(database::write_setting(c, kVatServiceSetting, server.base()));
    });
  }
  // The trusted authority is not part of the fixture, so it is taken back for the tests that
  // follow.
  ~VatCheck() override { trust_test_authority(std::nullopt); }
  void own_vat_id(std::string profile) {
    commands.with_connection([&](database::Connection& c) {
      ASSERT_TRUE(database::write_setting(c, "invoice_profile", profile));
    });
  }
  // The name needs trimming and the number normalizing: "atu 1234.5678" must go out as
  // ATU12345678. There is no street, so the request must lack that field.
  records::Customer austrian() {
    auto p = test::partner(" Wiener AG ", "1010", "atu 1234.5678");
    p.city = "Wien";
    p.country = "Österreich";
    return p;
  }
  app::Reply confirm(const records::Customer& p) {
    return commands.call("confirm_vat_id", "{\"partner\":" + records::write_json(p) + "}");
  }
  test::HttpsStub server;
  test::Commands commands;
};

TEST_F(VatCheck, a_confirmation_is_asked_for_once_and_read_from_the_services_answer) {
  own_vat_id(R"({"vatId":"123456789"})");
  // A 500 with a readable body must still count, and the field `extra` must do no harm. The
  // letters cover a match after trimming, a mismatch, and "AB", which must give no value.
  server.answer("/app/v1/abfrage",
                {500, R"({"id":"ref-1","status":"evatr-0000","anfrageZeitpunkt":"2025-06-18T10:00:00+02:00",
                          "ergFirmenname":" A ","ergOrt":"B","ergPlz":"AB","extra":1})",
                 "application/json"});
  auto reply = confirm(austrian());
  ASSERT_TRUE(reply.ok()) << reply.text();
  auto confirmation = records::read_json<records::VatConfirmation>(reply.text()).value();
  EXPECT_TRUE(confirmation.valid);
  EXPECT_EQ(confirmation.vatId, "ATU12345678");
  EXPECT_EQ(confirmation.requester, "DE123456789");
  EXPECT_EQ(confirmation.checkedAt, "2025-06-18T10:00:00+02:00");
  EXPECT_EQ(confirmation.name, records::VatFieldMatch::match);
  EXPECT_EQ(confirmation.city, records::VatFieldMatch::mismatch);
  EXPECT_FALSE(confirmation.postalCode);
  EXPECT_EQ(confirmation.reference, "ref-1");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(
      seen[0].body,
      R"({"anfragendeUstid":"DE123456789","angefragteUstid":"ATU12345678","firmenname":"Wiener AG","plz":"1010","ort":"Wien"})");
  // The answered confirmation may now be saved with the partner.
  EXPECT_TRUE(was_issued(confirmation));
}

TEST_F(VatCheck, refusals_come_before_the_network_in_their_order) {
  auto domestic = test::partner("Inland", "", "123456789");
  domestic.country = "Deutschland";
  domestic.city = "Berlin";
  auto swiss = test::partner("Schweiz AG", "", "CHE123456789");
  swiss.country = "Schweiz";
  swiss.city = "Zürich";
  auto prefix_only = austrian();
  prefix_only.vatId = "AT";
  auto no_city = austrian();
  no_city.city = "  ";
  struct Case {
    std::string profile;
    records::Customer partner;
    std::string expected;
  };
  // The first case needs a workspace without a profile, so it has to stay first: own_vat_id writes
  // a setting that lasts for the cases after it. The second profile is refused because its number
  // is not German.
  const Case cases[] = {
      {"", austrian(), i18n::translate("core-receipts.vatCheckOwnMissing")},
      {R"({"vatId":"ATU12345678"})", austrian(), i18n::translate("core-receipts.vatCheckOwnMissing")},
      {R"({"vatId":"DE123456789"})", domestic, i18n::translate("core-receipts.vatCheckDomestic")},
      {R"({"vatId":"DE123456789"})", swiss, i18n::translate("core-receipts.vatCheckNotEu")},
      {R"({"vatId":"DE123456789"})", prefix_only, i18n::translate("core-receipts.vatCheckNotEu")},
      {R"({"vatId":"DE123456789"})", no_city, i18n::translate("core-receipts.vatCheckAddress")},
  };
  for (const auto& c : cases) {
    if (!c.profile.empty()) own_vat_id(c.profile);
    auto reply = confirm(c.partner);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), c.expected) << c.partner.name;
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(VatCheck, unusable_answers_name_the_status) {
  own_vat_id(R"({"vatId":"DE123456789"})");
  struct Case {
    int http;
    std::string body, expected;
  };
  // Statuses are compared with their case, so EVATR-0000 counts as unknown. The last body is one
  // byte over the limit of 65536 and is reported with its HTTP status.
  const Case cases[] = {
      {503, "Service Unavailable", i18n::translate("core-receipts.vatCheckUnavailable", {{"status", "503"}})},
      {200, R"({"status":"EVATR-0000"})",
       i18n::translate("core-receipts.vatCheckUnavailable", {{"status", "EVATR-0000"}})},
      {200, R"({"status":"evatr-0008"})", i18n::translate("core-receipts.vatCheckLimit")},
      {200, R"({"status":"evatr-2003"})",
       i18n::translate("core-receipts.vatCheckSyntax", {{"vatId", "ATU12345678"}})},
      {200, R"({"status":"evatr-0004"})",
       i18n::translate("core-receipts.vatCheckOwnInvalid", {{"vatId", "DE123456789"}})},
      {200, std::string(65537, ' '),
       i18n::translate("core-receipts.vatCheckUnavailable", {{"status", "200"}})},
  };
  for (const auto& c : cases) {
    server.answer("/app/v1/abfrage", {c.http, c.body, "application/json"});
    auto reply = confirm(austrian());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), c.expected) << c.body.substr(0, 40);
  }
  // The JSON text is 23 characters long, so the padding brings the body to exactly 65536, the
  // largest size accepted. A negative result is still an ok reply.
  server.answer("/app/v1/abfrage",
                {200, R"({"status":"evatr-2001"})" + std::string(65536 - 23, ' '), "application/json"});
  auto invalid = confirm(austrian());
  ASSERT_TRUE(invalid.ok()) << invalid.text();
  EXPECT_NE(invalid.text().find(R"("valid":false)"), std::string::npos);
}

// The Greek partner has no country set, so the prefix of the number must be enough; for the
// Austrian one the country supplies the missing AT.
TEST_F(VatCheck, a_greek_number_is_sent_with_el) {
  auto greek = test::partner("Athen", "", "GR123456789");
  greek.city = "Athen";
  EXPECT_EQ(confirmable_vat_id(greek).value(), "EL123456789");
  greek.vatId = "EL123456789";
  EXPECT_EQ(confirmable_vat_id(greek).value(), "EL123456789");
  auto at = test::partner("Wien", "", "U12345678");
  at.country = "AT";
  EXPECT_EQ(confirmable_vat_id(at).value(), "ATU12345678");
}

}  // namespace
}  // namespace moraven::master_data
