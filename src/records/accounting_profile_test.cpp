/*
 * Pins down the exact JSON that AccountingProfile and its nested records read and write: key
 * order, number spelling and the wording of refusals. Two shared texts carry most of the tests,
 * the profile with nothing set and the profile with all 42 keys; they are read, written again and
 * compared, or changed by a member to provoke an error. Refusals of plain text end in a line and
 * column, those from the value helpers have no position. The last tests do the same for single
 * contracts and yearly inputs.
 */
#include "records/accounting_profile.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

using testing::Refusal;
using testing::rewrite;
using testing::rewrite_value;
using testing::text_refusal;
using testing::value_refusal;

// What a default-constructed profile writes. Keys missing here, such as `contracts` or
// `marginScheme`, are left out at their default, while unset ones such as `legalForm` stand as
// null. Tests edit copies by searching for exact members, so new spacing would break them too.
constexpr std::string_view default_profile =
    R"({"profitMethod":"cash","taxModel":"standard","country":"DE","fiscalYearStartMonth":1,)"
    R"("chartOfAccounts":null,"accountLength":null,"advisorNumber":"","clientNumber":"","bankAccount":"",)"
    R"("additionalBankAccounts":[],"clearingAccount":"","categoryAccounts":{},"taxKeys":{},"euerFields":{},)"
    R"("legalForm":null,"taxAssessment":null,"otherTaxableIncome":null,"taxPrepayments":null,"tradeTaxRate":null})";

// Members stand in the order the writer uses, map keys are already sorted and floating-point
// values have a decimal (500.0), because the round trip compares bytes. A key that vanishes at its
// default needs another value here. The key `2025a` shows that `fiscalYearChanges` is not held to
// four-digit years.
constexpr std::string_view full_profile =
    R"({"contracts":[{"id":"k1","vendor":"Vermieter","grossAmount":500.0,"vatRate":0.0,"category":"Miete",)"
    R"("rhythm":"monthly","nextDate":"2025-02-01","day":1,"until":"2026-12-31","kind":"income","turnover":true}],)"
    R"("profitMethod":"cash","taxModel":"small-business","taxModelFrom":2024,"vatBasis":"agreed","vatBasisFrom":2023,)"
    R"("foundingYear":2019,"country":"DE","fiscalYearStartMonth":7,"fiscalYearChanges":{"2024":7,"2025a":1},)"
    R"("chartOfAccounts":"SKR04","accountLength":4,"advisorNumber":"1001","clientNumber":"20002",)"
    R"("advisorContact":"Kanzlei","advisorEmail":"k@example.org","advisorRhythm":"quarterly",)"
    R"("bookkeeperContact":"B","bookkeeperEmail":"b@example.org","bankAccount":"1800",)"
    R"("additionalBankAccounts":[{"id":"b1","name":"Tagesgeld","account":"1810"}],"clearingAccount":"1360",)"
    R"("cashAccount":"1600","categoryAccounts":{"B\u00fcro":"6815","Miete":"6310"},)"
    R"("caseAccounts":{"Miete":{"expense:standard-19":"6311"}},"taxKeys":{"income:standard-19":"automatic"},)"
    R"("euerFields":{"Miete":"150"},"legalForm":"einzelunternehmen","taxAssessment":"joint",)"
    R"("otherTaxableIncome":1200.0,"taxPrepayments":0.5,"tradeTaxRate":410.0,)"
    R"("years":{"2025":{"homeOfficeDays":120,"companyCar":{"listPrice":40000,"listPricePercent":25,"fromMonth":1,)"
    R"("toMonth":12,"inputVat":true,"logbook":false},"furtherWithdrawalsCents":-5,)"
    R"("tradeTax":{"severalMunicipalities":true,"premisesCity":"Ulm","lossCarryforwardCents":100}},"2025-R":{}},)"
    R"("datev":false,"taxOffice":"2166","activity":"profession","businessDescription":"Beratung",)"
    R"("vatExtensions":{"2024":null,"2025":120000},"hiddenHints":["vat:2025-Q1:x"],"vatPeriod":"quarterly",)"
    R"("vatPeriodFrom":2025,"marginScheme":true})";

// The refusal of an unknown key quotes this list in full, in the order of full_profile. A key
// added to the record belongs here at the same place, and in the count of 42 that the array test
// expects.
std::string profile_keys() {
  return "one of `contracts`, `profitMethod`, `taxModel`, `taxModelFrom`, `vatBasis`, `vatBasisFrom`, "
         "`foundingYear`, `country`, `fiscalYearStartMonth`, `fiscalYearChanges`, `chartOfAccounts`, "
         "`accountLength`, `advisorNumber`, `clientNumber`, `advisorContact`, `advisorEmail`, "
         "`advisorRhythm`, "
         "`bookkeeperContact`, `bookkeeperEmail`, `bankAccount`, `additionalBankAccounts`, "
         "`clearingAccount`, "
         "`cashAccount`, `categoryAccounts`, `caseAccounts`, `taxKeys`, `euerFields`, `legalForm`, "
         "`taxAssessment`, `otherTaxableIncome`, `taxPrepayments`, `tradeTaxRate`, `years`, `datev`, "
         "`taxOffice`, `activity`, `businessDescription`, `vatExtensions`, `hiddenHints`, `vatPeriod`, "
         "`vatPeriodFrom`, `marginScheme`";
}

TEST(AccountingProfileForm, the_default_profile_writes_the_keys_that_are_always_there) {
  EXPECT_EQ(write_json(AccountingProfile{}), default_profile);
  EXPECT_EQ(*read_json<AccountingProfile>(default_profile), AccountingProfile{});
}

TEST(AccountingProfileForm, a_profile_with_every_key_round_trips_byte_for_byte) {
  // The literal is raw, so the escaped name is nine plain characters: B, the six of the escape,
  // then ro. The writer puts out the letter as two UTF-8 bytes, the only difference from the
  // input.
  std::string expected(full_profile);
  // Escapes come back as the characters they stand for.
  expected.replace(expected.find("B\\u00fcro"), 9, "B\xC3\xBCro");
  EXPECT_EQ(rewrite<AccountingProfile>(full_profile), expected);
  EXPECT_EQ(rewrite_value<AccountingProfile>(full_profile), expected);
  AccountingProfile profile = *read_json<AccountingProfile>(full_profile);
  // Null in this map is an entry without a value, not a missing entry: `at` would throw if the
  // reader had dropped it.
  EXPECT_EQ(profile.vatExtensions.at("2024"), std::nullopt);
  EXPECT_EQ(profile.vatExtensions.at("2025"), std::optional<std::int64_t>(120000));
  EXPECT_EQ(profile.datev, std::optional<bool>(false));
  EXPECT_EQ(profile.years.at("2025-R"), YearInputs{});
}

TEST(AccountingProfileForm, maps_are_written_in_ascending_byte_order_of_their_keys) {
  AccountingProfile profile;
  // The order of this list plays no part: A (0x41) comes before B (0x42) and M (0x4D). Since bytes
  // are compared, a key that starts with an umlaut (0xC3) would follow every ASCII key.
  profile.categoryAccounts = {{"Miete", "6310"}, {"B\xC3\xBCro", "6815"}, {"Auto", "6520"}};
  EXPECT_NE(write_json(profile).find(
                "\"categoryAccounts\":{\"Auto\":\"6520\",\"B\xC3\xBCro\":\"6815\",\"Miete\":\"6310\"}"),
            std::string::npos);
}

TEST(AccountingProfileForm, defaulted_keys_are_left_out_and_read_back_equal) {
  std::string text(default_profile);
  // Position 1 is just behind the opening brace. The first four members hold defaults and must
  // vanish; the income is a real value and must stay.
  text.insert(
      1, R"("marginScheme":false,"advisorContact":"","contracts":[],"years":{},"otherTaxableIncome":1200,)");
  // The null member has to go, since a key given twice is refused. Searching with `:null` passes
  // over the inserted member, and 26 is the length of the searched text with its comma.
  text.erase(text.find(R"(,"otherTaxableIncome":null)"), 26);
  std::string written = rewrite<AccountingProfile>(text);
  std::string expected(default_profile);
  // The integer 1200 is held as a double, so it comes out as 1200.0, and in the key's usual place
  // rather than at the front.
  expected.replace(expected.find(R"("otherTaxableIncome":null)"), 25, R"("otherTaxableIncome":1200.0)");
  EXPECT_EQ(written, expected);
}

TEST(AccountingProfileForm, a_rate_that_is_not_finite_is_written_as_null) {
  AccountingProfile profile;
  // JSON has no infinity. The null written instead looks just like an unset rate, so the value is
  // lost when the text is read back.
  profile.tradeTaxRate = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_json(profile), default_profile);
}

TEST(AccountingProfileForm, written_as_a_value_tree_its_keys_come_in_byte_order) {
  AccountingProfile profile = *read_json<AccountingProfile>(full_profile);
  std::string sorted = write_json_sorted(profile);
  // Searching backwards from position 0 can only match at the front, so this is a starts-with
  // check. Sorting reaches nested objects too: `account` now precedes `id` and `name`.
  EXPECT_EQ(sorted.rfind(
                R"({"accountLength":4,"activity":"profession","additionalBankAccounts":[{"account":"1810",)"
                R"("id":"b1","name":"Tagesgeld"}],"advisorContact":"Kanzlei","advisorEmail":)",
                0),
            0u)
      << sorted;
  EXPECT_NE(sorted.find(R"("vatPeriod":"quarterly","vatPeriodFrom":2025,"years":{)"), std::string::npos)
      << sorted;
}

TEST(AccountingProfileForm, the_array_form_may_end_after_the_trade_tax_rate) {
  // Array values are matched to keys by position. These 32 reach from `contracts` to
  // `tradeTaxRate`; the ten keys behind, `years` to `marginScheme`, take their defaults.
  const std::string fixed =
      R"([[],"cash","standard",null,null,null,null,"DE",1,{},null,null,"","","","",null,"","","",[],"","",)"
      R"({},{},{},{},null,null,null,null,null])";
  EXPECT_EQ(rewrite_value<AccountingProfile>(fixed), default_profile);
  EXPECT_EQ(rewrite<AccountingProfile>(fixed), default_profile);
  // Cuts the six characters `,null]` and closes the array again, leaving 31 values. The message
  // names the full 42, not the 32 that would be enough.
  std::string first31 = fixed.substr(0, fixed.size() - 6) + "]";
  EXPECT_EQ(value_refusal<AccountingProfile>(first31),
            "invalid length 31, expected struct AccountingProfile with 42 elements");
}

TEST(AccountingProfileForm, refuses_with_the_conventions_texts) {
  auto with = [](std::string_view member) {
    std::string text(default_profile);
    text.insert(1, std::string(member) + ",");
    return text;
  };
  // The text in `from` must occur in the profile: std::string::replace throws std::out_of_range
  // when find has returned npos.
  auto replaced = [](std::string_view from, std::string_view to) {
    std::string text(default_profile);
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A whole number out of range is an invalid value, as 256 and -1 are for u8 (0 to 255); one with
  // a decimal point, even 2025.0, is an invalid type. `marginScheme` and `hiddenHints` may be
  // missing but not null. Errors inside a year, contract or bank account come out with their own
  // text and no path.
  const std::string cases[][2] = {
      {replaced(R"("profitMethod":"cash",)", ""), "missing field `profitMethod`"},
      {with(R"("TaxModel":"x")"), "unknown field `TaxModel`, expected " + profile_keys()},
      {replaced(R"("fiscalYearStartMonth":1)", R"("fiscalYearStartMonth":256)"),
       "invalid value: integer `256`, expected u8"},
      {replaced(R"("fiscalYearStartMonth":1)", R"("fiscalYearStartMonth":7.5)"),
       "invalid type: floating point `7.5`, expected u8"},
      {replaced(R"("accountLength":null)", R"("accountLength":-1)"),
       "invalid value: integer `-1`, expected u8"},
      {with(R"("taxModelFrom":2025.0)"), "invalid type: floating point `2025.0`, expected i32"},
      {with(R"("marginScheme":null)"), "invalid type: null, expected a boolean"},
      {with(R"("hiddenHints":null)"), "invalid type: null, expected a sequence"},
      {with(
           R"("years":{"2025":{"companyCar":{"listPrice":1,"listPricePercent":100,"fromMonth":1,"toMonth":2,)"
           R"("inputVat":false}}})"),
       "missing field `logbook`"},
      {with(
           R"("contracts":[{"id":"k","vendor":"v","grossAmount":1,"vatRate":0,"category":"c","rhythm":"monthly",)"
           R"("nextDate":"d","note":1}])"),
       "unknown field `note`, expected one of `id`, `vendor`, `grossAmount`, `vatRate`, `category`, "
       "`rhythm`, "
       "`nextDate`, `day`, `until`, `kind`, `turnover`"},
      {replaced(R"("additionalBankAccounts":[])", R"("additionalBankAccounts":[{"id":"b","name":"n"}])"),
       "missing field `account`"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(value_refusal<AccountingProfile>(json), text) << json;

  // The inserted `taxModel` is read first, so the profile's own one is the duplicate. Comparing
  // only the beginning keeps the column number out of the test.
  std::string refusal = text_refusal<AccountingProfile>(with(R"("taxModel":"standard")"));
  EXPECT_EQ(refusal.rfind("duplicate field `taxModel` at line 1 column ", 0), 0u) << refusal;
}

TEST(ContractForm, leaves_out_what_an_expense_contract_does_not_have) {
  const std::string_view contract =
      R"({"id":"k","vendor":"Versicherung","grossAmount":99.9,"vatRate":0.0,"category":"Versicherungen",)"
      R"("rhythm":"yearly","nextDate":"2025-06-01"})";
  EXPECT_EQ(rewrite<Contract>(contract), contract);
  // An array cannot skip a position, so the unset values are spelled out as null and false; they
  // still vanish from the written object.
  EXPECT_EQ(rewrite_value<Contract>(
                R"(["k","V",99.9,0,"Versicherungen","yearly","2025-06-01",null,null,null,false])"),
            R"({"id":"k","vendor":"V","grossAmount":99.9,"vatRate":0.0,"category":"Versicherungen",)"
            R"("rhythm":"yearly","nextDate":"2025-06-01"})");
  EXPECT_EQ(value_refusal<Contract>(R"(["k","V",99.9,0,"Versicherungen","yearly"])"),
            "invalid length 6, expected struct Contract with 11 elements");
  EXPECT_EQ(value_refusal<Contract>(R"({"id":"k","vendor":"V","grossAmount":1,"vatRate":0,"category":"c",)"
                                    R"("rhythm":"monthly","nextDate":"d","turnover":null})"),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(value_refusal<Contract>(R"({"id":"k","vendor":"V","grossAmount":1,"vatRate":0,"category":"c",)"
                                    R"("rhythm":"monthly","nextDate":"d","day":31.0})"),
            "invalid type: floating point `31.0`, expected u8");
}

TEST(YearInputsForm, an_empty_year_is_an_empty_object_and_unknown_keys_are_skipped) {
  EXPECT_EQ(rewrite<YearInputs>("{}"), "{}");
  // Unlike a profile or a contract, a year skips keys it does not know. A null for `officeMonths`
  // counts as unset.
  EXPECT_EQ(rewrite<YearInputs>(R"({"later":{"x":[1]},"officeMonths":null,"commuteDays":10})"),
            R"({"commuteDays":10})");
  EXPECT_EQ(rewrite<YearInputs>(R"([5,2])"), R"({"homeOfficeDays":5,"officeMonths":2})");
  // The greatest u16 is 65535, so this is the first number refused.
  EXPECT_EQ(value_refusal<YearInputs>(R"({"homeOfficeDays":65536})"),
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(rewrite<TradeTaxInputs>(R"({"outOfScope":false,"beganOn":"2025-04-01"})"),
            R"({"beganOn":"2025-04-01"})");
  EXPECT_EQ(
      rewrite<CompanyCar>(R"({"listPrice":1,"listPricePercent":25,"fromMonth":1,"toMonth":12,)"
                          R"("inputVat":true,"logbook":false,"plate":"UL-X 1","commutePercent":null})"),
      R"({"listPrice":1,"listPricePercent":25,"fromMonth":1,"toMonth":12,"inputVat":true,"logbook":false})");
  // `logbook` has no default: false must be stated, and it is written out rather than dropped.
  EXPECT_EQ(value_refusal<CompanyCar>(R"({"listPrice":1,"listPricePercent":25,"fromMonth":1,"toMonth":12,)"
                                      R"("inputVat":true})"),
            "missing field `logbook`");
  EXPECT_EQ(
      rewrite<CompanyCar>(R"([1,100,1,12,false,true,30])"),
      R"({"listPrice":1,"listPricePercent":100,"fromMonth":1,"toMonth":12,"inputVat":false,"logbook":true,)"
      R"("privatePercent":30})");
}

}  // namespace
}  // namespace moraven::records
