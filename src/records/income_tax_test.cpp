/*
 * Pins the JSON forms of the income tax and partner handover records by comparing exact texts, so
 * a changed key, field order or omission rule shows up at once. The tests share one minimal input
 * and the longer text it becomes when written, and derive variants by cutting or inserting pieces.
 * Reading is tried both from JSON text and from a command's argument object, and the refusal cases
 * fix the wording a caller gets.
 */
#include "records/income_tax.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

using testing::Refusal;
using testing::rewrite;
using testing::rewrite_value;
using testing::value_refusal;

// Other tests edit this text, so its shape matters: `{` is the first byte, and `iban` comes last,
// so cutting it with its leading comma leaves a valid object.
constexpr std::string_view smallest_inputs =
    R"({"personA":{"idNumber":"12345678901","firstName":"Erika","lastName":"Muster","birthDate":"1980-05-01",)"
    R"("religion":"ev"},"street":"Hauptstr.","houseNumber":"1","postcode":"10115","city":"Berlin",)"
    R"("iban":"DE02120300000000202051"})";

// Eighteen amounts in the order the writer emits them. `noSubsidy` does not appear because it is
// false here and a false flag is left out.
constexpr std::string_view zero_insurance =
    R"({"pensionEmployeeCents":0,"pensionEmployerCents":0,"professionalPensionCents":0,"pensionOwnCents":0,)"
    R"("ruerupCents":0,"healthEmployeeCents":0,"careEmployeeCents":0,"healthSubsidyCents":0,"careSubsidyCents":0,)"
    R"("unemploymentCents":0,"statutoryHealthCents":0,"statutorySickPayCents":0,"statutoryCareCents":0,)"
    R"("statutoryExtraCents":0,"privateHealthCents":0,"privateCareCents":0,"privateExtraCents":0,"refundedCents":0})";

// Differs from the smallest inputs in two places: `insurance` is filled in inside `personA`, and
// two church tax zeros follow `iban`.
std::string smallest_written() {
  return std::string(R"({"personA":{"idNumber":"12345678901","firstName":"Erika","lastName":"Muster",)"
                     R"("birthDate":"1980-05-01","religion":"ev","insurance":)") +
         std::string(zero_insurance) +
         R"(},"street":"Hauptstr.","houseNumber":"1","postcode":"10115","city":"Berlin",)"
         R"("iban":"DE02120300000000202051","churchTaxPaidCents":0,"churchTaxRefundedCents":0})";
}

TEST(IncomeTaxInputsForm, the_smallest_inputs_are_written_with_zero_church_tax_and_insurance) {
  EXPECT_EQ(rewrite<IncomeTaxInputs>(smallest_inputs), smallest_written());
  EXPECT_EQ(rewrite_value<IncomeTaxInputs>(smallest_inputs), smallest_written());
  EXPECT_EQ(rewrite<IncomeTaxInputs>(smallest_written()), smallest_written());
}

TEST(IncomeTaxInputsForm, inputs_with_every_key_round_trip_byte_for_byte) {
  // The insurance amounts run from 1 to 18, so two keys stored in one member would change the
  // text. The second commute gives just `place`, `days` and `kilometers`; its other members must
  // stay absent when written.
  const std::string person_b = std::string(
      R"({"idNumber":"2","firstName":"Max","lastName":"Muster","title":"Dr.","birthDate":"1979-01-01",)"
      R"("religion":"rk","occupation":"Arzt","wages":{"taxClass":3,"grossCents":6000000,)"
      R"("wageTaxCents":900000,"solidarityCents":0,"churchTaxCents":7000,"partnerChurchTaxCents":0,)"
      R"("commutes":[{"employer":"Klinik","place":"Berlin","from":"2025-01-01","to":"2025-12-31",)"
      R"("days":200,"kilometers":12,"carKilometers":12},{"place":"Potsdam","days":10,"kilometers":30}],)"
      R"("commuteTaxFreeCents":10000,"commuteFlatTaxedCents":500,"homeOfficeDays":20,)"
      R"("unionFees":{"label":"Verdi","cents":24000},"expenses":[{"label":"Fachbuch","cents":4999}]},)"
      R"("insurance":{"pensionEmployeeCents":1,"pensionEmployerCents":2,"professionalPensionCents":3,)"
      R"("pensionOwnCents":4,"ruerupCents":5,"healthEmployeeCents":6,"careEmployeeCents":7,)"
      R"("healthSubsidyCents":8,"careSubsidyCents":9,"unemploymentCents":10,"statutoryHealthCents":11,)"
      R"("statutorySickPayCents":12,"statutoryCareCents":13,"statutoryExtraCents":14,)"
      R"("privateHealthCents":15,"privateCareCents":16,"privateExtraCents":17,"refundedCents":18,)"
      R"("noSubsidy":true},"disabilityInsurance":[{"label":"BU","cents":100}],)"
      R"("otherInsurance":[{"label":"Haftpflicht","cents":80}],"disability":{"degree":50,"walking":true,)"
      R"("exceptionalWalking":true,"severe":true,"careLevelHigh":true,"before2026":true},)"
      R"("donationsTransmittedCents":300,"riesterIncomeCents":4000000})");
  // `personA` must carry the zero insurance, because the writer would add it and break the byte
  // comparison. `reimbursedCents` has to stay although it is 0, and the negative `profitCents`
  // must survive as well.
  const std::string full =
      std::string(
          R"({"personA":{"idNumber":"1","firstName":"Erika","lastName":"Muster","birthDate":"1980-05-01",)"
          R"("religion":"ev","insurance":)") +
      std::string(zero_insurance) + R"(},"personB":)" + person_b +
      R"(,"marriedSince":"2010-06-01","street":"Hauptstr.","houseNumber":"1","houseNumberSuffix":"a",)"
      R"("postcode":"10115","city":"Berlin","phone":"030 1","iban":"DE02","accountOfB":true,)"
      R"("churchTaxPaidCents":100,"churchTaxRefundedCents":50,"donations":[{"recipient":"Partei","cents":100,)"
      R"("party":true},{"recipient":"Verein","cents":5}],"householdServices":[{"label":"Reinigung","cents":60000}],)"
      R"("craftsmen":[{"label":"Maler","invoiceCents":100000,"labourCents":70000}],)"
      R"("illnessCosts":[{"label":"Brille","cents":30000,"reimbursedCents":0}],)"
      R"("children":[{"idNumber":"3","firstName":"Kim","birthDate":"2015-02-02","familyOffice":"Berlin",)"
      R"("childBenefitCents":300000,"childcare":{"label":"Kita","cents":200000},"riesterAllowance":"A",)"
      R"("foster":true}],"partnerBusiness":{"activity":"trade","description":"Laden","profitCents":-100,)"
      R"("tradeTax":{"earningsCents":1,"measureCents":2,"rate":400,"tradeTaxCents":3}},"taxNumber":"21/815/08150",)"
      R"("outOfScope":true})";
  EXPECT_EQ(rewrite<IncomeTaxInputs>(full), full);
  EXPECT_EQ(rewrite_value<IncomeTaxInputs>(full), full);
}

TEST(IncomeTaxInputsForm, leaves_out_false_flags_zero_commute_payments_and_empty_lists) {
  // Both empty lists vanish, while three amounts the input lacks appear as 0: a missing amount
  // reads as 0, but only certain zeros are dropped in writing.
  const std::string_view wages =
      R"({"taxClass":1,"grossCents":100,"wageTaxCents":10,"commutes":[],"expenses":[]})";
  EXPECT_EQ(rewrite<Wages>(wages),
            R"({"taxClass":1,"grossCents":100,"wageTaxCents":10,"solidarityCents":0,"churchTaxCents":0,)"
            R"("partnerChurchTaxCents":0})");
  Wages built;
  EXPECT_EQ(write_json(built).find("commuteTaxFreeCents"), std::string::npos);
  // A zero given explicitly is dropped like a missing one, also one level down: `carKilometers`
  // goes, `days` and `kilometers` remain.
  EXPECT_EQ(rewrite<Wages>(R"({"taxClass":1,"grossCents":1,"wageTaxCents":1,"commuteTaxFreeCents":0,)"
                           R"("commuteFlatTaxedCents":0,"commutes":[{"place":"p","days":1,"kilometers":2,)"
                           R"("carKilometers":0}]})"),
            R"({"taxClass":1,"grossCents":1,"wageTaxCents":1,"solidarityCents":0,"churchTaxCents":0,)"
            R"("partnerChurchTaxCents":0,"commutes":[{"place":"p","days":1,"kilometers":2}]})");
  std::string text(smallest_inputs);
  // Position 1 is just behind the opening brace, and the inserted piece ends in a comma so that
  // `personA` can follow it.
  text.insert(1, R"("accountOfB":false,"outOfScope":false,"donations":[],)");
  EXPECT_EQ(rewrite<IncomeTaxInputs>(text), smallest_written());
  // Empty strings are values and are written, unlike empty lists. An empty `insurance` object is
  // accepted, so no amount in it is required.
  EXPECT_EQ(
      rewrite<PersonInputs>(R"({"idNumber":"","firstName":"","lastName":"","birthDate":"","religion":"",)"
                            R"("insurance":{}})"),
      std::string(
          R"({"idNumber":"","firstName":"","lastName":"","birthDate":"","religion":"","insurance":)") +
          std::string(zero_insurance) + "}");
}

TEST(IncomeTaxInputsForm, refuses_with_the_conventions_texts) {
  // `member` must occur in the text, leading comma included. If it does not, `find` gives npos and
  // `erase` throws std::out_of_range.
  auto without = [](std::string_view member) {
    std::string text(smallest_inputs);
    text.erase(text.find(member), member.size());
    return text;
  };
  EXPECT_EQ(value_refusal<IncomeTaxInputs>(without(R"(,"iban":"DE02120300000000202051")")),
            "missing field `iban`");

  // The unknown-key text lists the accepted keys in declared order, so a new insurance field
  // changes it. A `taxClass` of -1 is an invalid value, not an invalid type, because it is an
  // integer that lies outside u8. Null does not stand for absence in `insurance` or `severe`.
  const Refusal persons[] = {
      {R"({"idNumber":"1","firstName":"E","lastName":"M","birthDate":"b","religion":"r","insurance":{"x":1}})",
       "unknown field `x`, expected one of `pensionEmployeeCents`, `pensionEmployerCents`, "
       "`professionalPensionCents`, `pensionOwnCents`, `ruerupCents`, `healthEmployeeCents`, "
       "`careEmployeeCents`, "
       "`healthSubsidyCents`, `careSubsidyCents`, `unemploymentCents`, `statutoryHealthCents`, "
       "`statutorySickPayCents`, `statutoryCareCents`, `statutoryExtraCents`, `privateHealthCents`, "
       "`privateCareCents`, `privateExtraCents`, `refundedCents`, `noSubsidy`"},
      {R"({"idNumber":"1","firstName":"E","lastName":"M","birthDate":"b"})", "missing field `religion`"},
      {R"({"idNumber":"1","firstName":"E","lastName":"M","birthDate":"b","religion":"r","insurance":null})",
       "invalid type: null, expected struct Insurance"},
      {R"({"idNumber":"1","firstName":"E","lastName":"M","birthDate":"b","religion":"r",)"
       R"("wages":{"taxClass":-1,"grossCents":0,"wageTaxCents":0}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"idNumber":"1","firstName":"E","lastName":"M","birthDate":"b","religion":"r",)"
       R"("disability":{"degree":50,"severe":null}})",
       "invalid type: null, expected a boolean"},
  };
  for (const Refusal& c : persons) EXPECT_EQ(value_refusal<PersonInputs>(c.json), c.text) << c.json;

  // u16 ends at 65535, so 70000 is out of range though it is an integer.
  EXPECT_EQ(value_refusal<Commute>(R"({"place":"p","days":70000,"kilometers":1})"),
            "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(value_refusal<CraftsmanInvoice>(R"({"label":"Maler","invoiceCents":1})"),
            "missing field `labourCents`");
  // The first missing required field in declared order is named. `earningsCents` is missing too
  // and is declared earlier, so this also shows that it may be left out.
  EXPECT_EQ(value_refusal<PartnerTradeTax>(R"({"rate":400})"), "missing field `measureCents`");
}

TEST(IncomeTaxInputsForm, a_command_argument_that_does_not_read_names_the_argument_and_the_command) {
  std::string without_iban(smallest_inputs);
  // The 32 bytes are the comma, key, colon and opening quote (9), the 22 characters of the number
  // and the closing quote, so the object's final brace stays.
  without_iban.erase(without_iban.find(R"(,"iban")"), 32);
  Value args = parse_json(R"({"year":2025,"inputs":)" + without_iban + "}").value();
  Result<IncomeTaxInputs> inputs = read_argument<IncomeTaxInputs>(args, "income_tax_preview", "inputs");
  ASSERT_FALSE(inputs);
  EXPECT_EQ(inputs.error(), "invalid args `inputs` for command `income_tax_preview`: missing field `iban`");
  // An absent argument gets two nested texts: the missing-key sentence becomes the reason inside
  // the invalid-args sentence, so the command is named twice.
  Result<IncomeTaxInputs> missing = read_argument<IncomeTaxInputs>(parse_json(R"({"year":2025})").value(),
                                                                   "save_income_tax_inputs", "inputs");
  EXPECT_EQ(
      missing.error(),
      "invalid args `inputs` for command `save_income_tax_inputs`: command save_income_tax_inputs missing "
      "required key inputs");
}

TEST(PartnerHandoverForms, write_their_golden_texts) {
  PartnerHandover handover;
  handover.year = 2025;
  handover.person =
      read_json<PersonInputs>(R"({"idNumber":"1","firstName":"E","lastName":"M","birthDate":"b",)"
                              R"("religion":"r"})")
          .value();
  std::string written = write_json(handover);
  // `rfind` from position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(written.rfind(R"({"year":2025,"person":{"idNumber":"1",)", 0), 0u) << written;
  EXPECT_EQ(written.find("business"), std::string::npos);
  // Defaults filled in on reading must equal those of a record built in code.
  EXPECT_EQ(*read_json<PartnerHandover>(written), handover);

  Envelope envelope{std::string(partner_handover_format), 2, "c2FsdHNhbHRzYWx0c2FsdA==", "bm9uY2Vub25jZW5v",
                    "ZGF0YQ=="};
  // The name `moraven-partner-handover` has 7 + 1 + 7 + 1 + 8 = 24 bytes.
  EXPECT_EQ(partner_handover_format.size(), 24u);
  EXPECT_EQ(write_json(envelope),
            R"({"format":"moraven-partner-handover","version":2,"salt":"c2FsdHNhbHRzYWx0c2FsdA==",)"
            R"("nonce":"bm9uY2Vub25jZW5v","data":"ZGF0YQ=="})");
  // Digits inside a string are not converted: a quoted version is refused by its type.
  EXPECT_EQ(value_refusal<Envelope>(R"({"format":"f","version":"2","salt":"","nonce":"","data":""})"),
            "invalid type: string \"2\", expected u8");
}

}  // namespace
}  // namespace moraven::records
