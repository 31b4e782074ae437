// The income-tax declaration as ELSTER data, checked and sent through the
// stand-in library and the real dispatcher.
#include "income_tax_return/transfer.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"
#include "income_tax_return/test_support.hpp"

namespace moraven::income_tax_return {
namespace {

// The first four digits, 9181, decide the state whenever the inputs carry no tax number of their
// own.
const elster::Sender bavarian_sender{"Muster", "Hauptstr. 1", "80331", "München", "9181081508155", ""};

// Has no stops and the accepted year, so a refusal in a test that uses it comes from the tax
// office or from the given paths.
IncomeTaxDeclaration declaration_of(std::vector<elster::FieldElement> entries) {
  IncomeTaxDeclaration declaration;
  declaration.idNumber = "86095742719";
  declaration.year = 2026;
  declaration.entries = std::move(entries);
  return declaration;
}

// Inputs that fill every group the declaration can write, for both persons.
records::IncomeTaxInputs everything() {
  records::IncomeTaxInputs inputs = sample_inputs();
  inputs.marriedSince = "2010-06-01";
  inputs.phone = "030 1";
  inputs.houseNumberSuffix = "a";
  inputs.churchTaxPaidCents = 10'000;
  inputs.churchTaxRefundedCents = 1'000;
  inputs.donations = {{"Verein", 10'000, false}, {"Partei", 10'000, true}};
  inputs.householdServices = {{"Reinigung", 10'000}};
  inputs.craftsmen = {{"Maler", 20'000, 10'000}};
  inputs.illnessCosts = {{"Brille", 30'000, 1'000}};
  // A reference into inputs, so what is set through it below is already part of the result.
  records::PersonInputs& a = inputs.personA;
  a.title = "Dr.";
  a.occupation = "Ingenieurin";
  records::Wages wages;
  wages.taxClass = 4;
  wages.grossCents = 5'000'000;
  wages.wageTaxCents = 800'000;
  wages.solidarityCents = 100;
  wages.churchTaxCents = 100;
  wages.partnerChurchTaxCents = 100;
  wages.commutes = {records::Commute{"", "Werk", "2026-01-01", "2026-12-31", 200, 30, 10}};
  wages.commuteTaxFreeCents = 10'000;
  wages.commuteFlatTaxedCents = 10'000;
  wages.homeOfficeDays = 20;
  wages.unionFees = records::Expense{"Verdi", 10'000};
  wages.expenses = {{"Fachbuch", 10'000}};
  a.wages = wages;
  records::InsuranceContributions& i = a.insurance;
  // Each chained assignment gives the same 10'000 to all of its fields. The amounts don't matter
  // here; they only have to be present so that their fields are written.
  i.pensionEmployeeCents = i.pensionEmployerCents = i.professionalPensionCents = i.pensionOwnCents =
      i.ruerupCents = 10'000;
  i.healthEmployeeCents = i.careEmployeeCents = i.statutoryHealthCents = i.statutorySickPayCents =
      i.statutoryCareCents = i.statutoryExtraCents = 10'000;
  i.healthSubsidyCents = i.careSubsidyCents = i.unemploymentCents = i.refundedCents = 10'000;
  i.noSubsidy = true;
  a.disabilityInsurance = {{"BU", 10'000}};
  a.otherInsurance = {{"Haftpflicht", 10'000}};
  a.disability = records::Disability{50, false, false, true, true, true};
  a.donationsTransmittedCents = 10'000;
  a.riesterIncomeCents = 3'000'000;
  // Copied only after the first person is complete, so the second has the same wages, insurance
  // and donations. The identification number is copied too, which is why the transfer test expects
  // the same number in both elements.
  records::PersonInputs b = a;
  b.firstName = "Max";
  b.disability = records::Disability{80, false, false, false, false, false};
  // These come on top of the statutory contributions copied from the first person, so the paths
  // for private insurance are covered as well.
  b.insurance.privateHealthCents = b.insurance.privateCareCents = b.insurance.privateExtraCents = 10'000;
  inputs.personB = b;
  records::ChildInputs child{
      "86095742719", "Kim", "2016-01-01", "Berlin", 310'800, records::Expense{"Kita", 10'000}, "a", false};
  inputs.children = {child};
  return inputs;
}

// Only the activity varies between cases. The trade-tax figures are filled in for the other
// activities too, so the declaration has to cope with them there.
country::de::BusinessFigures business(std::string activity) {
  country::de::BusinessFigures figures;
  figures.profitCents = 5'000'000;
  figures.activity = std::move(activity);
  figures.description = "Beratung";
  figures.tradeTax = country::de::BusinessTradeTax{5'000'000, 400.0, 300'000, 89'200};
  return figures;
}

// build_income_tax_transfer fails on a path without a position, so a successful result shows that
// each path written for these inputs is in the element order. A new field in the declaration
// without a line in that order makes this test fail.
TEST(IncomeTaxTransfer, places_every_path_the_declaration_writes_and_orders_the_annexes) {
  for (const std::string activity : {"trade", "profession", "self-employed"}) {
    // The first person's activity changes with the loop while the partner stays in trade, so
    // annexes of different kinds also meet in one declaration.
    const IncomeTaxDeclaration declaration =
        build_income_tax_record(2026, everything(), business(activity), business("trade"), 0);
    // Stops would make the transfer refuse before it looks at a path, so they are ruled out first,
    // with the missing items printed.
    ASSERT_EQ(declaration.stops, std::vector<IncomeTaxStop>{})
        << ::testing::PrintToString(declaration.missing);
    auto data = build_income_tax_transfer(declaration, everything(), bavarian_sender, {});
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->dataKindVersion, "ESt_2026");
    const std::string& xml = data->xml;
    EXPECT_NE(xml.find("<ID>86095742719</ID><IDEhefrau>86095742719</IDEhefrau>"), std::string::npos);
    EXPECT_LT(xml.find("<ESt1A>"), xml.find("<SA>"));
    EXPECT_LT(xml.find("<Kind>"), xml.find("<N>"));
    EXPECT_LT(xml.find("<VOR>"), xml.find("<AV>"));
  }
  // Two businesses of the same kind give two G annexes that share their position, so only the
  // instance number can put the first person's ahead.
  const IncomeTaxDeclaration two_trades =
      build_income_tax_record(2026, everything(), business("trade"), business("trade"), 0);
  const std::string xml = build_income_tax_transfer(two_trades, everything(), bavarian_sender, {})->xml;
  const std::size_t first = xml.find("<G><Person>PersonA</Person>");
  const std::size_t second = xml.find("<G><Person>PersonB</Person>");
  // npos is the largest size_t, so an absent second annex would satisfy the comparison below; both
  // must be found first.
  ASSERT_NE(first, std::string::npos) << xml;
  ASSERT_NE(second, std::string::npos) << xml;
  EXPECT_LT(first, second);
}

// The declaration starts with several reasons for refusal at once, and they are removed one by
// one. Each expected message therefore shows which test comes first, not merely that the test
// exists.
TEST(IncomeTaxTransfer, refuses_in_the_order_tax_office_year_stops_and_paths) {
  const std::string incomplete = i18n::translate("core-accounting.elsterIncomeTaxIncomplete");
  records::IncomeTaxInputs inputs = sample_inputs();
  IncomeTaxDeclaration declaration = declaration_of({{"ESt1A/Art_Erkl/E0100001", "X"}});
  declaration.year = 2025;
  declaration.stops = {IncomeTaxStop::year};
  inputs.taxNumber = "0000000000000";
  EXPECT_EQ(build_income_tax_transfer(declaration, inputs, bavarian_sender, {}).error(),
            i18n::translate("core-accounting.elsterTaxOfficeMissing"));
  // Without a number in the inputs the sender's is used, which has a known tax office, so the year
  // is the next reason.
  inputs.taxNumber.clear();
  EXPECT_EQ(build_income_tax_transfer(declaration, inputs, bavarian_sender, {}).error(),
            i18n::translate("core-accounting.elsterIncomeTaxYear", {{"year", 2025}}));
  // The year is now accepted but the stop is still set, giving the plain message without a path.
  declaration.year = 2026;
  EXPECT_EQ(build_income_tax_transfer(declaration, inputs, bavarian_sender, {}).error(), incomplete);
  // In turn: an unknown element, a mark without a number, a sign without digits, a letter, and a
  // number of twenty nines, above the 64-bit limit of 18,446,744,073,709,551,615. The message
  // names the path as it was written.
  for (const std::string path :
       {"ESt1A/Nope", "N#/Person", "N#+/Person", "N#x/Person", "N#99999999999999999999/Person"}) {
    EXPECT_EQ(build_income_tax_transfer(declaration_of({{path, "1"}}), inputs, bavarian_sender, {}).error(),
              incomplete + " (" + path + ")");
  }
  // The plus sign is optional, so "#+1" reads as instance 1.
  EXPECT_TRUE(
      build_income_tax_transfer(declaration_of({{"N#+1/Person", "PersonB"}}), inputs, bavarian_sender, {}));
}

// The first three paths get 0, 1 and 2 with no gaps, so comment lines take no number, and a parent
// stands before its children.
TEST(IncomeTaxTransfer, the_element_order_numbers_the_paths_and_skips_the_comments) {
  const auto& order = income_tax_element_order();
  EXPECT_EQ(order.at("ESt1A"), 0u);
  EXPECT_EQ(order.at("ESt1A/Art_Erkl"), 1u);
  EXPECT_EQ(order.at("ESt1A/Art_Erkl/E0100001"), 2u);
  EXPECT_EQ(order.count("# The element order"), 0u);
}

class IncomeTaxFiling : public elster_filing::test::ElsterWorkspace {
 protected:
  // The base fixture is set up first, then the income-tax commands are added to its application,
  // so that the tests can reach them by name as a client would.
  void SetUp() override {
    ElsterWorkspace::SetUp();
    register_commands(app_.commands());
  }
  app::Reply save(std::int32_t year, const records::IncomeTaxInputs& inputs) {
    return call("save_income_tax_inputs",
                R"({"year":)" + std::to_string(year) + R"(,"inputs":)" + records::write_json(inputs) + "}");
  }
  // Gives the filing's JSON on success and marks a refusal with a prefix, so one string comparison
  // tells both the outcome and its message.
  std::string send(std::int32_t year) {
    app::Reply reply = call("elster_send_income_tax", R"({"year":)" + std::to_string(year) + R"(,"pin":")" +
                                                          elster_filing::test::kPin + R"("})");
    return reply.ok() ? reply.text() : "refused: " + reply.text();
  }
};

TEST_F(IncomeTaxFiling, a_year_is_checked_and_sent_and_a_second_send_corrects_the_first) {
  store_certificate();
  ASSERT_TRUE(save(2026, sample_inputs()).ok());
  auto checked = call("elster_check_income_tax", R"({"year":2026})");
  ASSERT_TRUE(checked.ok()) << checked.text();
  // The library's last data is printed on failure, as the findings alone would not show what was
  // handed over.
  EXPECT_EQ(checked.text(), R"({"findings":[],"error":null})") << eric_.last_data();
  // These look at what reached the library, so they cover the whole way from saved inputs through
  // the envelope.
  EXPECT_NE(eric_.last_data().find("<ID>86095742719</ID>"), std::string::npos) << eric_.last_data();
  EXPECT_NE(eric_.last_data().find("<E0100201>Muster</E0100201>"), std::string::npos);
  EXPECT_NE(eric_.journal().find("ESt_2026"), std::string::npos) << eric_.journal();

  const auto first = records::read_json<records::Filing>(send(2026));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->kind, "income-tax");
  EXPECT_EQ(first->period, "2026");
  EXPECT_FALSE(first->corrects);
  const auto second = records::read_json<records::Filing>(send(2026));
  ASSERT_TRUE(second) << second.error();
  // The link is the first filing's event id, so the second send has to find the earlier filing of
  // the same kind and period.
  EXPECT_EQ(second->corrects, first->eventId);
}

TEST_F(IncomeTaxFiling, stops_before_the_library_without_inputs_for_another_year_and_while_incomplete) {
  store_certificate();
  const std::string missing = i18n::translate("core-accounting.incomeTaxInputsMissing");
  // Absent inputs fail while the submission is prepared, so the check command itself is refused
  // and its text is the bare message.
  EXPECT_EQ(call("elster_check_income_tax", R"({"year":2026})").text(), missing);
  EXPECT_EQ(send(2026), "refused: " + missing);

  ASSERT_TRUE(save(2025, sample_inputs()).ok());
  const std::string year = i18n::translate("core-accounting.elsterIncomeTaxYear", {{"year", 2025}});
  // Here the inputs exist and the refusal comes from the builder. The check then answers with a
  // CheckReply that carries the message in its error, whereas the send is still refused outright.
  EXPECT_EQ(call("elster_check_income_tax", R"({"year":2025})").text(),
            records::write_json(eric::CheckReply{{}, year}));
  EXPECT_EQ(send(2025), "refused: " + year);

  records::IncomeTaxInputs incomplete = sample_inputs();
  // Four digits instead of five leave the declaration with a stop, although saving such inputs
  // succeeds: unfinished inputs may be stored but not filed.
  incomplete.postcode = "1234";
  ASSERT_TRUE(save(2026, incomplete).ok());
  const std::string stop = i18n::translate("core-accounting.elsterIncomeTaxIncomplete");
  EXPECT_EQ(call("elster_check_income_tax", R"({"year":2026})").text(),
            records::write_json(eric::CheckReply{{}, stop}));
  EXPECT_EQ(send(2026), "refused: " + stop);
  // After all these attempts the journal holds no income-tax data kind, so none of them got as far
  // as the library.
  EXPECT_EQ(eric_.journal().find("ESt_"), std::string::npos);
}

}  // namespace
}  // namespace moraven::income_tax_return
