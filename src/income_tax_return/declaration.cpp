/*
 * Translates a year's income-tax inputs and the figures of up to two businesses into the field
 * paths and text values of an ELSTER declaration. build_income_tax_record walks the sections in a
 * fixed order and hands one Builder through the section functions, which append entries and, for
 * input they cannot use, a name to the missing list. Unusable input does not end the run: the
 * record is built to the end, and missing names lead to the stop "incomplete" beside those for
 * year, scope, open profit and children. Amounts arrive in cents and mostly leave as whole euros.
 */
#include "income_tax_return/declaration.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "backup/report_pieces.hpp"
#include "csv_transfer/cells.hpp"
#include "tax/bank_values.hpp"
#include "tax/dates.hpp"

namespace moraven::income_tax_return {

namespace {

using records::Expense;
using records::IncomeTaxInputs;
using records::PersonInputs;

// Compares with the ASCII range, so it depends on no locale and needs no cast for negative char
// values, as std::isdigit would.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// std::all_of is true for an empty range, so without the first test an empty house number would
// pass as a number.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// The result is a view into the argument and lives no longer than that text. The npos test covers
// text of blanks alone, for which the length below would make no sense. For " 12 " first is 1 and
// the last hit 2, so the length is 2 - 1 + 1 = 2.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Integer division cuts towards zero: 1999 cents give "19", -150 give "-1", and 99 give "0".
std::string euros_text(std::int64_t cents) { return std::to_string(cents / 100); }

// Accepts both signs, so a negative amount of a euro or more is kept; -99 to 99 cents would be
// written as "0".
bool at_least_one_euro(std::int64_t cents) { return cents >= 100 || cents <= -100; }

// A person's religion must equal one of these strings exactly. Keep the size in step with the
// list: a larger one would be filled up with empty views, and an empty religion would then be
// accepted.
constexpr std::array<std::string_view, 22> religion_codes = {"11", "03", "02", "05", "20", "21", "07", "16",
                                                             "13", "14", "15", "17", "25", "19", "26", "18",
                                                             "27", "28", "12", "29", "24", "04"};

// Same DD.MM-DD.MM form as commute_period gives. child_groups states it for each child;
// children_outside raises a stop for a child born in the year or later, for whom it would not
// hold.
constexpr std::string_view whole_year = "01.01-31.12";

// Collects the entries and the missing names while the record is built.
class Builder {
 public:
  std::vector<elster::FieldElement> entries;
  // May hold a name several times while the sections run; build_income_tax_record sorts the names
  // and removes the repeats at the end.
  std::vector<std::string> missing;

  // Drops empty values, so callers can pass optional texts without a check and no empty field
  // reaches the record.
  void put(std::string path, std::string_view value) {
    if (!value.empty()) entries.push_back({std::move(path), std::string(value)});
  }
  void text(std::string path, std::string_view value) { put(std::move(path), trimmed(value)); }
  // A blank value is reported under its name and gets no entry; the caller carries on with its
  // next field.
  void required(std::string path, std::string_view value, std::string_view name) {
    if (trimmed(value).empty()) {
      lacks(name);
      return;
    }
    text(std::move(path), value);
  }
  // Writes zero as well. Where an amount below one euro must leave no field, euros_from_1 is the
  // one to use: 99 cents write nothing, 100 write "1".
  void euros(std::string path, std::int64_t cents) { put(std::move(path), euros_text(cents)); }
  void euros_from_1(std::string path, std::int64_t cents) {
    if (at_least_one_euro(cents)) euros(std::move(path), cents);
  }
  void comma(std::string path, std::int64_t cents) {
    put(std::move(path), csv_transfer::format_cents_comma(cents));
  }
  // The entry holds the German form of the ISO date; a text that german_date cannot convert is
  // reported instead of being written as it stands.
  void date(std::string path, std::string_view iso, std::string_view name) {
    if (auto german = tax::german_date(iso)) {
      put(std::move(path), *german);
    } else {
      lacks(name);
    }
  }
  void lacks(std::string_view name) { missing.emplace_back(name); }
};

// Numbers a repeated group from zero: the third "Einz" is "Einz#2".
std::string indexed(std::string_view group, std::size_t index) {
  return std::string(group) + "#" + std::to_string(index);
}

// The labelled amounts of at least one euro, numbered, with their sum.
void put_amount_list(Builder& out, const std::vector<Expense>& list, std::string_view group,
                     std::string_view instance, std::string_view label_field, std::string_view amount_field,
                     std::string_view sum_field, std::string_view missing_name) {
  std::int64_t sum = 0;
  std::size_t index = 0;
  for (const Expense& expense : list) {
    // Skipping comes before index++, so the written rows are numbered without gaps; negative
    // amounts are skipped too.
    if (expense.cents < 100) continue;
    const std::string prefix = std::string(group) + "/" + indexed(instance, index++) + "/";
    out.required(prefix + std::string(label_field), expense.label, missing_name);
    out.euros(prefix + std::string(amount_field), expense.cents);
    // Adds the euros as cut for each row, so that the sum agrees with the rows: 199 and 250 cents
    // give 1 + 2 = 3, while the total of 449 cents would give 4.
    sum += expense.cents / 100;
  }
  if (index > 0) out.put(std::string(group) + "/Sum/" + std::string(sum_field), std::to_string(sum));
}

// Field names for one person. The rows in religion_code_lines fill it by position, so the order of
// the members and of both rows must change together.
struct PersonCodes {
  std::string_view birthDate, lastName, firstName, title, religion, occupation;
};

// Writes the whole block of personal data, not just the religion. The index must be 0 or 1, as it
// picks one of two rows of field names.
void religion_code_lines(Builder& out, const PersonInputs& person, std::size_t index) {
  static constexpr PersonCodes codes[] = {
      {"E0100401", "E0100201", "E0100301", "E0101004", "E0100402", "E0100403"},
      {"E0101001", "E0100901", "E0100801", "E0102003", "E0101002", "E0101003"}};
  const PersonCodes& c = codes[index];
  const std::string prefix = index == 0 ? "ESt1A/Allg/A/" : "ESt1A/Allg/B/";
  // The number is only checked here and gets no entry; build_income_tax_record carries it in the
  // idNumber and spouseIdNumber of the declaration.
  if (!backup::tax_id_check_digit_valid(person.idNumber)) out.lacks("idNumber");
  out.date(prefix + std::string(c.birthDate), person.birthDate, "birthDate");
  out.required(prefix + std::string(c.lastName), person.lastName, "lastName");
  out.required(prefix + std::string(c.firstName), person.firstName, "firstName");
  out.text(prefix + std::string(c.title), person.title);
  if (std::find(religion_codes.begin(), religion_codes.end(), person.religion) != religion_codes.end()) {
    out.put(prefix + std::string(c.religion), person.religion);
  } else {
    out.lacks("religion");
  }
  out.text(prefix + std::string(c.occupation), person.occupation);
}

std::string person_text(std::size_t index) { return index == 0 ? "PersonA" : "PersonB"; }

// A multiplier written as a whole number when it has no fraction.
std::optional<std::string> whole_multiplier(const std::optional<double>& multiplier) {
  // The tests for finite and for at most 1e15 must come before the cast, since converting a double
  // outside the integer's range is undefined. 410.0 gives "410"; 410.5 gives none.
  if (!multiplier || !std::isfinite(*multiplier) || *multiplier <= 0 ||
      std::trunc(*multiplier) != *multiplier || *multiplier > 1e15)
    return std::nullopt;
  return std::to_string(static_cast<std::int64_t>(*multiplier));
}

// Picks the annex by activity: "trade" goes to G, "profession" to its own group in S, and whatever
// else to the other self-employed work in S. A new activity value would land in that last group
// unless it gets a branch of its own.
void business_annex(Builder& out, const country::de::BusinessFigures& figures, std::size_t index) {
  const std::string p = person_text(index);
  // An open profit is written as 0 here; build_income_tax_record has by then added the stop
  // profit_open for it.
  const std::int64_t profit = figures.profitCents.value_or(0);
  if (figures.activity == "trade") {
    const std::string g = indexed("G", index);
    out.put(g + "/Person", p);
    out.required(g + "/Gew/Einz_U/Betr_1_2/E0800301", figures.description, "description");
    out.euros(g + "/Gew/Einz_U/Betr_1_2/E0800302", profit);
    // Without a positive measure amount the annex ends with the profit, and the trade-tax fields
    // below are left out.
    if (!figures.tradeTax || figures.tradeTax->measureCents <= 0) return;
    const country::de::BusinessTradeTax& trade = *figures.tradeTax;
    if (!trade.tradeTaxCents) out.lacks("tradeTaxRate");
    const std::string fixed = g + "/St_Erm_P35/Ang_GSt_GMB/Einz_Betr/Festzus_GMB_VZ/";
    out.put(fixed + "E0801605", "6");
    // The fixed amount goes with known earnings, even where those are below one euro and get no
    // field themselves.
    if (trade.earningsCents) {
      out.euros_from_1(fixed + "E0801607", *trade.earningsCents);
      out.put(fixed + "E0801608", "24500");
    }
    out.euros(fixed + "E0801606", trade.measureCents);
    const std::string due = g + "/St_Erm_P35/Ang_GSt_GMB/Einz_Betr/Zu_zah_GSt_VZ/";
    // A multiplier with a fraction leaves this field out and is not reported as missing.
    if (auto multiplier = whole_multiplier(trade.multiplier)) out.put(due + "E0801705", *multiplier);
    if (trade.tradeTaxCents) out.euros(due + "E0801704", *trade.tradeTaxCents);
    return;
  }
  const std::string s = indexed("S", index);
  out.put(s + "/Person", p);
  if (figures.activity == "profession") {
    out.required(s + "/Gewinn/Freiber_T/E0803101", figures.description, "description");
    out.euros(s + "/Gewinn/Freiber_T/E0803202", profit);
    return;
  }
  out.required(s + "/Gewinn/So_selb_A/Einz/E0803901", figures.description, "description");
  out.euros(s + "/Gewinn/So_selb_A/Einz/E0803902", profit);
  // The group has a single row, so its sum repeats the profit.
  out.euros(s + "/Gewinn/So_selb_A/Sum/E0804002", profit);
}

// DD.MM-DD.MM of a way to work within the year; none when the dates do not fit.
std::optional<std::string> commute_period(const records::Commute& commute, std::int32_t year) {
  // Both dates must lie in the given year because the text carries no year: 2026-02-01 to
  // 2026-06-30 becomes "01.02-30.06". A span of one day is allowed.
  const auto from = tax::parse_iso_date(commute.from);
  const auto to = tax::parse_iso_date(commute.to);
  if (!from || !to || static_cast<int>(from->year()) != year || static_cast<int>(to->year()) != year ||
      *to < *from)
    return std::nullopt;
  auto two = [](unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  return two(static_cast<unsigned>(from->day())) + "." + two(static_cast<unsigned>(from->month())) + "-" +
         two(static_cast<unsigned>(to->day())) + "." + two(static_cast<unsigned>(to->month()));
}

void employment_annex(Builder& out, const records::Wages& wages, std::size_t index, std::int32_t year) {
  const std::string n = indexed("N", index);
  out.put(n + "/Person", person_text(index));
  // Reports a class outside 1 to 5 but still writes it below; the stop raised for missing names
  // marks the record as incomplete.
  if (wages.taxClass < 1 || wages.taxClass > 5) out.lacks("taxClass");
  const std::string sum = n + "/ArbL/LStB_1_5_Sum/";
  out.put(sum + "E0200002", std::to_string(wages.taxClass));
  out.euros(sum + "E0200201", wages.grossCents);
  out.comma(sum + "E0200301", wages.wageTaxCents);
  // These amounts keep their cents, so they count from one cent on and not from one euro.
  if (wages.solidarityCents > 0) out.comma(sum + "E0200401", wages.solidarityCents);
  if (wages.churchTaxCents > 0) out.comma(sum + "E0200501", wages.churchTaxCents);
  if (wages.partnerChurchTaxCents > 0) out.comma(sum + "E0200601", wages.partnerChurchTaxCents);

  std::size_t k = 0;
  for (const records::Commute& commute : wages.commutes) {
    // A row left blank is passed over without using up a number. A row with any of the three
    // filled in goes on, and what it lacks is reported.
    if (trimmed(commute.place).empty() && commute.days == 0 && commute.kilometers == 0) continue;
    const std::string way = n + "/Wk/EP/" + indexed("Erste_Taetig", k++) + "/";
    const std::uint16_t car = commute.carKilometers;
    out.put(way + "E0203003", "1");
    out.required(way + "E0203501", commute.place, "commutePlace");
    // The car kilometers are a part of the whole way and must not exceed it. With 30 km of which
    // 12 by car, E0203505 gets "12" and E0203506 the other "18".
    if (commute.days == 0 || commute.kilometers == 0 || commute.kilometers < car) out.lacks("commute");
    // A way without dates is fine and gets no period; as soon as one date is given, the pair has
    // to form a valid one.
    if (!commute.from.empty() || !commute.to.empty()) {
      if (auto period = commute_period(commute, year)) {
        out.put(way + "E0203101", *period);
      } else {
        out.lacks("commutePeriod");
      }
    }
    out.put(way + "E0203503", std::to_string(commute.days));
    out.put(way + "E0203504", std::to_string(commute.kilometers));
    if (car != 0) out.put(way + "E0203505", std::to_string(car));
    // The comparison keeps the difference positive, also for a row already reported because its
    // car part is too long.
    if (car < commute.kilometers) out.put(way + "E0203506", std::to_string(commute.kilometers - car));
  }
  const std::int64_t tax_free = wages.commuteTaxFreeCents;
  const std::int64_t flat_taxed = wages.commuteFlatTaxedCents;
  if (tax_free >= 100) out.euros(n + "/Wk/EP/Fahrtk_Ersatz/E0204103", tax_free);
  if (flat_taxed >= 100) out.euros(n + "/Wk/EP/Fahrtk_Ersatz/E0203901", flat_taxed);
  // A value other than zero proves that the optional is filled, which the dereference in the next
  // statement relies on.
  if (wages.homeOfficeDays.value_or(0) != 0)
    out.put(n + "/Wk/Homeoffice/E0204507", std::to_string(*wages.homeOfficeDays));
  // There is one row at most, so the same amount is written as row and as sum.
  if (wages.unionFees && wages.unionFees->cents >= 100) {
    out.required(n + "/Wk/Gewerksch_Beit/Einz/E0205509", wages.unionFees->label, "unionLabel");
    out.euros(n + "/Wk/Gewerksch_Beit/Einz/E0205510", wages.unionFees->cents);
    out.euros(n + "/Wk/Gewerksch_Beit/Sum/E0205519", wages.unionFees->cents);
  }
  put_amount_list(out, wages.expenses, n + "/Wk/Weitere_Wk", "Sonst", "E0205405", "E0205406", "E0204803",
                  "expenseLabel");
}

// field is a path below the group and may itself name a subgroup, as "AN/E2001203" does.
struct Amount {
  std::string_view field;
  std::int64_t cents;
};

// A group of amounts of at least one euro, opened by the person's entry.
void amount_group(Builder& out, const std::string& group, std::string_view person,
                  std::initializer_list<Amount> amounts) {
  // The person's entry is written whatever the amounts are, so callers first make sure that one of
  // them reaches a euro; otherwise the group would hold nothing but the person.
  out.put(group + "/Person", person);
  for (const Amount& amount : amounts)
    out.euros_from_1(group + "/" + std::string(amount.field), amount.cents);
}

bool any_euro(std::initializer_list<std::int64_t> amounts) {
  return std::any_of(amounts.begin(), amounts.end(), at_least_one_euro);
}

// Each block opens its group under a condition of its own, so a person can have several groups or
// none. The conditions repeat the amounts listed in the group below them; an amount added to one
// must be added to the other.
void provident_annex(Builder& out, const PersonInputs& person, std::size_t index) {
  const records::InsuranceContributions& i = person.insurance;
  const std::string p = person_text(index);
  if (any_euro({i.pensionEmployeeCents, i.professionalPensionCents, i.pensionOwnCents, i.ruerupCents,
                i.pensionEmployerCents}))
    amount_group(out, indexed("VOR/AVor", index), p,
                 {{"E2000401", i.pensionEmployeeCents},
                  {"E2000501", i.professionalPensionCents},
                  {"E2000601", i.pensionOwnCents},
                  {"E2000701", i.ruerupCents},
                  {"E2000801", i.pensionEmployerCents}});
  // Refunds are written once: in the statutory group when there is no
  // private health insurance and that group is written, else in the private one.
  bool refunds_written = false;
  if (any_euro({i.healthEmployeeCents, i.careEmployeeCents, i.statutoryHealthCents, i.statutorySickPayCents,
                i.statutoryCareCents, i.statutoryExtraCents})) {
    const std::string group = indexed("VOR/Beitr_g_KV_PV_Inl", index);
    amount_group(out, group, p,
                 {{"AN/E2001203", i.healthEmployeeCents},
                  {"AN/E2001505", i.careEmployeeCents},
                  {"And_Pers/E2001805", i.statutoryHealthCents},
                  {"And_Pers/E2002005", i.statutorySickPayCents},
                  {"And_Pers/E2002105", i.statutoryCareCents},
                  {"And_Pers/E2002206", i.statutoryExtraCents}});
    if (i.privateHealthCents == 0) {
      // The subgroup follows the kind of contribution: with health contributions as an employee
      // the refund goes to AN, otherwise to And_Pers.
      out.euros_from_1(group + (i.healthEmployeeCents > 0 ? "/AN/E2001605" : "/And_Pers/E2002207"),
                       i.refundedCents);
      refunds_written = true;
    }
  }
  if (any_euro({i.privateHealthCents, i.privateCareCents})) {
    const std::string group = indexed("VOR/Beitr_p_KV_PV_Inl", index);
    amount_group(out, group, p, {{"E2003104", i.privateHealthCents}, {"E2003202", i.privateCareCents}});
    if (!refunds_written) out.euros_from_1(group + "/E2003302", i.refundedCents);
    out.euros_from_1(group + "/WL_Zvers/E2003502", i.privateExtraCents);
  }
  // The field of the health subsidy depends on whether there are private health contributions,
  // while the care subsidy has one field for both cases.
  if (any_euro({i.healthSubsidyCents, i.careSubsidyCents}))
    amount_group(out, indexed("VOR/Stfr_AG_Zusch", index), p,
                 {{i.privateHealthCents > 0 ? "E2003807" : "E2003705", i.healthSubsidyCents},
                  {"E2003907", i.careSubsidyCents}});
  if (i.noSubsidy) {
    const std::string group = indexed("VOR/Erg_Ang", index);
    out.put(group + "/Person", p);
    out.put(group + "/E2001001", "2");
  }
  if (at_least_one_euro(i.unemploymentCents))
    amount_group(out, indexed("VOR/Weit_Sons_VorAW/Pers", index), p, {{"E2004403", i.unemploymentCents}});
}

void further_person_groups(Builder& out, const PersonInputs& person, std::size_t index) {
  const std::string p = person_text(index);
  if (person.donationsTransmittedCents && *person.donationsTransmittedCents >= 100) {
    const std::string group = indexed("SA/Zuw/Sp_elektron", index);
    out.put(group + "/Person", p);
    out.euros(group + "/E0180901", *person.donationsTransmittedCents);
  }
  if (person.disability) {
    const records::Disability& d = *person.disability;
    // Valid degrees run from 20 to 100 in steps of 5: 45 passes, 15 and 47 are reported. The group
    // is written in either case.
    if (d.degree < 20 || d.degree > 100 || d.degree % 5 != 0) out.lacks("disability");
    const std::string group = indexed("AgB/Beh", index);
    out.put(group + "/Person", p);
    out.put(group + "/E0160401", "1");
    if (d.before2026) out.put(group + "/E0160501", "1");
    if (d.careLevelHigh) out.put(group + "/E0160601", "1");
    const std::string travel = indexed("AgB/Beh_Fk_Pausch", index);
    // The first match wins, so a person who meets both conditions gets E0161806 alone. Otherwise a
    // degree of 80 is enough for E0161706, and 70 is enough together with walking; 70 without it
    // gives no travel group.
    if (d.severe || d.exceptionalWalking || d.careLevelHigh) {
      out.put(travel + "/Person", p);
      out.put(travel + "/E0161806", "1");
    } else if (d.degree >= 80 || (d.walking && d.degree >= 70)) {
      out.put(travel + "/Person", p);
      out.put(travel + "/E0161706", "1");
    }
  }
  // Tests that an income is given, not its size, so 0 is written as well. child_groups applies the
  // same test when it asks for an allowance per child.
  if (person.riesterIncomeCents) {
    const std::string group = indexed("AV/Ber_Grundl", index);
    out.put(group + "/Person", p);
    out.put(group + "/Begue_unmitt/E2003901", "1");
    out.euros(group + "/Begue_unmitt/E2004001", *person.riesterIncomeCents);
  }
}

// The labelled amounts of both persons, numbered across them, with their sum.
void insurance_list(Builder& out, const std::vector<const PersonInputs*>& persons,
                    std::vector<Expense> PersonInputs::*list, std::string_view group,
                    std::string_view label_field, std::string_view amount_field, std::string_view sum_field) {
  std::int64_t sum = 0;
  std::size_t index = 0;
  for (const PersonInputs* person : persons) {
    // The member pointer selects which list of the person is read, so one function serves both
    // kinds of insurance. The index runs on from person to person: two rows of A and one of B
    // become Einz#0 to Einz#2.
    for (const Expense& expense : person->*list) {
      if (expense.cents < 100) continue;
      const std::string prefix = std::string(group) + "/" + indexed("Einz", index++) + "/";
      out.required(prefix + std::string(label_field), expense.label, "insuranceLabel");
      out.euros(prefix + std::string(amount_field), expense.cents);
      sum += expense.cents / 100;
    }
  }
  if (index > 0) out.put(std::string(group) + "/Sum/" + std::string(sum_field), std::to_string(sum));
}

// Called twice over the same donations, once for each value of party. Each call skips the other
// kind before numbering, so both groups start at Einz#0.
void donation_list(Builder& out, const std::vector<records::Donation>& donations, bool party,
                   std::string_view group, std::string_view recipient_field, std::string_view amount_field,
                   std::string_view sum_field) {
  std::int64_t sum = 0;
  std::size_t index = 0;
  for (const records::Donation& donation : donations) {
    if (donation.party != party || donation.cents < 100) continue;
    const std::string prefix = std::string(group) + "/" + indexed("Einz", index++) + "/";
    out.required(prefix + std::string(recipient_field), donation.recipient, "recipient");
    out.euros(prefix + std::string(amount_field), donation.cents);
    sum += donation.cents / 100;
  }
  if (index > 0) out.put(std::string(group) + "/Sum_Best/" + std::string(sum_field), std::to_string(sum));
}

void household_groups(Builder& out, const IncomeTaxInputs& inputs) {
  std::int64_t costs = 0;
  std::int64_t reimbursed = 0;
  std::size_t index = 0;
  for (const records::IllnessCost& cost : inputs.illnessCosts) {
    if (cost.cents < 100) continue;
    const std::string prefix = "AgB/And_Aufw/Krankh/" + indexed("Einz", index++) + "/";
    out.required(prefix + "E0161301", cost.label, "illnessLabel");
    out.euros(prefix + "E0161302", cost.cents);
    // A negative reimbursement counts as 0, here and in the sum below, so that row and sum stay in
    // agreement.
    out.euros(prefix + "E0161303", std::max<std::int64_t>(0, cost.reimbursedCents));
    costs += cost.cents / 100;
    reimbursed += std::max<std::int64_t>(0, cost.reimbursedCents) / 100;
  }
  // Both sums go out together, the reimbursed one also when it is "0".
  if (index > 0) {
    out.put("AgB/And_Aufw/Krankh/Sum/E0161304", std::to_string(costs));
    out.put("AgB/And_Aufw/Krankh/Sum/E0161305", std::to_string(reimbursed));
  }
  put_amount_list(out, inputs.householdServices, "HA_35a/St_Erm/Hhn_BV_DL", "Einz", "E0107206", "E0107207",
                  "E0107208", "serviceLabel");
  std::int64_t labour = 0;
  // The counter is shared with the illness costs above and must start again for this group.
  index = 0;
  for (const records::CraftsmanInvoice& invoice : inputs.craftsmen) {
    // The labour decides whether a row counts, so an invoice for material alone is left out
    // whatever its total.
    if (invoice.labourCents < 100) continue;
    const std::string prefix = "HA_35a/St_Erm/Handw_L/" + indexed("Einz", index++) + "/";
    out.required(prefix + "E0111217", invoice.label, "craftsmanLabel");
    // Labour is a part of the invoice and cannot be more than it; 300 euros of labour on a bill of
    // 250 is reported.
    if (invoice.invoiceCents < invoice.labourCents) out.lacks("craftsmanLabour");
    out.euros(prefix + "E0170601", invoice.invoiceCents);
    out.euros(prefix + "E0111214", invoice.labourCents);
    labour += invoice.labourCents / 100;
  }
  if (index > 0) out.put("HA_35a/St_Erm/Handw_L/Sum/E0111215", std::to_string(labour));
}

// "b" needs a joint declaration; without one it falls through to no code, as an absent or unknown
// choice does, and child_groups reports the allowance as missing. An empty optional equals none of
// the texts.
std::optional<std::string_view> riester_code(const std::optional<std::string>& allowance, bool joint) {
  if (allowance == "a") return "1";
  if (allowance == "b" && joint) return "2";
  if (allowance == "other") return "3";
  if (allowance == "none") return "4";
  return std::nullopt;
}

void child_groups(Builder& out, const IncomeTaxInputs& inputs, bool joint) {
  // One person with such an income is enough to require an allowance choice for every child.
  const bool riester =
      inputs.personA.riesterIncomeCents || (inputs.personB && inputs.personB->riesterIncomeCents);
  for (std::size_t i = 0; i < inputs.children.size(); ++i) {
    const records::ChildInputs& child = inputs.children[i];
    const std::string kind = indexed("Kind", i) + "/";
    if (backup::tax_id_check_digit_valid(child.idNumber)) {
      out.put(kind + "Ang_Kind/Allg/E0500406", child.idNumber);
    } else {
      out.lacks("childIdNumber");
    }
    out.required(kind + "Ang_Kind/Allg/E0500107", child.firstName, "childFirstName");
    out.date(kind + "Ang_Kind/Allg/E0500701", child.birthDate, "childBirthDate");
    out.euros(kind + "Ang_Kind/Allg/E0500702", child.childBenefitCents);
    out.required(kind + "Ang_Kind/Allg/E0500706", child.familyOffice, "familyOffice");
    out.put(kind + "Ang_Kind/WS/Inl/E0500703", whole_year);
    const std::string_view relation = child.foster ? "2" : "1";
    out.put(kind + "K_Verh/K_Verh_A/E0500807", relation);
    out.put(kind + "K_Verh/K_Verh_A/E0500601", whole_year);
    // The second parent's relation is added for a joint declaration, with the same value as the
    // first.
    if (joint) {
      out.put(kind + "K_Verh/K_Verh_B/E0500808", relation);
      out.put(kind + "K_Verh/K_Verh_B/E0500805", whole_year);
    }
    if (riester) {
      if (auto code = riester_code(child.riesterAllowance, joint)) {
        out.put(kind + "Ki_Zula/E0502619", *code);
      } else {
        out.lacks("riesterAllowance");
      }
    }
    // Childcare below one euro drops the whole block, including the household periods that belong
    // to it.
    if (child.childcare && child.childcare->cents >= 100) {
      out.required(kind + "KBK/Art/Einz#0/E0506101", child.childcare->label, "childcareLabel");
      out.put(kind + "KBK/Art/Einz#0/E0506103", whole_year);
      out.euros(kind + "KBK/Art/Einz#0/E0506104", child.childcare->cents);
      out.euros(kind + "KBK/Art/Sum/E0506105", child.childcare->cents);
      const std::string household = kind + (joint ? "KBK/Ang_HH/Gem_HH_Elt/" : "KBK/Ang_HH/K_gem_HH_Elt/");
      out.put(household + (joint ? "E0504807" : "E0505201"), whole_year);
      out.put(household + (joint ? "E0504808" : "E0505202"), whole_year);
    }
  }
}

// Looks at the first four characters alone, so "2015-06-01" gives 2015. Checking them for digits
// first keeps std::stoi from throwing.
std::optional<int> birth_year_of(std::string_view birth_date) {
  if (birth_date.size() < 4 || !all_digits(birth_date.substr(0, 4))) return std::nullopt;
  return std::stoi(std::string(birth_date.substr(0, 4)));
}

// Tells whether a child falls outside what child_groups can state. For 2026 and a joint
// declaration, birth years 2009 to 2025 stay inside, with childcare 2013 to 2025; a foster child,
// or any child in a declaration of one person, is outside.
bool children_outside(const IncomeTaxInputs& inputs, std::int32_t year, bool joint) {
  if (inputs.children.empty()) return false;
  if (!joint) return true;
  for (const records::ChildInputs& child : inputs.children) {
    if (child.foster) return true;
    const std::optional<int> born = birth_year_of(child.birthDate);
    // A year that cannot be read decides nothing here; child_groups checks the birth date itself.
    if (!born) continue;
    const bool childcare = child.childcare && child.childcare->cents > 0;
    if (*born >= year || *born <= year - 18 || (childcare && *born <= year - 14)) return true;
  }
  return false;
}

}  // namespace

// Keeps the stops distinct and in the order they were first found: two businesses with an open
// profit give one stop.
void add_stop(std::vector<IncomeTaxStop>& stops, IncomeTaxStop stop) {
  if (std::find(stops.begin(), stops.end(), stop) == stops.end()) stops.push_back(stop);
}

// Wants 13 digits with a 0 in fifth place. The size test comes first so that text[4] exists;
// blanks are not trimmed and make the number invalid.
bool is_elster_tax_number(std::string_view text) {
  return text.size() == 13 && all_digits(text) && text[4] == '0';
}

IncomeTaxDeclaration build_income_tax_record(std::int32_t year, const IncomeTaxInputs& inputs,
                                             const std::optional<country::de::BusinessFigures>& business_a,
                                             const std::optional<country::de::BusinessFigures>& business_b,
                                             std::int64_t business_home_office_days) {
  IncomeTaxDeclaration declaration;
  declaration.idNumber = inputs.personA.idNumber;
  declaration.year = year;
  if (inputs.personB) declaration.spouseIdNumber = inputs.personB->idNumber;
  const bool joint = inputs.personB.has_value();
  // Stops are collected, not returned at once, so a record for another year is still built in full
  // and its missing names are known too.
  if (year != 2026) add_stop(declaration.stops, IncomeTaxStop::year);
  if (inputs.outOfScope) add_stop(declaration.stops, IncomeTaxStop::out_of_scope);
  // Goes over pointers so that the figures are not copied. A person without a business is no
  // obstacle; a business without a profit is.
  for (const auto* business : {&business_a, &business_b}) {
    if (business->has_value() && !(*business)->profitCents)
      add_stop(declaration.stops, IncomeTaxStop::profit_open);
  }

  Builder out;
  out.put("ESt1A/Art_Erkl/E0100001", "X");
  out.text("ESt1A/Allg/E0100008", inputs.phone);
  religion_code_lines(out, inputs.personA, 0);
  out.required("ESt1A/Allg/A/E0101104", inputs.street, "street");
  // The number must be digits alone because a letter has its own field: "12a" is reported, "12"
  // with the suffix "a" passes.
  if (all_digits(trimmed(inputs.houseNumber))) {
    out.text("ESt1A/Allg/A/E0101206", inputs.houseNumber);
  } else {
    out.lacks("houseNumber");
  }
  out.text("ESt1A/Allg/A/E0101207", inputs.houseNumberSuffix);
  const std::string_view postcode = trimmed(inputs.postcode);
  if (postcode.size() == 5 && all_digits(postcode)) {
    out.put("ESt1A/Allg/A/E0100601", postcode);
  } else {
    out.lacks("postcode");
  }
  out.required("ESt1A/Allg/A/E0100602", inputs.city, "city");
  if (joint) {
    // A missing wedding date becomes an empty text, which takes the same path as a date that
    // cannot be converted.
    out.date("ESt1A/Allg/A/E0100701", inputs.marriedSince.value_or(""), "marriedSince");
    out.put("ESt1A/Allg/Vlg_Art/E0101201", "X");
    religion_code_lines(out, *inputs.personB, 1);
  }
  const std::optional<std::string> iban = tax::normalize_iban(inputs.iban);
  // Accepts German accounts alone: "DE" and 20 digits make 22 characters. An IBAN of another
  // country is reported just like a malformed one.
  if (iban && iban->size() == 22 && iban->starts_with("DE") &&
      all_digits(std::string_view(*iban).substr(2))) {
    out.put("ESt1A/Allg/BV/E0102102", *iban);
    // accountOfB counts only in a joint declaration; otherwise the account is marked as that of
    // person A.
    out.put(joint && inputs.accountOfB ? "ESt1A/Allg/BV/Kto_Inh/E0102402" : "ESt1A/Allg/BV/Kto_Inh/E0101601",
            "X");
  } else {
    out.lacks("iban");
  }

  const auto days_of = [](const PersonInputs& person) -> std::int64_t {
    return person.wages ? person.wages->homeOfficeDays.value_or(0) : 0;
  };
  // Person A's days as an employee and in the business share one limit: 150 + 60 = 210 passes, 151
  // + 60 is reported. Person B is checked on wages alone.
  if (days_of(inputs.personA) + business_home_office_days > 210) out.lacks("homeOfficeDays");
  if (inputs.personB && days_of(*inputs.personB) > 210) out.lacks("homeOfficeDays");

  // Holds pointers into inputs, A first. The position doubles as the index that selects business,
  // field names and "PersonA" or "PersonB" in the sections below.
  std::vector<const PersonInputs*> persons{&inputs.personA};
  if (joint) persons.push_back(&*inputs.personB);
  for (std::size_t index = 0; index < persons.size(); ++index) {
    const PersonInputs& person = *persons[index];
    const std::optional<country::de::BusinessFigures>& business = index == 0 ? business_a : business_b;
    if (business) business_annex(out, *business, index);
    if (person.wages) employment_annex(out, *person.wages, index, year);
    provident_annex(out, person, index);
    further_person_groups(out, person, index);
  }

  // These lists come after the loop because their numbering and sum run across both persons.
  insurance_list(out, persons, &PersonInputs::disabilityInsurance, "VOR/Weit_Sons_VorAW/A_B_LP/ErwU_BU_Vers",
                 "E2001501", "E2001502", "E2001503");
  insurance_list(out, persons, &PersonInputs::otherInsurance, "VOR/Weit_Sons_VorAW/A_B_LP/U_HP_Ris_Vers",
                 "E2001801", "E2001802", "E2001803");
  if (inputs.churchTaxPaidCents >= 100) {
    out.put("SA/KiSt/Gezahlt/Einz#0/E0108003",
            "Kirchensteuer-Vorauszahlungen (ohne Kirchensteuer laut Lohnsteuerbescheinigungen)");
    // The row keeps the cents, while the sum is in whole euros.
    out.comma("SA/KiSt/Gezahlt/Einz#0/E0108004", inputs.churchTaxPaidCents);
    out.euros("SA/KiSt/Gezahlt/Sum/E0107601", inputs.churchTaxPaidCents);
  }
  if (at_least_one_euro(inputs.churchTaxRefundedCents))
    out.euros("SA/KiSt/Erstattet/E0107602", inputs.churchTaxRefundedCents);
  donation_list(out, inputs.donations, false, "SA/Zuw/Sp_MB/Foerd_st_beg_Zw_Inl", "E0108102", "E0108103",
                "E0108105");
  donation_list(out, inputs.donations, true, "SA/Zuw/Sp_MB/Polit_P", "E0108716", "E0108717", "E0108701");
  household_groups(out, inputs);
  child_groups(out, inputs, joint);
  if (children_outside(inputs, year, joint)) add_stop(declaration.stops, IncomeTaxStop::children);
  // An empty tax number is accepted; one that is given must have the ELSTER form.
  if (!inputs.taxNumber.empty() && !is_elster_tax_number(inputs.taxNumber)) out.lacks("taxNumber");

  // std::unique removes neighbouring repeats only, so the names are sorted first; two children
  // without an id number then give "childIdNumber" once. The entries keep the order in which they
  // were written.
  std::sort(out.missing.begin(), out.missing.end());
  out.missing.erase(std::unique(out.missing.begin(), out.missing.end()), out.missing.end());
  if (!out.missing.empty()) add_stop(declaration.stops, IncomeTaxStop::incomplete);
  declaration.entries = std::move(out.entries);
  declaration.missing = std::move(out.missing);
  return declaration;
}

}  // namespace moraven::income_tax_return
