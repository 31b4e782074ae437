/*
 * Works out a German income tax estimate in integer cents, and the allowance notes that go with
 * it. The main calculation runs strictly downward: business profit and net wages form a total,
 * deductions shrink it, each child is tested for the allowance, the tariff is applied, reductions
 * come off, and the surcharge, withheld tax and prepayments lead to the balance. Each stage reads
 * figures left by the earlier ones, and the line collector records them in that same order. The
 * helpers keep no state; cents typed by the user are added with plus and minus, which saturate.
 */
#include "country/de/income_tax_estimate.hpp"

#include <algorithm>
#include <limits>

#include "country/de/income_tax_tariff.hpp"

namespace moraven::country::de {

namespace {

using records::IncomeTaxInputs;
using records::PersonInputs;

// Amounts typed by the user may be anything a 64-bit integer holds: the
// arithmetic saturates instead of overflowing.
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();

// An addition overflows only when both operands have the same sign, so the sign of b alone tells
// which limit was passed.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? most : least;
  return sum;
}

// A subtraction overflows only when the signs differ: taking away a negative b runs past the top,
// a positive b past the bottom.
std::int64_t minus(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? most : least;
  return difference;
}

// An overflowing product has no zero factor, so equal signs mean it was too large and different
// signs mean it was too small.
std::int64_t times(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return (a < 0) == (b < 0) ? most : least;
  return product;
}

// The share `percent` / 100 of an amount, cut toward zero.
std::int64_t percent_of(std::int64_t amount, std::int64_t percent) {
  // The product is formed in 128 bits, so even the largest amount keeps its exact share; 199 cents
  // at 20 percent give 39.
  return static_cast<std::int64_t>(static_cast<__int128>(amount) * percent / 100);
}

std::int64_t positive(std::int64_t cents) { return std::max<std::int64_t>(0, cents); }

// Each item is raised to at least zero before it is added, so a negative entry counts as nothing
// and can't eat into the others.
template <class List, class Amount>
std::int64_t positive_sum(const List& list, Amount amount) {
  std::int64_t sum = 0;
  for (const auto& item : list) sum = plus(sum, positive(amount(item)));
  return sum;
}

std::int64_t expense_cents(const records::Expense& expense) { return expense.cents; }

constexpr std::int64_t employee_lump_sum = 123'000;
constexpr std::int64_t non_car_commute_cap = 450'000;
constexpr std::int64_t reasonable_burden_first = 1'534'000;
constexpr std::int64_t reasonable_burden_second = 5'113'000;

// The cap and the child allowance are amounts for one person; compute_income_tax doubles both for
// a joint assessment. The union fee mode decides how work_expenses treats the lump sum.
struct YearConstants {
  std::int64_t pensionCap = 0;
  std::int64_t childAllowance = 0;
  UnionFees unionFees = UnionFees::on_top;
};

// Years before 2025 get the 2025 values and years after 2026 the 2026 values. The function rejects
// no year itself; compute_income_tax has already left when there is no tariff row.
YearConstants year_constants(std::int32_t year) {
  if (year <= 2025) return {2'934'400, 480'000, UnionFees::with_other_expenses};
  return {3'082'600, 487'800, UnionFees::on_top};
}

// The pointers refer into `inputs`, which must outlive the returned vector. Person A comes first,
// and person B only when present.
std::vector<const PersonInputs*> persons_of(const IncomeTaxInputs& inputs) {
  std::vector<const PersonInputs*> persons{&inputs.personA};
  if (inputs.personB) persons.push_back(&*inputs.personB);
  return persons;
}

// Splits each commute into a car part and another part, because only the other part is capped. The
// first 20 kilometres go to the other part, and the car gets what is left of them. With 30 km, 10
// of them by car, the other part takes all 20 at the first rate, and the 10 car kilometres count
// at the rate from kilometre 21.
std::int64_t commute_allowance(const AllowanceRates& rates, const records::Wages& wages) {
  std::int64_t non_car = 0;
  std::int64_t car = 0;
  for (const records::Commute& commute : wages.commutes) {
    const std::int64_t days = commute.days;
    const std::int64_t km = commute.kilometers;
    // Car kilometres are cut to the whole distance, which keeps the remainder from going negative.
    const std::int64_t car_km = std::min<std::int64_t>(commute.carKilometers, km);
    const std::int64_t other_km = km - car_km;
    const std::int64_t other_first = std::min<std::int64_t>(other_km, 20);
    const std::int64_t car_first = std::max<std::int64_t>(0, std::min<std::int64_t>(km, 20) - other_first);
    non_car += days * (other_first * rates.commutePerKmFirst20 +
                       (other_km - other_first) * rates.commutePerKmFrom21);
    car += days * (car_first * rates.commutePerKmFirst20 + (car_km - car_first) * rates.commutePerKmFrom21);
  }
  // The cap covers the non-car sum of all commutes together, not each commute; the car sum is
  // added after it. A non-car sum of 500'000 and a car sum of 100'000 give 550'000.
  return std::min(non_car, non_car_commute_cap) + car;
}

// Either flag decides before the degree is looked at. Otherwise the band holding the degree
// counts, so 55 gives 114'000, and a degree under 20 gives 0.
std::int64_t disability_lump_sum(const records::Disability& disability) {
  if (disability.severe || disability.careLevelHigh) return 740'000;
  struct Band {
    int from;
    int to;
    std::int64_t cents;
  };
  static constexpr Band bands[] = {{20, 29, 38'400},  {30, 39, 62'000},  {40, 49, 86'000},
                                   {50, 59, 114'000}, {60, 69, 144'000}, {70, 79, 178'000},
                                   {80, 89, 212'000}, {90, 99, 246'000}, {100, 100, 284'000}};
  for (const Band& band : bands) {
    if (disability.degree >= band.from && disability.degree <= band.to) return band.cents;
  }
  return 0;
}

// The higher amount is tested first and replaces the lower one. A degree of 75 gives 90'000 only
// together with `walking`; from 80 on the degree is enough.
std::int64_t disability_travel_lump_sum(const records::Disability& disability) {
  if (disability.exceptionalWalking || disability.severe || disability.careLevelHigh) return 450'000;
  if (disability.degree >= 80 || (disability.walking && disability.degree >= 70)) return 90'000;
  return 0;
}

// Each rate applies only to its own slice of income, not to the whole. A single person without
// children and with 6'000'000 bears 76'700 + 214'740 + 62'090 = 353'530. A negative income bears
// nothing.
std::int64_t reasonable_burden(std::int64_t total_income, bool joint, std::size_t children) {
  struct Rates {
    std::int64_t first, second, third;
  };
  Rates rates = joint ? Rates{4, 5, 6} : Rates{5, 6, 7};
  // From the first child on, the rates depend on the number of children alone, and joint
  // assessment no longer matters.
  if (children >= 3) {
    rates = {1, 1, 2};
  } else if (children >= 1) {
    rates = {2, 3, 4};
  }
  const std::int64_t income = positive(total_income);
  const std::int64_t first = std::min(income, reasonable_burden_first);
  // Clamping before subtracting makes this slice 0 for incomes below the first limit and constant
  // above the second.
  const std::int64_t second =
      std::clamp(income, reasonable_burden_first, reasonable_burden_second) - reasonable_burden_first;
  const std::int64_t third = std::max(income, reasonable_burden_second) - reasonable_burden_second;
  return percent_of(first, rates.first) + percent_of(second, rates.second) + percent_of(third, rates.third);
}

// Basic contributions count in full, even above the cap; the other insurances only fill the room
// left under it. With a cap of 190'000, basic 150'000 and other 100'000 give 190'000, while basic
// 500'000 stays 500'000. Sums and caps are pooled, so one spouse can use room the other leaves.
std::int64_t health_insurance(const std::vector<const PersonInputs*>& persons) {
  std::int64_t basic_sum = 0;
  std::int64_t other_sum = 0;
  std::int64_t cap_sum = 0;
  for (const PersonInputs* person : persons) {
    const records::InsuranceContributions& i = person->insurance;
    std::int64_t basic = i.healthEmployeeCents;
    // 40 thousandths, or 4 percent, of the employee contribution don't count as basic: 500'000
    // becomes 480'000. For the statutory contribution below, the same cut is taken from the sick
    // pay amount instead.
    basic = minus(basic, times(i.healthEmployeeCents, 40) / 1000);
    basic = plus(basic, i.statutoryHealthCents);
    basic = minus(basic, times(i.statutorySickPayCents, 40) / 1000);
    for (std::int64_t cents :
         {i.careEmployeeCents, i.statutoryCareCents, i.privateHealthCents, i.privateCareCents})
      basic = plus(basic, cents);
    for (std::int64_t cents : {i.refundedCents, i.healthSubsidyCents, i.careSubsidyCents})
      basic = minus(basic, cents);
    std::int64_t other = plus(plus(i.unemploymentCents, i.statutoryExtraCents), i.privateExtraCents);
    other = plus(other, positive_sum(person->disabilityInsurance, expense_cents));
    other = plus(other, positive_sum(person->otherInsurance, expense_cents));
    // The floor is applied per person, so refunds and subsidies above one person's contributions
    // don't lower the other person's basic sum.
    basic_sum = plus(basic_sum, positive(basic));
    other_sum = plus(other_sum, other);
    cap_sum += i.noSubsidy ? 280'000 : 190'000;
  }
  return std::max(basic_sum, std::min(plus(basic_sum, other_sum), cap_sum));
}

// Oldest child first. The sort is stable, so children with equal birth dates keep their input
// order, and the allowance test, which depends on the order, gives repeatable results. The
// pointers refer into `inputs`.
std::vector<const records::ChildInputs*> children_by_birth(const IncomeTaxInputs& inputs) {
  std::vector<const records::ChildInputs*> children;
  for (const records::ChildInputs& child : inputs.children) children.push_back(&child);
  std::stable_sort(children.begin(), children.end(),
                   [](const records::ChildInputs* a, const records::ChildInputs* b) {
                     return a->birthDate < b->birthDate;
                   });
  return children;
}

// Collects the visible lines in the order of the calls, so moving a push moves the line in the
// estimate. Most amounts go through push_unless_zero; a plain push is for lines that have their
// own condition or can't be zero.
struct Lines {
  std::vector<EstimateLine> lines;
  void push(std::string code, std::int64_t cents) { lines.push_back({std::move(code), cents}); }
  void push_unless_zero(std::string code, std::int64_t cents) {
    if (cents != 0) push(std::move(code), cents);
  }
};

}  // namespace

// Absent values stay absent: without trade tax data the business later earns no credit, and an
// open profit is counted as 0 by compute_income_tax.
BusinessFigures business_figures_of(const records::PartnerBusiness& business) {
  BusinessFigures figures;
  figures.profitCents = business.profitCents;
  figures.activity = business.activity;
  figures.description = business.description;
  if (business.tradeTax) {
    BusinessTradeTax trade;
    trade.earningsCents = business.tradeTax->earningsCents;
    if (business.tradeTax->rate) trade.multiplier = *business.tradeTax->rate;
    trade.tradeTaxCents = business.tradeTax->tradeTaxCents;
    trade.measureCents = business.tradeTax->measureCents;
    figures.tradeTax = trade;
  }
  return figures;
}

// Compares the actual expenses with the employee lump sum and returns the larger. The mode decides
// whether union fees join that comparison or are added afterwards.
std::int64_t work_expenses(const AllowanceRates& rates, UnionFees union_fees, const PersonInputs& person) {
  if (!person.wages) return 0;
  const records::Wages& wages = *person.wages;
  std::int64_t expenses = commute_allowance(rates, wages);
  expenses =
      minus(expenses, plus(positive(wages.commuteTaxFreeCents), positive(wages.commuteFlatTaxedCents)));
  // The floor comes before the other expenses are added, so a tax-free reimbursement larger than
  // the commute can't reduce them.
  expenses = positive(expenses);
  expenses = plus(expenses, positive_sum(wages.expenses, expense_cents));
  if (wages.homeOfficeDays) expenses = plus(expenses, *wages.homeOfficeDays * rates.homeOfficePerDay);
  // The lump sum never exceeds the gross wages, so by itself it can't turn wages into a loss;
  // actual expenses can.
  const std::int64_t lump_sum = std::min(positive(wages.grossCents), employee_lump_sum);
  const std::int64_t union_cents = wages.unionFees ? positive(wages.unionFees->cents) : 0;
  switch (union_fees) {
    case UnionFees::on_top:
      return plus(std::max(expenses, lump_sum), union_cents);
    case UnionFees::with_other_expenses:
      return std::max(plus(expenses, union_cents), lump_sum);
  }
  return 0;
}

// Both parts take 20 percent and have separate caps, so unused room in one doesn't help the other.
// Services reach their cap at 2'000'000 and craftsmen at 600'000 of labour cost.
std::int64_t household_reduction(const IncomeTaxInputs& inputs) {
  const std::int64_t services =
      std::min<std::int64_t>(percent_of(positive_sum(inputs.householdServices, expense_cents), 20), 400'000);
  const std::int64_t craftsmen = std::min<std::int64_t>(
      percent_of(
          positive_sum(inputs.craftsmen, [](const records::CraftsmanInvoice& c) { return c.labourCents; }),
          20),
      120'000);
  return services + craftsmen;
}

// Unlike year_constants, this has no fallback to a neighbouring year. The amounts are twelve times
// 25'500 and twelve times 25'900.
std::int64_t child_benefit_of_year(std::int32_t year) {
  if (year == 2025) return 306'000;
  if (year == 2026 || year == 2027) return 310'800;
  return 0;
}

std::optional<IncomeTaxEstimate> compute_income_tax(std::int32_t year, const IncomeTaxInputs& inputs,
                                                    const std::optional<BusinessFigures>& own,
                                                    const std::optional<BusinessFigures>& spouse,
                                                    std::int64_t prepayments_cents) {
  // Must stay ahead of the tariff lambda and the surcharge, which dereference the row without a
  // check.
  const std::optional<TariffRow> row = tariff_row_of(year);
  if (!row) return std::nullopt;
  const AllowanceRates& rates = allowance_rates_or_newest(year);
  const YearConstants constants = year_constants(year);
  // The presence of person B alone makes the assessment joint; a business passed as `spouse`
  // doesn't.
  const bool joint = inputs.personB.has_value();
  const Assessment assessment = joint ? Assessment::joint : Assessment::single;
  const std::int64_t persons_factor = joint ? 2 : 1;
  const std::vector<const PersonInputs*> persons = persons_of(inputs);
  auto tariff = [&](std::int64_t income) { return income_tax_tariff(*row, income, assessment); };
  std::vector<const BusinessFigures*> businesses;
  for (const auto* business : {&own, &spouse}) {
    if (business->has_value()) businesses.push_back(&**business);
  }
  Lines out;

  std::int64_t business = 0;
  for (const BusinessFigures* figures : businesses)
    business = plus(business, figures->profitCents.value_or(0));
  out.push_unless_zero("business", business);

  // Two sums are kept: `wages` includes losses and goes into the total, while `positive_wages`
  // leaves them out and serves the trade tax ceiling further down.
  std::int64_t wages = 0;
  std::int64_t positive_wages = 0;
  for (const PersonInputs* person : persons) {
    const std::int64_t gross = person->wages ? person->wages->grossCents : 0;
    const std::int64_t net = minus(gross, work_expenses(rates, constants.unionFees, *person));
    wages = plus(wages, net);
    positive_wages = plus(positive_wages, positive(net));
  }
  out.push_unless_zero("wages", wages);
  const std::int64_t total = plus(business, wages);
  out.push_unless_zero("totalIncome", total);

  std::int64_t pensions = 0;
  std::int64_t employer_pensions = 0;
  for (const PersonInputs* person : persons) {
    const records::InsuranceContributions& i = person->insurance;
    for (std::int64_t cents : {i.pensionEmployeeCents, i.pensionEmployerCents, i.professionalPensionCents,
                               i.pensionOwnCents, i.ruerupCents})
      pensions = plus(pensions, cents);
    employer_pensions = plus(employer_pensions, i.pensionEmployerCents);
  }
  // The employer share fills the cap but isn't deductible, so it comes off after the cap. In 2026,
  // 2'000'000 each from employee and employer are cut to 3'082'600 and leave 1'082'600. An
  // employer share above the cap makes this negative, hence the floor below.
  pensions = minus(std::min(pensions, constants.pensionCap * persons_factor), employer_pensions);
  if (pensions > 0) out.push("pensions", pensions);
  const std::int64_t pension_deduction = positive(pensions);

  const std::int64_t health = health_insurance(persons);
  out.push_unless_zero("healthInsurance", health);

  std::int64_t church = 0;
  for (const PersonInputs* person : persons) {
    if (person->wages)
      church = plus(church, plus(person->wages->churchTaxCents, person->wages->partnerChurchTaxCents));
  }
  church = minus(plus(church, inputs.churchTaxPaidCents), inputs.churchTaxRefundedCents);

  std::int64_t donations = 0;
  std::int64_t party = 0;
  for (const records::Donation& donation : inputs.donations) {
    if (donation.party) {
      party = plus(party, positive(donation.cents));
    } else {
      donations = plus(donations, positive(donation.cents));
    }
  }
  for (const PersonInputs* person : persons)
    donations = plus(donations, person->donationsTransmittedCents.value_or(0));
  // The limit is 20 percent of the total income, so a loss year allows no donations. Party
  // donations are kept out of it and have their own limits.
  donations = std::min(donations, percent_of(positive(total), 20));
  // Half of the party donations lowers the tax itself, and only what that half didn't use up
  // becomes a special expense. For a single person 200'000 gives a reduction of 82'500 and 200'000
  // - 165'000 = 35'000 of special expenses.
  const std::int64_t party_reduction = std::min(party / 2, 82'500 * persons_factor);
  const std::int64_t party_special =
      std::clamp(party - 2 * party_reduction, std::int64_t{0}, 165'000 * persons_factor);

  std::int64_t childcare = 0;
  for (const records::ChildInputs& child : inputs.children) {
    if (child.childcare)
      childcare =
          plus(childcare, std::min<std::int64_t>(percent_of(positive(child.childcare->cents), 80), 480'000));
  }

  // The flat amount is a minimum, not an addition. A church tax refund larger than the payments
  // counts as 0 here and doesn't reduce donations or childcare.
  const std::int64_t special = std::max(
      3'600 * persons_factor, plus(plus(plus(party_special, donations), childcare), positive(church)));
  out.push("specialExpenses", special);

  std::int64_t lump_sums = 0;
  std::int64_t travel = 0;
  for (const PersonInputs* person : persons) {
    if (!person->disability) continue;
    lump_sums += disability_lump_sum(*person->disability);
    travel += disability_travel_lump_sum(*person->disability);
  }
  std::int64_t illness = 0;
  for (const records::IllnessCost& cost : inputs.illnessCosts)
    illness = plus(illness, positive(minus(cost.cents, cost.reimbursedCents)));
  // Only travel and illness costs have to exceed the reasonable burden; the disability lump sums
  // are added untouched. Travel 90'000 and illness 300'000 against a burden of 353'530 leave
  // 36'470 before the lump sums.
  const std::int64_t extraordinary =
      plus(positive(minus(plus(travel, illness), reasonable_burden(total, joint, inputs.children.size()))),
           lump_sums);
  out.push_unless_zero("extraordinary", extraordinary);

  const std::int64_t before_children =
      minus(total, plus(plus(plus(pension_deduction, health), special), extraordinary));

  const std::int64_t allowance = constants.childAllowance * persons_factor;
  std::int64_t granted = 0;
  std::int64_t benefit_back = 0;
  // Each child is tested on the income left after the allowances already granted, so earlier
  // grants affect later children. The allowance is granted only when it saves more tax than the
  // child benefit is worth; on a tie the benefit stays. A granted child's benefit is collected to
  // be added back to the tax.
  for (const records::ChildInputs* child : children_by_birth(inputs)) {
    const std::int64_t base = minus(before_children, granted);
    const std::int64_t relief = tariff(base) - tariff(minus(base, allowance));
    if (positive(child->childBenefitCents) < relief) {
      granted += allowance;
      benefit_back = plus(benefit_back, positive(child->childBenefitCents));
    }
  }
  if (granted > 0) out.push("childAllowances", granted);

  const std::int64_t taxable = minus(before_children, granted);
  if (taxable > 0) out.push("taxableIncome", taxable);
  const std::int64_t taxable_cents = positive(taxable);
  const std::int64_t tariff_tax = tariff(taxable_cents);
  out.push_unless_zero("tariffTax", tariff_tax);

  const std::int64_t household = household_reduction(inputs);

  std::int64_t credit = 0;
  std::int64_t trade_income = 0;
  std::int64_t positive_income = positive_wages;
  for (const BusinessFigures* figures : businesses) {
    const std::int64_t profit = positive(figures->profitCents.value_or(0));
    positive_income = plus(positive_income, profit);
    if (figures->activity == "trade") trade_income = plus(trade_income, profit);
    if (!figures->tradeTax) continue;
    // The credit is four times the measure, limited to the trade tax actually due when that is
    // known. The limit works per business, before the credits are added up.
    const std::int64_t fourfold = times(4, figures->tradeTax->measureCents);
    credit =
        plus(credit, figures->tradeTax->tradeTaxCents ? std::min(fourfold, *figures->tradeTax->tradeTaxCents)
                                                      : fourfold);
  }
  std::int64_t ceiling = 0;
  // Without trade income the ceiling stays 0 and no credit survives; the second test also protects
  // the division. The ceiling is the part of the tariff tax that falls on trade income, formed in
  // 128 bits because the product can exceed 64.
  if (trade_income >= 1 && positive_income >= 1)
    ceiling = static_cast<std::int64_t>(static_cast<__int128>(tariff_tax) * trade_income / positive_income);
  const std::int64_t trade_reduction = std::min(credit, ceiling);
  out.push_unless_zero("tradeTaxReduction", trade_reduction);
  out.push_unless_zero("householdReduction", household);
  out.push_unless_zero("partyReduction", party_reduction);

  const std::int64_t reductions = plus(plus(party_reduction, household), trade_reduction);
  // The tax is floored at zero before the child benefit is added back, so unused reductions can't
  // swallow the benefit. Tariff tax 100'000, reductions 150'000 and benefit 310'800 give 310'800.
  std::int64_t income_tax = positive(minus(tariff_tax, reductions));
  if (granted > 0) {
    income_tax = plus(income_tax, benefit_back);
    out.push_unless_zero("childBenefit", benefit_back);
  }
  out.push_unless_zero("incomeTax", income_tax);

  // The surcharge has its own base: it deducts the allowance for every child, granted or not, and
  // leaves out the child benefit. Two children of a joint couple in 2026 take off 1'951'200.
  const std::int64_t all_allowances = times(allowance, static_cast<std::int64_t>(inputs.children.size()));
  const std::int64_t solidarity_base =
      positive(minus(tariff(positive(minus(before_children, all_allowances))), reductions));
  const std::int64_t solidarity = solidarity_surcharge(*row, solidarity_base, assessment);
  out.push_unless_zero("solidarity", solidarity);

  std::int64_t withheld = 0;
  for (const PersonInputs* person : persons) {
    if (person->wages)
      withheld = plus(withheld, plus(person->wages->wageTaxCents, person->wages->solidarityCents));
  }
  out.push_unless_zero("withheld", -withheld);
  const std::int64_t prepayments = positive(prepayments_cents);
  if (prepayments > 0) out.push("prepayments", -prepayments);

  // A positive balance is still to be paid, a negative one is refunded.
  const std::int64_t balance = minus(minus(plus(income_tax, solidarity), withheld), prepayments);
  out.push_unless_zero("balance", balance);

  IncomeTaxEstimate estimate;
  estimate.lines = std::move(out.lines);
  estimate.taxableIncomeCents = taxable_cents;
  estimate.incomeTaxCents = income_tax;
  estimate.solidarityCents = solidarity;
  estimate.balanceCents = balance;
  estimate.childAllowances = granted > 0;
  return estimate;
}

std::vector<AllowanceNote> allowance_notes(std::int32_t year, const IncomeTaxInputs& inputs,
                                           std::int64_t business_home_office_days) {
  if (year != 2026) return {};
  const AllowanceRates& rates = allowance_rates_or_newest(year);
  std::vector<AllowanceNote> notes;
  const bool wages = inputs.personA.wages || (inputs.personB && inputs.personB->wages);
  if (wages) {
    // The business days belong to the owner, person A, so they use up home office days only when
    // person A has wages. Of 210 days, 50 claimed in the business leave 160; more than 210 leave
    // 0.
    const std::int64_t days = inputs.personA.wages ? business_home_office_days : 0;
    notes.push_back({"employeeAllowance", "§ 9a S. 1 Nr. 1 a EStG", {employee_lump_sum}});
    notes.push_back(
        {"commute", "§ 9 Abs. 1 S. 3 Nr. 4 EStG", {rates.commutePerKmFirst20, non_car_commute_cap}});
    notes.push_back({"accountFees", "", {1'600}});
    notes.push_back(
        {"homeOffice",
         "§ 4 Abs. 5 S. 1 Nr. 6c, § 9 Abs. 5 EStG",
         {rates.homeOfficePerDay, rates.homeOfficeCap, days, std::max<std::int64_t>(0, 210 - days)}});
  }
  notes.push_back({"specialAllowance", "§ 10c EStG", {3'600 * (inputs.personB ? 2 : 1)}});
  notes.push_back({"simpleDonation", "§ 50 Abs. 4 EStDV", {30'000}});
  // The first two amounts are the yearly caps, the third is what these inputs really yield.
  notes.push_back({"household", "§ 35a EStG", {400'000, 120'000, household_reduction(inputs)}});
  if (!inputs.children.empty()) notes.push_back({"childcare", "§ 10 Abs. 1 Nr. 5 EStG", {480'000}});
  return notes;
}

}  // namespace moraven::country::de
