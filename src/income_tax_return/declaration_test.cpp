/*
 * Builds declarations from the shared sample inputs with one or a few values changed, then reads
 * the result back by element path, by stop and by missing name. A path that must stay unwritten is
 * tested as strictly as one that must carry a value. Amounts go in as cents and come out as the
 * text of the form, so the expected strings also fix the rounding and the date format.
 */
#include "income_tax_return/declaration.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "income_tax_return/test_support.hpp"

namespace moraven::income_tax_return {
namespace {

using records::IncomeTaxInputs;

// Leaves out both businesses and claims no home-office days, so whatever stands in the result
// comes from the inputs alone. Tests with a business call build_income_tax_record themselves.
IncomeTaxDeclaration build(const IncomeTaxInputs& inputs, std::int32_t year = 2026) {
  return build_income_tax_record(year, inputs, std::nullopt, std::nullopt, 0);
}

// An absent path gives nullopt, which keeps "not written" apart from "written as empty text". The
// first match wins.
std::optional<std::string> value_at(const IncomeTaxDeclaration& declaration, std::string_view path) {
  for (const elster::FieldElement& entry : declaration.entries)
    if (entry.path == path) return entry.value;
  return std::nullopt;
}

bool has_stop(const IncomeTaxDeclaration& declaration, IncomeTaxStop stop) {
  return std::ranges::find(declaration.stops, stop) != declaration.stops.end();
}

// Person B is a copy of person A under another first name, which makes B as complete as A. The
// marriage date belongs to the fixture because a joint return without it counts as incomplete.
IncomeTaxInputs joint() {
  IncomeTaxInputs inputs = sample_inputs();
  inputs.personB = inputs.personA;
  inputs.personB->firstName = "Max";
  inputs.marriedSince = "2010-06-01";
  return inputs;
}

TEST(IncomeTaxRecord, a_complete_single_return_has_no_stop_and_writes_the_general_data) {
  const IncomeTaxDeclaration declaration = build(sample_inputs());
  EXPECT_TRUE(declaration.stops.empty());
  EXPECT_TRUE(declaration.missing.empty());
  EXPECT_EQ(value_at(declaration, "ESt1A/Art_Erkl/E0100001"), "X");
  EXPECT_EQ(value_at(declaration, "ESt1A/Allg/A/E0100401"), "01.05.1980");
  EXPECT_EQ(value_at(declaration, "ESt1A/Allg/A/E0100402"), "11");
  EXPECT_EQ(value_at(declaration, "ESt1A/Allg/BV/Kto_Inh/E0101601"), "X");
  // The marriage date and person B's elements belong to a joint return and must not appear for a
  // single person.
  EXPECT_FALSE(value_at(declaration, "ESt1A/Allg/A/E0100701"));
  EXPECT_FALSE(value_at(declaration, "ESt1A/Allg/B/E0100901"));
}

TEST(IncomeTaxRecord, a_year_other_than_2026_stops_even_when_nothing_is_missing) {
  const IncomeTaxDeclaration declaration = build(sample_inputs(), 2025);
  // Comparing the whole list shows that the year is the only stop, since the same inputs pass for
  // 2026.
  EXPECT_EQ(declaration.stops, std::vector<IncomeTaxStop>{IncomeTaxStop::year});
}

// Each row changes the address or the account and names what must be reported. "12a" is refused as
// a house number while "12" with the suffix "a" passes; postcodes of four and of six digits both
// fail, and so does an IBAN that does not begin with DE.
TEST(IncomeTaxRecord, lists_unusable_address_parts_and_writes_none_of_them) {
  struct Case {
    std::string houseNumber, suffix, postcode, iban;
    std::vector<std::string> missing;
  };
  const Case cases[] = {{"12a", "", "10115", "DE02120300000000202051", {"houseNumber"}},
                        {"12", "a", "10115", "DE02120300000000202051", {}},
                        {"12", "", "1234", "DE02120300000000202051", {"postcode"}},
                        {"12", "", "123456", "DE02120300000000202051", {"postcode"}},
                        {"12", "", "10115", "AT611904300234573201", {"iban"}}};
  for (const Case& c : cases) {
    IncomeTaxInputs inputs = sample_inputs();
    inputs.houseNumber = c.houseNumber;
    inputs.houseNumberSuffix = c.suffix;
    inputs.postcode = c.postcode;
    inputs.iban = c.iban;
    const IncomeTaxDeclaration declaration = build(inputs);
    EXPECT_EQ(declaration.missing, c.missing) << c.houseNumber << c.postcode << c.iban;
    // An unusable part is left out of the entries as well as reported, so the element exists
    // exactly when the input was usable.
    EXPECT_EQ(value_at(declaration, "ESt1A/Allg/A/E0101206").has_value(), c.houseNumber == "12");
    EXPECT_EQ(value_at(declaration, "ESt1A/Allg/BV/E0102102").has_value(), c.iban.starts_with("DE"));
    // The incomplete stop follows from the missing list: it is set when at least one name is in it
    // and not otherwise.
    EXPECT_EQ(has_stop(declaration, IncomeTaxStop::incomplete), !c.missing.empty());
  }
  IncomeTaxInputs suffixed = sample_inputs();
  suffixed.houseNumber = "12";
  suffixed.houseNumberSuffix = "a";
  EXPECT_EQ(value_at(build(suffixed), "ESt1A/Allg/A/E0101207"), "a");
}

// Both persons lack a first name, one with empty text and one with a single space, yet "firstName"
// appears once. The child's first name has a name of its own in the list. Byte order puts
// "childFirstName" before "city" because h comes before i.
TEST(IncomeTaxRecord, sorts_the_missing_names_and_names_each_once) {
  IncomeTaxInputs inputs = joint();
  inputs.personA.firstName = "";
  inputs.personB->firstName = " ";
  inputs.city = "";
  inputs.children = {records::ChildInputs{"86095742719", "", "2015-01-01", "Berlin", 0, {}, {}, false}};
  EXPECT_EQ(build(inputs).missing, (std::vector<std::string>{"childFirstName", "city", "firstName"}));
}

// With the date present, the joint return marks its own element and writes person B. Taking the
// date away must add exactly one missing name.
TEST(IncomeTaxRecord, a_joint_return_needs_the_marriage_date) {
  IncomeTaxInputs inputs = joint();
  EXPECT_EQ(value_at(build(inputs), "ESt1A/Allg/A/E0100701"), "01.06.2010");
  EXPECT_EQ(value_at(build(inputs), "ESt1A/Allg/Vlg_Art/E0101201"), "X");
  EXPECT_EQ(value_at(build(inputs), "ESt1A/Allg/B/E0100801"), "Max");
  inputs.marriedSince.reset();
  EXPECT_EQ(build(inputs).missing, std::vector<std::string>{"marriedSince"});
  inputs.marriedSince = "2010-06-01";
  // The account holder is marked in one of two elements, so choosing person B must also remove the
  // mark for person A.
  inputs.accountOfB = true;
  EXPECT_EQ(value_at(build(inputs), "ESt1A/Allg/BV/Kto_Inh/E0102402"), "X");
  EXPECT_FALSE(value_at(build(inputs), "ESt1A/Allg/BV/Kto_Inh/E0101601"));
}

TEST(IncomeTaxRecord, stops_for_children_outside_what_the_declaration_covers) {
  const auto child = [](std::string born, bool foster = false, std::int64_t childcare = 0) {
    records::ChildInputs c{"86095742719", "Kim", std::move(born), "Berlin", 310'800, {}, {}, foster};
    // An amount of zero leaves the childcare expense unset instead of storing an expense of
    // nothing.
    if (childcare > 0) c.childcare = records::Expense{"Kita", childcare};
    return c;
  };
  // The same child born in 2015 stops a single return here and passes in the joint return below.
  IncomeTaxInputs single = sample_inputs();
  single.children = {child("2015-01-01")};
  EXPECT_TRUE(has_stop(build(single), IncomeTaxStop::children));
  struct Case {
    records::ChildInputs child;
    bool stops;
  };
  // For 2026 the stops cover a child born during the year, one who turns 18 in it (2026 - 2008),
  // one with childcare costs and a foster child. Children born in 2013 and 2015 without any of
  // these pass.
  const Case cases[] = {{child("2015-01-01"), false},      {child("2026-03-01"), true},
                        {child("2008-01-01"), true},       {child("2012-01-01", false, 10'000), true},
                        {child("2015-01-01", true), true}, {child("2013-01-01"), false}};
  for (const Case& c : cases) {
    IncomeTaxInputs inputs = joint();
    inputs.children = {c.child};
    EXPECT_EQ(has_stop(build(inputs), IncomeTaxStop::children), c.stops) << c.child.birthDate;
  }
}

// The limit applies to the size of an amount, whatever its sign: 100 cents become "1" and -100
// become "-1", while 99 and -99 write nothing. A donation that is dropped takes no number, so the
// second one in the input becomes Einz#0.
TEST(IncomeTaxRecord, writes_amounts_of_at_least_one_euro_and_church_tax_with_cents) {
  IncomeTaxInputs inputs = sample_inputs();
  inputs.donations = {{"Verein", 99, false}, {"Tafel", 100, false}};
  inputs.churchTaxPaidCents = 1'234;
  inputs.personA.insurance.pensionOwnCents = -100;
  inputs.personA.insurance.ruerupCents = -99;
  const IncomeTaxDeclaration declaration = build(inputs);
  EXPECT_EQ(value_at(declaration, "SA/Zuw/Sp_MB/Foerd_st_beg_Zw_Inl/Einz#0/E0108102"), "Tafel");
  EXPECT_EQ(value_at(declaration, "SA/Zuw/Sp_MB/Foerd_st_beg_Zw_Inl/Einz#0/E0108103"), "1");
  EXPECT_FALSE(value_at(declaration, "SA/Zuw/Sp_MB/Foerd_st_beg_Zw_Inl/Einz#1/E0108103"));
  // The single church-tax payment keeps its cents with a decimal comma, 1234 becoming "12,34",
  // while the sum element holds whole euros.
  EXPECT_EQ(value_at(declaration, "SA/KiSt/Gezahlt/Einz#0/E0108004"), "12,34");
  EXPECT_EQ(value_at(declaration, "SA/KiSt/Gezahlt/Sum/E0107601"), "12");
  EXPECT_EQ(value_at(declaration, "VOR/AVor#0/E2000601"), "-1");
  EXPECT_FALSE(value_at(declaration, "VOR/AVor#0/E2000701"));
}

TEST(IncomeTaxRecord, numbers_the_ways_to_work_and_checks_their_period) {
  IncomeTaxInputs inputs = sample_inputs();
  records::Wages wages;
  wages.taxClass = 1;
  // The empty entry in the middle is skipped without using up a number, so the third becomes
  // Erste_Taetig#1 and no #2 exists. Its period has a start but no end, which is what reports
  // "commutePeriod"; the first has both and is written as day and month only.
  wages.commutes = {records::Commute{"", "Werk", "2026-03-01", "2026-12-31", 100, 20, 0},
                    records::Commute{"", "", "", "", 0, 0, 0},
                    records::Commute{"", "Büro", "2026-01-01", "", 10, 5, 0}};
  inputs.personA.wages = wages;
  const IncomeTaxDeclaration declaration = build(inputs);
  EXPECT_EQ(value_at(declaration, "N#0/Wk/EP/Erste_Taetig#0/E0203101"), "01.03-31.12");
  EXPECT_EQ(value_at(declaration, "N#0/Wk/EP/Erste_Taetig#1/E0203501"), "Büro");
  EXPECT_FALSE(value_at(declaration, "N#0/Wk/EP/Erste_Taetig#2/E0203501"));
  EXPECT_EQ(declaration.missing, std::vector<std::string>{"commutePeriod"});
}

// The same figures are altered step by step, so each later check builds on the changes before it.
// A profit of 5,000,000 cents is written as "50000" and the multiplier 400.0 as "400", without
// decimals.
TEST(IncomeTaxRecord, writes_a_whole_multiplier_and_asks_for_the_rate_without_a_trade_tax) {
  country::de::BusinessFigures trade;
  trade.profitCents = 5'000'000;
  trade.activity = "trade";
  trade.description = "Laden";
  trade.tradeTax = country::de::BusinessTradeTax{1'000'000, 400.0, 500'000, 120'000};
  auto declaration = build_income_tax_record(2026, sample_inputs(), trade, std::nullopt, 0);
  EXPECT_EQ(value_at(declaration, "G#0/St_Erm_P35/Ang_GSt_GMB/Einz_Betr/Zu_zah_GSt_VZ/E0801705"), "400");
  EXPECT_EQ(value_at(declaration, "G#0/Gew/Einz_U/Betr_1_2/E0800302"), "50000");
  // A multiplier with a fraction is not written at all, neither rounded nor cut off.
  trade.tradeTax->multiplier = 400.5;
  trade.tradeTax->tradeTaxCents.reset();
  declaration = build_income_tax_record(2026, sample_inputs(), trade, std::nullopt, 0);
  EXPECT_FALSE(value_at(declaration, "G#0/St_Erm_P35/Ang_GSt_GMB/Einz_Betr/Zu_zah_GSt_VZ/E0801705"));
  EXPECT_EQ(declaration.missing, std::vector<std::string>{"tradeTaxRate"});
  // An unknown profit is a stop of its own and not an entry in the missing list.
  trade.profitCents.reset();
  EXPECT_TRUE(has_stop(build_income_tax_record(2026, sample_inputs(), trade, std::nullopt, 0),
                       IncomeTaxStop::profit_open));
}

// Statutory health and private care contributions are both present, so both groups are written,
// but the refund of 5,000 cents may count only once and goes to the statutory group as "50".
TEST(IncomeTaxRecord, writes_refunds_once_in_the_statutory_group_without_private_health_insurance) {
  IncomeTaxInputs inputs = sample_inputs();
  inputs.personA.insurance.statutoryHealthCents = 300'000;
  inputs.personA.insurance.privateCareCents = 20'000;
  inputs.personA.insurance.refundedCents = 5'000;
  const IncomeTaxDeclaration declaration = build(inputs);
  EXPECT_EQ(value_at(declaration, "VOR/Beitr_g_KV_PV_Inl#0/And_Pers/E2002207"), "50");
  EXPECT_EQ(value_at(declaration, "VOR/Beitr_p_KV_PV_Inl#0/E2003202"), "200");
  EXPECT_FALSE(value_at(declaration, "VOR/Beitr_p_KV_PV_Inl#0/E2003302"));
  // Without a statutory group the refunds stand in the private one.
  inputs.personA.insurance.statutoryHealthCents = 0;
  const IncomeTaxDeclaration private_only = build(inputs);
  EXPECT_EQ(value_at(private_only, "VOR/Beitr_p_KV_PV_Inl#0/E2003302"), "50");
}

// The first two numbers differ only in the fifth digit. The third is in the usual notation with
// slashes, which is refused because the text is taken as it stands and no separators are removed.
TEST(IsElsterTaxNumber, takes_thirteen_digits_with_a_zero_as_the_fifth) {
  EXPECT_TRUE(is_elster_tax_number("1121081508150"));
  EXPECT_FALSE(is_elster_tax_number("1121181508150"));
  EXPECT_FALSE(is_elster_tax_number("21/815/08150"));
}

}  // namespace
}  // namespace moraven::income_tax_return
