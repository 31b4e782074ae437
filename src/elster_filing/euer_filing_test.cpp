// The EÜR of a year of receipts, checked and sent through the dispatcher.
#include "elster_filing/euer_filing.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

// Puts one paid bill dated in 2026 into the workspace before each test, so the year has an expense
// to report.
class EuerFiling : public test::ElsterWorkspace {
 protected:
  void SetUp() override {
    ElsterWorkspace::SetUp();
    paid_bill(1, "2026-03-05");
  }
  // Overwrites the whole stored profile. With nullopt it is written without an activity, the case
  // the refusal test needs.
  void set_activity(std::optional<std::string> activity) {
    records::AccountingProfile profile = ready_profile(std::move(activity));
    profile.businessDescription = "Softwareentwicklung";
    set_setting("accounting_profile", records::write_json(profile));
  }
};

TEST_F(EuerFiling, the_year_is_checked_and_sent_under_its_year_key) {
  set_activity("profession");
  store_certificate();
  auto checked = call("elster_check_euer", R"({"year":"2026"})");
  ASSERT_TRUE(checked.ok()) << checked.text();
  EXPECT_EQ(checked.text(), R"({"findings":[],"error":null})") << eric_.last_data();
  EXPECT_NE(eric_.last_data().find("<E6000602>140</E6000602>"), std::string::npos);
  // The bill from SetUp comes out on the path of code 228, its amount written with a decimal
  // comma.
  EXPECT_NE(eric_.last_data().find("<EDV><Sum><E6004405>100,00</E6004405></Sum></EDV>"), std::string::npos)
      << eric_.last_data();
  EXPECT_NE(eric_.journal().find("EricBearbeiteVorgang EUER_2026 flags=256 test"), std::string::npos);

  auto sent = call("elster_send_euer", R"({"year":"2026","pin":")" + std::string(test::kPin) + R"("})");
  ASSERT_TRUE(sent.ok()) << sent.text();
  const auto filing = records::read_json<records::Filing>(sent.text()).value();
  EXPECT_EQ(filing.kind, "euer");
  // previous_filing_task matches kind and period exactly, so a later correction finds this filing
  // only under the same year key.
  EXPECT_EQ(filing.period, "2026");
  EXPECT_TRUE(filing.protocolFile);
}

TEST_F(EuerFiling, a_profile_without_a_known_activity_and_a_bad_year_key_are_refused) {
  accept_notice();
  set_activity(std::nullopt);
  auto refused = call("elster_check_euer", R"({"year":"2026"})");
  // The call itself fails here. An error from the form builder would come back from check_form as
  // a good reply with its error field filled.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-accounting.elsterActivityMissing"));
  // Two bytes are fewer than the four that parse_year_key needs.
  auto short_key = call("elster_check_euer", R"({"year":"26"})");
  ASSERT_FALSE(short_key.ok());
  EXPECT_EQ(short_key.text(), i18n::translate("core-storage.reportYearInvalid"));
}

}  // namespace
}  // namespace moraven::elster_filing
