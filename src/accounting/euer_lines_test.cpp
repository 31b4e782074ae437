/*
 * Runs the EÜR mapping in memory, from bookings, tax payments, depreciation rows and allowances to
 * labelled amounts, and tests the label helpers on their own. A mapping test fills a Year with the
 * records its rule needs, calls map() and mostly compares the complete table of labels and cents,
 * so an extra line fails just as a missing one does. Bookings, depreciation rows, allowances and
 * lines count in cents, while tax receipts and evidence objects hold euros. The two builder
 * functions set defaults that a test then overrides, and the tests share nothing but constants and
 * helpers.
 */
#include "accounting/euer_lines.hpp"

#include <gtest/gtest.h>

#include "accounting/euer_lines_labels.hpp"

namespace moraven::accounting {
namespace {

// This label and the next are not in euer_label. They must match the texts of the category lines
// byte for byte, since the tests compare whole labels.
constexpr std::string_view business_services =
    "Kz 112 – Umsatzsteuerpflichtige Betriebseinnahmen (ohne solche zum ermäßigten Steuersatz von 0 %)";
constexpr std::string_view work_equipment = "Kz 229 – Arbeitsmittel (z. B. Bürobedarf, Porto, Fachliteratur)";

// Net is gross less VAT, so 11900 with 1900 gives 10000. Tests that need another tax case, rate or
// date set it afterwards. The payment ID follows from the receipt ID, so bookings built with the
// same receipt ID also share their payment.
Booking booking(std::string receipt_id, std::string kind, std::string category, std::int64_t gross_cents,
                std::int64_t vat_cents = 0) {
  Booking b;
  b.receiptId = std::move(receipt_id);
  b.paymentId = "p-" + b.receiptId;
  b.kind = std::move(kind);
  b.category = std::move(category);
  b.taxCase = "standard";
  b.amountEurCents = gross_cents;
  b.netEurCents = gross_cents - vat_cents;
  b.vatEurCents = vat_cents;
  // Reads the field and not the parameter, which has been moved from. An income keeps the default
  // for deductible VAT.
  if (b.kind == "expense") b.deductibleVatEurCents = vat_cents;
  b.paymentDate = "2025-06-15";
  b.euerDate = b.paymentDate;
  return b;
}

// The mapping of 2025 with only the given inputs.
struct Year {
  records::AccountingProfile profile;
  std::vector<Booking> bookings;
  std::vector<tax::SettledReceipt> taxPayments;
  std::vector<DepreciationRow> depreciation;
  std::vector<AllowanceLine> allowances;

  // The input holds spans over these vectors and a reference to the profile, so the Year must
  // outlive the call. Being const, it can be mapped repeatedly within one test.
  EuerMapping map() const {
    return euer_lines({.periodStart = "2025-01-01",
                       .periodEnd = "2025-12-31",
                       .bookings = bookings,
                       .taxPaymentRows = taxPayments,
                       .depreciationRows = depreciation,
                       .allowanceLines = allowances,
                       .profile = profile});
  }
};

// Leaves the evidence out, so a failed comparison shows just labels and amounts.
std::map<std::string, std::int64_t> cents_by_label(const EuerMapping& mapping) {
  std::map<std::string, std::int64_t> cents;
  for (const auto& [label, entry] : mapping.lines) cents[label] = entry.cents;
  return cents;
}

// Fits only lines whose items all carry a receiptId, because the result of find is dereferenced at
// once. The VAT item of an allowance, for example, has date and yearInputs instead.
std::vector<std::string> receipts_of(const EuerLineEntry& entry) {
  std::vector<std::string> ids;
  for (const records::Value& item : entry.evidence) ids.push_back(item.find("receiptId")->as_string());
  return ids;
}

using Cents = std::map<std::string, std::int64_t>;

TEST(KennzahlOfLabel, reads_the_number_after_an_optional_prefix_and_knows_only_form_lines) {
  // Odd case, a dot, blanks and a leading no-break space are accepted. "Kz 1850" has no answer
  // because the digits are read as one number and not cut at 185; "K 229" has none because it
  // starts with neither a prefix nor a digit.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"Kz 229 – Arbeitsmittel", "229"},
      {"kennzahl.185", "185"},
      {"229", "229"},
      {"  KZ. 111 Kleinunternehmer", "111"},
      {"Kennzahl 139", "139"},
      {"\u00a0kz140", "140"},
      {"Kz 999", std::nullopt},
      {"Büro", std::nullopt},
      {"Kz 1850", std::nullopt},
      {"Kz", std::nullopt},
      {"", std::nullopt},
      {"K 229", std::nullopt}};
  for (const auto& [label, kennzahl] : cases) EXPECT_EQ(kennzahl_of_label(label), kennzahl) << label;
}

TEST(EuerLines, takes_the_bookings_whose_euer_date_lies_within_the_period) {
  Year year;
  // Each amount doubles the one before, so a wrong sum tells which bookings got in: 5000 would
  // mean last_day and tax_payment.
  Booking last_day = booking("a", "expense", "Büro", 1000);
  // The last day of the period still counts, the day after it does not.
  last_day.euerDate = "2025-12-31";
  Booking next_year = booking("b", "expense", "Büro", 2000);
  next_year.euerDate = "2026-01-01";
  // This one and the next two lie within the period by date and are left out for what they are: a
  // tax payment, a year input and a financing repayment.
  Booking tax_payment = booking("c", "expense", "Büro", 4000);
  tax_payment.isTaxPayment = true;
  Booking year_input = booking("d", "expense", "Büro", 8000);
  year_input.fromYearInputs = true;
  Booking repayment = booking("e", "financing-repayment", "Büro", 16000);
  year.bookings = {last_day, next_year, tax_payment, year_input, repayment};

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping), (Cents{{std::string(work_equipment), 1000}}));
  EXPECT_EQ(mapping.expenseGrossCents, 1000);
  EXPECT_EQ(mapping.incomeGrossCents, 0);
}

TEST(EuerLines, counts_private_shares_in_the_gross_sums_and_vat_but_puts_them_on_no_line) {
  Year year;
  Booking business = booking("a", "expense", "Telefon & Internet", 11900, 1900);
  business.taxCase = "reverse-charge";
  // A copy, so receipt, category and tax case agree and only the share flag and the amounts set
  // the two apart.
  Booking private_share = business;
  private_share.privateShare = true;
  private_share.amountEurCents = 2380;
  private_share.netEurCents = 2000;
  private_share.vatEurCents = 380;
  private_share.deductibleVatEurCents = 380;
  year.bookings = {business, private_share};

  EuerMapping mapping = year.map();
  // 11900 for the business booking plus 2380 for the private share.
  EXPECT_EQ(mapping.expenseGrossCents, 14280);
  // Under reverse charge the whole amount is the cost and no input VAT is deducted here.
  EXPECT_EQ(cents_by_label(mapping),
            (Cents{{"Kz 280 – Aufwendungen für Telekommunikation (z. B. Telefon, Internet)", 11900},
                   {std::string(euer_label::kz140), 380}}));
  // The 380 are the VAT of the private share. The 1900 on the business booking reach neither VAT
  // sum.
  EXPECT_EQ(mapping.outputVatCents, 380);
  EXPECT_EQ(mapping.inputVatCents, 0);
}

// One row of the table below. The three flags are filled by position, so two swapped values would
// still compile. An empty vatRate means that no rate is set, which is not the same as a rate of 0.
struct IncomeCase {
  const char* name;
  std::string category;
  std::string taxCase;
  bool smallBusiness = false;
  bool excluded = false;
  bool exemptForeign = false;
  std::optional<double> vatRate;
  Cents lines;
};

TEST(EuerLines, places_an_income_by_its_tax_case_and_the_small_business_rule) {
  const std::string kz102(euer_label::kz102), kz103(euer_label::kz103), kz111(euer_label::kz111),
      kz119(euer_label::kz119), own(business_services);
  // Where Kz 111 and Kz 119 both carry 10000, the income does not count twice, because line_sign
  // gives 119 a zero. A small business's intra-EU supply appears on 111 alone. An income whose
  // category has no label is kept under the empty label and not dropped.
  const IncomeCase cases[] = {
      {"taxed", "Dienstleistungen", "standard", false, false, false, 19, {{own, 10000}}},
      {"zero rate", "Dienstleistungen", "standard", false, false, false, 0, {{kz103, 10000}}},
      {"asset sale", "Anlagenverkauf", "standard", false, true, false, 19, {{kz102, 10000}}},
      {"untaxed asset sale", "Anlagenverkauf", "not-taxable", false, true, false, {}, {{kz103, 10000}}},
      {"untaxed asset sale, small business",
       "Anlagenverkauf",
       "not-taxable",
       true,
       true,
       false,
       {},
       {{kz111, 10000}, {kz119, 10000}}},
      {"reverse charge", "Dienstleistungen", "reverse-charge", false, false, false, {}, {{kz103, 10000}}},
      {"reverse charge, small business",
       "Dienstleistungen",
       "reverse-charge",
       true,
       false,
       false,
       {},
       {{kz111, 10000}, {kz119, 10000}}},
      {"intra-EU supply", "Warenverkauf", "intra-eu-supply", false, false, true, {}, {{kz103, 10000}}},
      {"intra-EU supply, small business",
       "Warenverkauf",
       "intra-eu-supply",
       true,
       false,
       true,
       {},
       {{kz111, 10000}}},
      {"small business", "Dienstleistungen", "small-business", true, false, false, {}, {{kz111, 10000}}},
      {"unknown category", "Eigenes", "standard", false, false, false, 19, {{"", 10000}}},
  };
  for (const IncomeCase& c : cases) {
    Year year;
    // No VAT is passed, so net equals gross and each row can expect 10000 whatever its rate.
    Booking income = booking("a", "income", c.category, 10000);
    income.taxCase = c.taxCase;
    income.smallBusinessModel = c.smallBusiness;
    income.excludedFromTurnover = c.excluded;
    income.exemptForeignSupply = c.exemptForeign;
    income.vatRate = c.vatRate;
    year.bookings = {income};
    EXPECT_EQ(cents_by_label(year.map()), c.lines) << c.name;
  }
}

TEST(EuerLines, cuts_a_receipt_at_the_zero_rate_and_lists_only_vat_that_counts_on_kz_140) {
  Year year;
  Booking taxed = booking("a", "income", "Dienstleistungen", 11900, 1900);
  taxed.vatRate = 19;
  Booking zero_rate = booking("a", "income", "Dienstleistungen", 5000);
  zero_rate.vatRate = 0;
  // All three share receipt and payment, and the zero rate in the middle cuts them into three runs
  // of 10000 net, 5000 and 10000 net. The outer two meet on one line as 20000.
  year.bookings = {taxed, zero_rate, taxed};

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping), (Cents{{std::string(business_services), 20000},
                                            {std::string(euer_label::kz103), 5000},
                                            {std::string(euer_label::kz140), 3800}}));
  // Two items for two times 1900: the zero-rate booking adds no empty item. The income line below
  // likewise keeps one item per run.
  EXPECT_EQ(mapping.lines.at(std::string(euer_label::kz140)).evidence.size(), 2u);
  EXPECT_EQ(mapping.lines.at(std::string(business_services)).evidence.size(), 2u);
}

TEST(EuerLines, books_a_small_business_income_past_the_limit_with_the_vat_in_its_gross) {
  Year year;
  Booking income = booking("a", "income", "Dienstleistungen", 11900);
  income.taxCase = "small-business";
  income.smallBusinessModel = true;
  // The booking itself has no VAT; the split brings 10000 net and 1900 VAT out of the same 11900.
  // With it the income goes to the ordinary category line instead of Kz 111.
  income.smallBusinessLimitSplit = tax::VatSplitOfGross{19, 10000, 1900, 0};
  year.bookings = {income};

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping),
            (Cents{{std::string(business_services), 10000}, {std::string(euer_label::kz140), 1900}}));
  EXPECT_EQ(mapping.outputVatCents, 1900);
  // The gross sum stays at 10000 + 1900, the amount received.
  EXPECT_EQ(mapping.incomeGrossCents, 11900);
}

TEST(EuerLines, splits_business_meals_into_the_deductible_and_the_shown_only_share) {
  Year year;
  year.bookings = {booking("a", "expense", "Bewirtung", 10000)};

  EuerMapping mapping = year.map();
  // 30 % of 10000 is 3000, which leaves 7000 deductible. Both lines point to the same receipt.
  EXPECT_EQ(cents_by_label(mapping),
            (Cents{{std::string(euer_label::kz175), 7000}, {std::string(euer_label::kz165), 3000}}));
  EXPECT_EQ(receipts_of(mapping.lines.at(std::string(euer_label::kz165))), std::vector<std::string>{"a"});
  EXPECT_EQ(receipts_of(mapping.lines.at(std::string(euer_label::kz175))), std::vector<std::string>{"a"});
  // Map order puts 165 before 175. With sign 0 the 3000 stay out of the total, so only the 7000
  // count as a cost.
  std::vector<records::EuerLine> list = build_euer_line_list(mapping.lines);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, "165");
  EXPECT_EQ(list[0].sign, 0);
  EXPECT_EQ(list[1].code, "175");
  EXPECT_EQ(list[1].sign, 1);
}

TEST(EuerLines, rounds_the_meal_share_per_group_of_consecutive_bookings) {
  // 30 % of 5 cents is 1.5 cents, rounded up: twice 2 cents for two groups, 3 for one.
  Booking meal = booking("a", "expense", "Bewirtung", 5);
  // Standing between the two meals, this booking ends the first group; after them it changes
  // nothing.
  Booking other = booking("b", "expense", "Büro", 100);
  Year apart;
  apart.bookings = {meal, other, meal};
  Year together;
  together.bookings = {meal, meal, other};

  EXPECT_EQ(cents_by_label(apart.map()).at(std::string(euer_label::kz165)), 4);
  EXPECT_EQ(cents_by_label(together.map()).at(std::string(euer_label::kz165)), 3);
  // Each group leaves its own item on the line.
  EXPECT_EQ(apart.map().lines.at(std::string(euer_label::kz175)).evidence.size(), 2u);
}

TEST(EuerLines, places_gifts_car_costs_and_asset_interest_by_their_own_rules) {
  Year year;
  Booking gift = booking("g", "expense", "Geschenke", 3000);
  Booking car = booking("k", "expense", "Kfz-Steuer & Versicherung", 20000);
  Booking interest = booking("i", "expense", "Darlehenszinsen", 500);
  // The flag leads to Kz 232, the line for interest on financing fixed assets.
  interest.assetFinancingInterest = true;
  Booking big_gift = booking("n", "expense", "Geschenke nicht abziehbar", 11900, 1900);
  // The whole 1900 of input VAT are corrected, so the cost on Kz 164 is 11900 - 1900 = 10000.
  big_gift.giftVatCorrectionCents = 1900;
  year.bookings = {gift, car, interest, big_gift};

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping), (Cents{{std::string(euer_label::kz174), 3000},
                                            {"Kz 145 – Kfz-Kosten: Steuern, Versicherungen und Maut", 20000},
                                            {std::string(euer_label::kz232), 500},
                                            // the gross less the corrected input VAT
                                            {std::string(euer_label::kz164), 10000},
                                            {std::string(euer_label::kz185), 1900}}));
  // Line and total differ here: Kz 185 lists the 1900, while the total comes to 0 with the
  // correction of the same size.
  EXPECT_EQ(mapping.inputVatCents, 0);
}

TEST(EuerLines, leaves_fixed_asset_purchases_to_the_depreciation_but_deducts_their_vat) {
  Year year;
  Booking laptop = booking("a", "expense", "Anlage: Computer & Peripherie", 119000, 19000);
  // With an asset behind it, the purchase gets no expense line. Of the 119000 only the 19000 VAT
  // appear, and the cost comes in through the depreciation rows.
  laptop.hasAsset = true;
  year.bookings = {laptop};
  // Rows a and b add up on Kz 130 to 19445 + 5000 = 24445. The rest value of b goes to Kz 135 by
  // itself, and d with 0 cents opens no line for Kz 131.
  year.depreciation = {
      {.receiptId = "a", .acquisitionDate = "2025-06-01", .kennzahl = "130", .depreciationCents = 19445},
      {.receiptId = "b",
       .acquisitionDate = "2020-03-01",
       .kennzahl = "130",
       .depreciationCents = 5000,
       .restValueCents = 12000},
      {.receiptId = "c", .acquisitionDate = "2025-02-01", .kennzahl = "132", .depreciationCents = 80000},
      {.receiptId = "d", .acquisitionDate = "2024-02-01", .kennzahl = "131", .depreciationCents = 0},
  };

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping), (Cents{{"Kz 130 – AfA auf bewegliche Wirtschaftsgüter", 24445},
                                            {"Kz 132 – Aufwendungen für geringwertige Wirtschaftsgüter nach "
                                             "§ 6 Abs. 2 EStG",
                                             80000},
                                            {"Kz 135 – Restbuchwerte der ausgeschiedenen Anlagegüter", 12000},
                                            {std::string(euer_label::kz185), 19000}}));
  EXPECT_EQ(receipts_of(mapping.lines.at("Kz 130 – AfA auf bewegliche Wirtschaftsgüter")),
            (std::vector<std::string>{"a", "b"}));
  // An item for a rest value gives the acquisition date and no payment, with 12000 cents written
  // as 120.0 euros.
  EXPECT_EQ(mapping.lines.at("Kz 135 – Restbuchwerte der ausgeschiedenen Anlagegüter").evidence.front(),
            records::Value(records::Object{
                {"acquisitionDate", "2020-03-01"}, {"amountEur", 120.0}, {"receiptId", "b"}}));
}

// The gross is in euros, unlike the cents of booking(). A kind of "expense" stands for a payment
// to the tax office and "income" for a refund.
tax::SettledReceipt tax_payment(std::string id, std::string kind, std::string tax, double gross) {
  tax::SettledReceipt row;
  // Copied and not moved, because the row key below needs the ID again.
  row.receipt.id = id;
  row.receipt.kind = std::move(kind);
  row.receipt.currency = "EUR";
  row.receipt.grossAmount = gross;
  row.receipt.taxPayment = records::TaxPayment{.tax = std::move(tax), .period = "2025"};
  row.paymentDate = "2025-05-20";
  // The part after the slash comes back as the paymentId of the evidence.
  row.rowKey = id + "/e1";
  return row;
}

TEST(EuerLines, puts_tax_payments_and_refunds_on_the_tax_office_lines) {
  Year year;
  // A VAT refund has a line of its own, so 300 and 50 stay apart on Kz 186 and Kz 141. A trade-tax
  // refund lowers the payment line instead: 400 - 50 = 350 euros on Kz 168.
  year.taxPayments = {tax_payment("v", "expense", "vat", 300), tax_payment("r", "income", "vat", 50),
                      tax_payment("t", "expense", "trade-tax", 400),
                      tax_payment("s", "income", "trade-tax", 50)};

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping), (Cents{{std::string(euer_label::kz186), 30000},
                                            {std::string(euer_label::kz141), 5000},
                                            {std::string(euer_label::kz168), 35000}}));
  // The refund stands last, as in the input, and with a negative amount, so the items add up to
  // the line. Its EÜR date equals the payment date.
  EXPECT_EQ(mapping.lines.at(std::string(euer_label::kz168)).evidence.back(),
            records::Value(records::Object{{"amountEur", -50.0},
                                           {"euerDate", "2025-05-20"},
                                           {"paymentDate", "2025-05-20"},
                                           {"paymentId", "e1"},
                                           {"receiptId", "s"}}));
}

TEST(EuerLines, adds_the_allowance_lines_and_the_vat_of_private_car_use) {
  Year year;
  // The car allowance keeps its 60000 net on Kz 106, and its VAT joins that of the booking on Kz
  // 140: 11400 + 1900 = 13300.
  year.allowances = {
      {.date = "2025-12-31", .kind = allowance_kind("kz106-ust"), .cents = 60000, .vatCents = 11400},
      {.date = "2025-12-31", .kind = allowance_kind("kz171"), .cents = 2800}};
  year.bookings = {booking("a", "income", "Dienstleistungen", 11900, 1900)};

  EuerMapping mapping = year.map();
  EXPECT_EQ(cents_by_label(mapping),
            (Cents{{std::string(business_services), 10000},
                   {"Kz 106 – Private Kfz-Nutzung", 60000},
                   {std::string(euer_label::kz140), 13300},
                   {"Kz 171 – Verpflegungsmehraufwendungen (§ 4 Abs. 5 S. 1 Nr. 5 EStG)", 2800}}));
  EXPECT_EQ(mapping.outputVatCents, 13300);
  // The VAT of an allowance follows that of the bookings and names the allowance under yearInputs,
  // as there is no receipt to point to.
  EXPECT_EQ(mapping.lines.at(std::string(euer_label::kz140)).evidence.back(),
            records::Value(records::Object{
                {"amountEur", 114.0}, {"date", "2025-12-31"}, {"yearInputs", "Private Kfz-Nutzung"}}));
}

TEST(EuerLines, joins_the_labels_of_one_kennzahl_under_one_line) {
  // An entry in ownLines replaces the label of that category in the profile, and each case must
  // end in exactly one line.
  struct Case {
    const char* name;
    std::map<std::string, std::string> ownLines;  // category -> label
    std::vector<std::string> categories;
    std::string label;
  };
  // These follow the branches of chosen_label: one standard label wins, a lone own label gives way
  // to the category line, two descriptions fall back to the bare number, and without a category
  // line the longest "Kz " label stays. For Kz 172 two labels are enough for the merged wording.
  const Case cases[] = {
      {"own label beside the standard one",
       {{"Büro", "Kz 229 Büromaterial"}},
       {"Büro", "Fachliteratur"},
       std::string(work_equipment)},
      {"own label alone", {{"Büro", "Kz 229 Büromaterial"}}, {"Büro"}, std::string(work_equipment)},
      {"two own labels",
       {{"Büro", "Kz 229 Büromaterial"}, {"Porto & Versand", "Kz 229 Briefmarken"}},
       {"Büro", "Porto & Versand", "Fachliteratur"},
       "Kz 229"},
      {"a bare number beside the standard label",
       {{"Büro", "229"}},
       {"Büro", "Fachliteratur"},
       std::string(work_equipment)},
      {"no standard line for the number",
       {{"Büro", "Kz 186 Steuer"}, {"Porto & Versand", "kz 186"}},
       {"Büro", "Porto & Versand"},
       "Kz 186 Steuer"},
      {"actual costs and flat rate of a home office",
       {},
       {"Arbeitszimmer", "Homeoffice"},
       std::string(euer_label::merged_home_office)},
  };
  for (const Case& c : cases) {
    Year year;
    for (const auto& [category, label] : c.ownLines) year.profile.euerFields[category] = label;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < c.categories.size(); ++i) {
      // The flat rate comes in as an allowance and not as a booking, so this name only marks it in
      // the table.
      if (c.categories[i] == "Homeoffice") {
        year.allowances.push_back({.date = "2025-12-31", .kind = allowance_kind("kz172"), .cents = 126000});
        total += 126000;
        continue;
      }
      // Amounts differ by position, so a booking lost or counted twice changes the total; the
      // first case expects 100 + 101 = 201. Separate receipt IDs keep the bookings in separate
      // items.
      year.bookings.push_back(booking(std::to_string(i), "expense", c.categories[i], 100 + i));
      total += 100 + static_cast<std::int64_t>(i);
    }
    EuerMapping mapping = year.map();
    EXPECT_EQ(cents_by_label(mapping), (Cents{{c.label, total}})) << c.name;
    // Joining labels must lose no item, so there is one for each category of the case.
    EXPECT_EQ(mapping.lines.begin()->second.evidence.size(), c.categories.size()) << c.name;
  }
}

TEST(BuildEuerLineList, splits_the_label_into_code_and_text_with_section_and_sign) {
  // Passed straight to the list builder, so labels that name no Kennzahl or a foreign one are
  // tested as they stand.
  std::map<std::string, EuerLineEntry> lines = {
      {"", {.cents = 1}},
      {"Kz 142 – Fahrtkosten", {.cents = 2}},
      {"Kz 999 - Eigene Zeile", {.cents = 3}},
      {"Kz 119 – davon", {.cents = 4}},
      {"Kz 229", {.cents = 5}},
      {"– Eigenes", {.cents = 6}},
      {"Kz x", {.cents = 7}},
  };
  // Both sides are compared as JSON text, which needs no equality on EuerLine and makes a mismatch
  // readable.
  auto line = [](std::optional<std::string> code, std::string label, std::int64_t cents,
                 std::optional<std::string> section, std::int8_t sign) {
    return records::write_json(
        records::EuerLine{std::move(code), std::move(label), cents, std::move(section), sign});
  };
  std::vector<std::string> written;
  for (const records::EuerLine& l : build_euer_line_list(lines)) written.push_back(records::write_json(l));
  // The order is that of the map's bytes: the empty label first, digits before the "x", and the en
  // dash last because its bytes lie above ASCII. 999 keeps its code without section or sign.
  EXPECT_EQ(written, (std::vector<std::string>{
                         line({}, "", 1, {}, 0),
                         line("119", "davon", 4, "income", 0),
                         line("142", "Fahrtkosten", 2, "expense", -1),
                         line("229", "", 5, "expense", 1),
                         line("999", "Eigene Zeile", 3, {}, 0),
                         line({}, "Kz x", 7, {}, 0),
                         line({}, "Eigenes", 6, {}, 0),
                     }));
}

TEST(UnmappedCategories, names_the_standard_categories_in_use_without_a_known_line) {
  records::AccountingProfile profile;
  // Two ways to fail: this label names no number at all, and the 999 below is not on the form.
  profile.euerFields["Software"] = "Büromaterial";
  profile.euerFields["Reisen"] = "Kz 221 – Reisekosten";
  profile.euerFields["Provisionen"] = "Kz 999 – Provision";
  // Bewirtung, Geschenke and Kfz-Leasing are skipped because the mapping places them itself, and
  // "Eigene Kategorie" is never looked at because it is not built in.
  std::set<std::string, std::less<>> in_use = {
      "Büro",   "Bewirtung", "Geschenke", "Kfz-Leasing",     "Provisionen",
      "Reisen", "Software",  "Sonstiges", "Fremdleistungen", "Eigene Kategorie"};
  // Expense categories are checked before income categories, so Software comes first although the
  // set sorts it after Provisionen.
  EXPECT_EQ(unmapped_categories(in_use, profile), (std::vector<std::string>{"Software", "Provisionen"}));
  // Without its own label Reisen has none to fall back on, unlike Büro, which has no entry either
  // and is not reported.
  profile.euerFields.erase("Reisen");
  EXPECT_EQ(unmapped_categories(in_use, profile),
            (std::vector<std::string>{"Reisen", "Software", "Provisionen"}));
}

}  // namespace
}  // namespace moraven::accounting
