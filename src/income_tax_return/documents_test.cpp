// The pre-filled documents fetched through the stand-in library and taken
// over into the inputs.
#include "income_tax_return/documents.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"
#include "income_tax_return/test_support.hpp"

namespace moraven::income_tax_return {
namespace {

class TaxDocuments : public elster_filing::test::ElsterWorkspace {
 protected:
  void SetUp() override {
    ElsterWorkspace::SetUp();
    register_commands(app_.commands());
    accept_notice();
  }
  // Puts success and refusal into one string, so that a test can compare either directly and a
  // refusal is never mistaken for an answer.
  std::string answer(const std::string& name, const std::string& args) {
    app::Reply reply = call(name, args);
    return reply.ok() ? reply.text() : "refused: " + reply.text();
  }
  void provide(const std::string& lines) {
    std::filesystem::create_directories(eric_.work());
    std::ofstream(eric_.work() / "ericapi-vast.txt", std::ios::trunc) << lines;
  }
  storage::Storage& storage() { return books_.ws.storage(); }
};

// The three refusals are a tax number, an id number with a wrong last digit, and no number at all
// while no inputs are stored.
TEST_F(TaxDocuments, refuses_a_tax_number_or_a_wrong_check_digit_before_asking_elster) {
  EXPECT_EQ(
      answer("fetch_tax_documents", R"({"year":2026,"person":"a","pin":null,"idNumber":"181/815/08155"})"),
      "refused: " + i18n::translate("core-accounting.incomeTaxIdIsTaxNumber"));
  EXPECT_EQ(
      answer("fetch_tax_documents", R"({"year":2026,"person":"a","pin":null,"idNumber":"86095742718"})"),
      "refused: " + i18n::translate("core-accounting.incomeTaxIdNumber"));
  EXPECT_EQ(answer("fetch_tax_documents", R"({"year":2026,"person":"a","pin":null,"idNumber":null})"),
            "refused: " + i18n::translate("core-accounting.incomeTaxIdNumber"));
  EXPECT_EQ(eric_.journal().find("VaSt"), std::string::npos);
}

// The capital "B" is deliberate: only a lower-case "b" means the partner, so the document is
// listed under person "a". The null id number makes the fetch use the one from the stored inputs.
TEST_F(TaxDocuments, a_fetch_replaces_the_persons_documents_and_answers_the_view) {
  ASSERT_TRUE(store_income_tax_inputs(storage(), 2026, sample_inputs()));
  provide("i1|LStB|<VaSt_LStB/>\n");
  const std::string view =
      answer("fetch_tax_documents", R"({"year":2026,"person":"B","pin":null,"idNumber":null})");
  ASSERT_TRUE(view.starts_with(R"({"year":2026,)")) << view;
  EXPECT_NE(view.find(R"("documents":[{"person":"a","kind":"LStB","fetchedAt":")"), std::string::npos)
      << view;
  // A second fetch that delivers nothing must also remove the document of the first, in the view
  // and in the store.
  provide("");
  ASSERT_TRUE(answer("fetch_tax_documents", R"({"year":2026,"person":"a","pin":null,"idNumber":null})")
                  .find(R"("documents":[])") != std::string::npos);
  EXPECT_TRUE(load_tax_documents(storage(), 2026, "a").value().empty());
}

// Goes through the steps in order: no partner, a partner without a request, the request, then the
// activation. Each refusal is checked before the state that lifts it is created.
TEST_F(TaxDocuments, the_partners_right_is_requested_recorded_and_activated) {
  records::IncomeTaxInputs inputs = sample_inputs();
  EXPECT_EQ(answer("unlock_partner_documents", R"({"year":2026,"code":"abcd","pin":null,"partnerId":null})"),
            "refused: " + i18n::translate("core-accounting.partnerMissing"));
  // The copy gives the partner a usable id number, which the request demands.
  inputs.personB = inputs.personA;
  ASSERT_TRUE(store_income_tax_inputs(storage(), 2026, inputs));
  EXPECT_EQ(answer("unlock_partner_documents", R"({"year":2026,"code":"abcd","pin":null,"partnerId":null})"),
            "refused: " + i18n::translate("core-accounting.partnerRequestMissing"));
  const std::string requested =
      answer("request_partner_documents", R"({"year":2026,"pin":null,"partner":null})");
  EXPECT_NE(requested.find(R"("partnerRequested":true)"), std::string::npos) << requested;
  const std::string unlocked =
      answer("unlock_partner_documents", R"({"year":2026,"code":" abcd ","pin":null,"partnerId":null})");
  EXPECT_TRUE(unlocked.starts_with(R"({"year":2026,)")) << unlocked;
  // The code was passed as " abcd ", so finding "ABCD" in the data sent shows both the trimming
  // and the change to capitals.
  EXPECT_NE(eric_.last_data().find("ABCD"), std::string::npos) << eric_.last_data();
}

// With null inputs and none stored there is nothing to fill, so the command refuses. Inputs passed
// in the call are enough, even though the year has no saved ones.
TEST_F(TaxDocuments, taking_documents_over_needs_inputs_and_keeps_a_filled_address) {
  EXPECT_EQ(answer("apply_tax_documents", R"({"year":2026,"inputs":null})"),
            "refused: " + i18n::translate("core-accounting.incomeTaxInputsMissing"));
  records::IncomeTaxInputs inputs = sample_inputs();
  inputs.iban.clear();
  const std::string applied =
      answer("apply_tax_documents", R"({"year":2026,"inputs":)" + records::write_json(inputs) + "}");
  const auto read = records::read_json<records::IncomeTaxInputs>(applied);
  ASSERT_TRUE(read) << applied;
  EXPECT_EQ(read->street, "Hauptstr.");
  // The result was only returned: the store still holds no inputs for the year.
  EXPECT_EQ(load_income_tax_inputs(storage(), 2026).value(), std::nullopt);
}

}  // namespace
}  // namespace moraven::income_tax_return
