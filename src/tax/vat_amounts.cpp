/*
 * Works out net, VAT and deductible amounts of receipts in whole cents, by VAT rate and by
 * payment. Figures by rate start from vat_splits_of, which takes the stored splits or derives them
 * from the invoice lines; proration and allocation then spread payments over them. Euro figures
 * start from eur_amounts_for_payment, on which the private share, the business share and the
 * reporting class build. An unknown euro amount travels as an empty optional and must not be read
 * as zero. The functions keep no state and calculate from their arguments alone.
 */
#include "tax/vat_amounts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::tax {

namespace {

using records::round_to_cents;

// Divisors below this count as zero in deductible_vat_eur_cents and eur_amounts_for_payment, which
// return before dividing.
constexpr double tiny = 2.220446049250313e-16;  // 2^-52

bool in_euros(const Receipt& receipt) { return receipt.currency == "EUR"; }

std::optional<records::MarginPart> margin_of_flag(bool rest) {
  return rest ? records::MarginPart::rest : records::MarginPart::taxed;
}

std::vector<std::int64_t> allocate(std::int64_t total, const std::vector<std::int64_t>& weights) {
  return records::allocate_cents_proportionally(total, weights);
}

// Changes its argument in place, so callers must pass a copy. The profile is rebuilt from the
// members to keep; without invoice data, a profile or a logo nothing is touched.
void drop_logo_data(Receipt& copy) {
  if (!copy.invoiceData || !copy.invoiceData->is_object()) return;
  records::Value* profile = copy.invoiceData->as_object().find("profile");
  if (profile == nullptr || !profile->is_object() || !profile->as_object().contains("logoDataUrl")) return;
  records::Object kept;
  for (const records::Member& member : profile->as_object()) {
    if (member.key != "logoDataUrl") kept.set(member.key, member.value);
  }
  *profile = records::Value(std::move(kept));
}

}  // namespace

// round_to_cents takes a value already counted in cents, hence the factor: 1.19 euros become 119.
std::int64_t euro_cents(double euros) noexcept { return round_to_cents(euros * 100.0); }

VatSplitCents to_split_cents(const records::VatSplit& split) {
  return {split.rate, euro_cents(split.netAmount), euro_cents(split.vatAmount), split.margin};
}

records::VatSplit to_vat_split(const VatSplitCents& split) {
  return {split.rate, static_cast<double>(split.netCents) / 100.0,
          static_cast<double>(split.vatCents) / 100.0, split.margin};
}

// The discount is held between 0 and 100 percent, so it can neither raise the price nor turn its
// sign. A unit price of 50, quantity 2 and 10 percent give 90.
double line_net_total(const records::Value& line) {
  double discount = std::clamp(json_number_field(&line, "discountPercent"), 0.0, 100.0);
  return (json_number_field(&line, "unitPrice") * json_number_field(&line, "quantity")) *
         (1.0 - discount / 100.0);
}

// The part of this line's net that counts as margin over the purchase price, in cents. Variant 0
// compares the line itself with the purchase price; other variants may use the full sale price,
// because the line can bill just a part of the sale. With purchase 60, sale price 100 and a line
// of 30, variant 2 gives 30 and variant 1 gives 12.
std::int64_t margin_of_sale(double line_net, const records::Value& margin, std::uint8_t variant) {
  double purchase = json_number_field(&margin, "purchasePrice");
  double sale = line_net;
  if (variant != 0 && margin.is_object()) {
    const records::Value* sale_price = margin.find("salePrice");
    if (sale_price != nullptr && sale_price->is_number()) {
      double price = sale_price->as_double();
      // A sale price below the line's own net is ignored, so the sale is never smaller than what
      // the line bills.
      sale = std::isnan(line_net) ? price : std::max(price, line_net);
    }
  }
  // Written as a negation so that NaN also ends here, before the division by the sale below.
  if (!(sale > 0)) return 0;
  double value = 0;
  if (variant == 2) {
    // Margin of the whole sale minus the margin that would be left without this line: 100 - 60 =
    // 40, less 100 - 30 - 60 = 10, gives 30. The line thus takes margin first, and purchase cost
    // only after the margin is used up.
    value = std::max(sale - purchase, 0.0) - std::max(sale - line_net - purchase, 0.0);
  } else if (sale == line_net) {
    value = std::max(line_net - purchase, 0.0);
  } else {
    // The line carries margin in proportion to its share of the sale: 30 * 40 / 100 = 12.
    value = line_net * std::max(sale - purchase, 0.0) / sale;
  }
  return round_to_cents(value * 100.0);
}

// Stored splits win over the invoice lines and are taken as they are. An empty result means that
// there is no breakdown, not that the VAT is zero; vat_split_cents supplies the receipt's totals
// for that case.
std::vector<VatSplitCents> vat_splits_of(const Receipt& receipt) {
  if (receipt.taxCase != "standard") return {};
  if (receipt.vatSplits) {
    std::vector<VatSplitCents> splits;
    for (const records::VatSplit& split : *receipt.vatSplits) splits.push_back(to_split_cents(split));
    return splits;
  }
  // Line totals take the sign of the receipt's gross, so positive lines on a receipt with a
  // negative gross yield negative splits. A NaN gross counts as positive.
  std::int64_t sign = (receipt.grossAmount >= 0 || std::isnan(receipt.grossAmount)) ? 1 : -1;
  std::uint8_t variant = static_cast<std::uint8_t>(issued_invoice_variant(receipt));
  std::vector<VatSplitCents> splits;
  std::int64_t margin_total = 0;
  std::int64_t margin_rest = 0;
  bool has_margin = false;
  for (const records::Value& line : invoice_lines_of(receipt)) {
    double net = line_net_total(line);
    std::int64_t m = euro_cents(net) * sign;
    const records::Value* margin = line.is_object() ? line.find("margin") : nullptr;
    if (margin != nullptr && margin->is_object()) {
      std::int64_t c = margin_of_sale(net, *margin, variant) * sign;
      margin_total = add_saturating(margin_total, c);
      // What the line bills beyond its margin is collected apart, so that margin and rest together
      // still make up the line.
      margin_rest = add_saturating(margin_rest, sub_saturating(m, c));
      has_margin = true;
      continue;
    }
    double rate = json_number_field(&line, "vatRate");
    auto same_rate =
        std::find_if(splits.begin(), splits.end(), [&](const VatSplitCents& s) { return s.rate == rate; });
    if (same_rate != splits.end()) {
      same_rate->netCents = add_saturating(same_rate->netCents, m);
    } else {
      splits.push_back({rate, m, 0, std::nullopt});
    }
  }
  // One rate without margin lines needs no breakdown, since the receipt's totals already describe
  // it.
  if (splits.size() < 2 && !has_margin) return {};
  for (VatSplitCents& split : splits) {
    // VAT is rounded once on the summed net of a rate. Two lines of 3 cents at 19 % give 1 cent on
    // 6, where rounding each line would give 2.
    split.vatCents = round_to_cents(static_cast<double>(split.netCents) * split.rate / 100.0);
  }
  if (has_margin) {
    // The margin includes its VAT, so the tax is taken out of it rather than added. A line of 300
    // with purchase price 181 has a margin of 11900 cents: 1900 VAT and 10000 net at 19 %, while
    // the remaining 18100 go into a split at rate 0.
    std::int64_t taxed_vat = round_to_cents(static_cast<double>(margin_total) * 19.0 / 119.0);
    std::int64_t taxed_net = sub_saturating(margin_total, taxed_vat);
    if (taxed_net != 0 || taxed_vat != 0) splits.push_back({19, taxed_net, taxed_vat, margin_of_flag(false)});
    if (margin_rest != 0) splits.push_back({0, margin_rest, 0, margin_of_flag(true)});
  }
  return splits;
}

// Yields at least one split: without a breakdown, the receipt's own totals stand as a single
// split, with rate 0 if the receipt has none.
std::vector<VatSplitCents> vat_split_cents(const Receipt& receipt) {
  std::vector<VatSplitCents> splits = vat_splits_of(receipt);
  if (splits.empty()) {
    splits.push_back({receipt.vatRate.value_or(0), euro_cents(receipt.netAmount),
                      euro_cents(receipt.vatAmount), std::nullopt});
  }
  return splits;
}

std::vector<VatSplitRow> vat_split_rows(const Receipt& receipt) {
  std::vector<VatSplitRow> rows;
  for (const VatSplitCents& split : vat_split_cents(receipt)) {
    std::int64_t expected = round_to_cents(static_cast<double>(split.netCents) * split.rate / 100.0);
    // Differences of 1 or 2 cents are tolerated as rounding; from 3 cents on the split is listed
    // with the VAT its rate would give.
    if (magnitude(sub_saturating(split.vatCents, expected)) >= 3) rows.push_back({split, expected});
  }
  return rows;
}

bool vat_splits_deviate(const Receipt& receipt) {
  std::vector<VatSplitRow> rows = vat_split_rows(receipt);
  return std::any_of(rows.begin(), rows.end(), [](const VatSplitRow& row) {
    // The limit is one euro per split, in either direction. Differences in several splits are not
    // added up.
    return magnitude(sub_saturating(row.split.vatCents, row.expectedVatCents)) >= 100;
  });
}

Receipt light_copy_of_receipt(const Receipt& receipt) {
  Receipt copy = receipt;
  copy.extractedText.reset();
  drop_logo_data(copy);
  return copy;
}

// The two bounds are running totals of the gross paid before and after this payment, not the
// payment's own size. For a gross of 119.00, a first payment of 50.00 covers 0 to 5000 and the
// second 5000 to 11900. The copy keeps the gross amount of the whole receipt.
Receipt prorate_receipt_for_payment(const Receipt& receipt, std::int64_t from_cents, std::int64_t to_cents) {
  Receipt part = light_copy_of_receipt(receipt);
  std::int64_t whole = euro_cents(receipt.grossAmount);
  auto prorated = [&](double euros, std::int64_t from, std::int64_t to) {
    return records::prorate_cents(euro_cents(euros), whole, from, to);
  };
  auto as_euros = [](std::int64_t cents) { return static_cast<double>(cents) / 100.0; };
  part.netAmount = as_euros(prorated(receipt.netAmount, from_cents, to_cents));
  part.vatAmount = as_euros(prorated(receipt.vatAmount, from_cents, to_cents));
  part.deductibleVatAmount = as_euros(prorated(receipt.deductibleVatAmount, from_cents, to_cents));
  if (receipt.vatAmountEur)
    part.vatAmountEur = as_euros(prorated(*receipt.vatAmountEur, from_cents, to_cents));

  std::vector<VatSplitCents> splits = vat_splits_of(receipt);
  // Without a breakdown the prorated totals set above are enough.
  if (splits.empty()) return part;
  std::vector<std::int64_t> nets;
  std::vector<std::int64_t> vats;
  for (const VatSplitCents& split : splits) {
    nets.push_back(split.netCents);
    vats.push_back(split.vatCents);
  }
  // Each split gets the difference between its allocation up to the end and up to the start of the
  // payment. The start of one payment is the end of the one before, so the slices add up without
  // lost or doubled cents; allocating each payment by itself could round a cent into different
  // splits.
  std::vector<std::int64_t> nets_before = allocate(prorated(receipt.netAmount, 0, from_cents), nets);
  std::vector<std::int64_t> nets_until = allocate(prorated(receipt.netAmount, 0, to_cents), nets);
  std::vector<std::int64_t> vats_before = allocate(prorated(receipt.vatAmount, 0, from_cents), vats);
  std::vector<std::int64_t> vats_until = allocate(prorated(receipt.vatAmount, 0, to_cents), vats);
  std::vector<records::VatSplit> part_splits;
  for (std::size_t i = 0; i < splits.size(); ++i) {
    part_splits.push_back(to_vat_split({splits[i].rate, sub_saturating(nets_until[i], nets_before[i]),
                                        sub_saturating(vats_until[i], vats_before[i]), splits[i].margin}));
  }
  // Storing the slices makes a later vat_splits_of on this copy return them instead of deriving
  // full amounts from the invoice lines again.
  part.vatSplits = std::move(part_splits);
  return part;
}

// Joins the lists by position, so they must be in the same order. The shortest list sets the
// length; surplus entries are dropped.
std::vector<RateShare> pair_split_shares(std::span<const VatSplitCents> splits,
                                         std::span<const std::int64_t> gross,
                                         std::span<const std::int64_t> net, std::span<const std::int64_t> vat,
                                         std::span<const std::int64_t> deductible) {
  std::vector<RateShare> shares;
  std::size_t count = std::min({splits.size(), gross.size(), net.size(), vat.size(), deductible.size()});
  for (std::size_t i = 0; i < count; ++i) {
    shares.push_back({splits[i].rate, gross[i], net[i], vat[i], deductible[i], splits[i].margin});
  }
  return shares;
}

// Spreads the given totals over the VAT rates, with the splits as weights. An empty result means
// that there is no breakdown to spread over. With breakfast_apart the breakfast is taken out of
// its split; otherwise it stays in net and VAT, and just the deductible weight is lowered.
std::vector<RateShare> split_amounts_over_vat_rates(const Receipt& receipt, std::int64_t gross_cents,
                                                    const DeductionTotals& totals, bool breakfast_apart) {
  std::int64_t breakfast = receipt.breakfast ? euro_cents(receipt.breakfast->amount) : 0;
  std::int64_t breakfast_vat = breakfast_vat_cents(receipt);
  std::vector<VatSplitCents> splits = vat_splits_of(receipt);
  auto breakfast_split = [&](const VatSplitCents& split) {
    return receipt.breakfast && split.rate == receipt.breakfast->vatRate;
  };
  if (breakfast_apart && receipt.breakfast) {
    auto found = std::find_if(splits.begin(), splits.end(), breakfast_split);
    if (found != splits.end()) {
      // A breakfast of 11.90 at 19 % contains 190 cents of VAT, so a split of 10000 net and 1900
      // VAT shrinks to 9000 and 1710.
      found->netCents = sub_saturating(found->netCents, sub_saturating(breakfast, breakfast_vat));
      found->vatCents = sub_saturating(found->vatCents, breakfast_vat);
    }
  }
  // Runs after the breakfast is removed, since a split that held nothing else is then empty and
  // should get no share.
  std::erase_if(splits,
                [](const VatSplitCents& split) { return split.netCents == 0 && split.vatCents == 0; });
  if (splits.empty()) return {};

  std::vector<std::int64_t> gross_weights, nets, vats, deductible_weights;
  std::int64_t weight_sum = 0;
  bool breakfast_taken = false;
  for (const VatSplitCents& split : splits) {
    gross_weights.push_back(add_saturating(split.netCents, split.vatCents));
    weight_sum = add_saturating(weight_sum, gross_weights.back());
    nets.push_back(split.netCents);
    vats.push_back(split.vatCents);
    // The breakfast VAT may be taken off once only, even if several splits have its rate.
    bool carries_breakfast = !breakfast_apart && !breakfast_taken && breakfast_split(split);
    breakfast_taken = breakfast_taken || carries_breakfast;
    deductible_weights.push_back(carries_breakfast ? sub_saturating(split.vatCents, breakfast_vat)
                                                   : split.vatCents);
  }
  // When the gross already equals the sum of the splits, their own amounts are used and no cent
  // can move between rates.
  std::vector<std::int64_t> gross =
      gross_cents == weight_sum ? gross_weights : allocate(gross_cents, gross_weights);
  return pair_split_shares(splits, gross, allocate(totals.netCents, nets), allocate(totals.vatCents, vats),
                           allocate(totals.deductibleVatCents, deductible_weights));
}

// Tells whether a foreign-currency receipt has VAT that matters for its tax case. For a standard
// receipt that is not income only the deductible part counts, so an expense without deductible VAT
// needs no euro amount.
bool needs_eur_vat_amount(const Receipt& receipt) {
  if (in_euros(receipt) || is_non_invoice_document(receipt)) return false;
  if (receipt.taxCase == "reverse-charge") return receipt.vatAmount != 0;
  if (receipt.taxCase == "standard") {
    return receipt.kind == "income" ? receipt.vatAmount != 0 : receipt.deductibleVatAmount != 0;
  }
  return false;
}

bool income_needs_eur_vat_amount(const Receipt& receipt) {
  return receipt.kind == "income" && needs_eur_vat_amount(receipt);
}

// A foreign receipt applies its deductible ratio to the VAT in euros: VAT 19.00, of which 9.50 is
// deductible, and 17.10 euros give 855 cents. Without the euro VAT the result is unknown.
std::optional<std::int64_t> deductible_vat_eur_cents(const Receipt& receipt) {
  if (in_euros(receipt)) return euro_cents(receipt.deductibleVatAmount);
  if (!receipt.vatAmountEur) return std::nullopt;
  std::int64_t vat_eur = euro_cents(*receipt.vatAmountEur);
  if (std::fabs(receipt.vatAmount) < tiny) return 0;
  return round_to_cents((static_cast<double>(vat_eur) / 100.0) * receipt.deductibleVatAmount /
                        receipt.vatAmount * 100.0);
}

// A receipt in euros uses its own amounts and ignores paid_eur. Any other needs the paid amount,
// and the stated euro VAT takes precedence over conversion at the payment's rate.
std::optional<EurAmounts> eur_amounts_for_payment(const Receipt& receipt, std::optional<double> paid_eur) {
  if (in_euros(receipt)) {
    return EurAmounts{euro_cents(receipt.netAmount), euro_cents(receipt.vatAmount),
                      euro_cents(receipt.deductibleVatAmount)};
  }
  if (!paid_eur) return std::nullopt;
  if (receipt.vatAmountEur) {
    std::int64_t vat = euro_cents(*receipt.vatAmountEur);
    std::int64_t paid = euro_cents(*paid_eur);
    // Under reverse charge the payment contains no VAT, so all of it is net; otherwise the VAT is
    // part of what was paid.
    std::int64_t net = receipt.taxCase == "reverse-charge" ? paid : sub_saturating(paid, vat);
    std::optional<std::int64_t> deductible = deductible_vat_eur_cents(receipt);
    if (!deductible) return std::nullopt;
    return EurAmounts{net, vat, *deductible};
  }
  // VAT that matters is not estimated from the payment. Only receipts without such VAT go on to
  // the conversion by paid over gross: 100 net of 100 gross, paid with 92 euros, gives 9200 cents.
  if (needs_eur_vat_amount(receipt)) return std::nullopt;
  double gross = receipt.grossAmount;
  if (std::fabs(gross) < tiny) return EurAmounts{};
  return EurAmounts{round_to_cents(receipt.netAmount * *paid_eur / gross * 100.0),
                    round_to_cents(receipt.vatAmount * *paid_eur / gross * 100.0),
                    round_to_cents(*paid_eur * receipt.deductibleVatAmount / gross * 100.0)};
}

std::int64_t breakfast_vat_cents(const Receipt& receipt) {
  if (!receipt.breakfast) return 0;
  double rate = receipt.breakfast->vatRate;
  // The breakfast amount includes VAT: 1190 * 19 / 119 = 190 cents.
  return round_to_cents(static_cast<double>(euro_cents(receipt.breakfast->amount)) * rate / (rate + 100.0));
}

// Takes the private share from the breakfast if it has an amount, and only otherwise from the
// private percentage. The rate matters only when per_split is set, for calls that go through a
// payment rate by rate.
std::optional<PrivateShare> private_share_of_payment(const Receipt& receipt, std::int64_t paid_gross_cents,
                                                     const EurAmounts& eur, bool per_split, double rate) {
  std::int64_t non_deductible = sub_saturating(eur.vatCents, eur.deductibleVatCents);
  if (receipt.breakfast && receipt.breakfast->amount != 0) {
    const records::Breakfast& breakfast = *receipt.breakfast;
    std::int64_t whole = euro_cents(receipt.grossAmount);
    if (per_split && receipt.vatSplits) {
      // Only the breakfast's own rate yields a share; the other rates would count it again.
      if (rate != breakfast.vatRate) return std::nullopt;
      auto split = std::find_if(receipt.vatSplits->begin(), receipt.vatSplits->end(),
                                [&](const records::VatSplit& s) { return s.rate == rate; });
      if (split != receipt.vatSplits->end())
        whole = add_saturating(euro_cents(split->netAmount), euro_cents(split->vatAmount));
    }
    if (whole == 0) return std::nullopt;
    // The payment bears the breakfast in proportion: half of 119.00 paid with a breakfast of 11.90
    // gives 5950 * 1190 / 11900 = 595 cents, of which 95 are VAT.
    std::int64_t gross =
        round_to_cents(static_cast<double>(paid_gross_cents) *
                       static_cast<double>(euro_cents(breakfast.amount)) / static_cast<double>(whole));
    std::int64_t vat =
        round_to_cents(static_cast<double>(gross) * breakfast.vatRate / (breakfast.vatRate + 100.0));
    // The private VAT is capped at the VAT that was not deducted. The net is still calculated with
    // the uncapped VAT, so the cap lowers the gross of the share.
    std::int64_t vat_part = magnitude(vat) <= magnitude(non_deductible) ? vat : non_deductible;
    std::int64_t net_part = sub_saturating(gross, vat);
    return PrivateShare{add_saturating(vat_part, net_part), net_part, vat_part};
  }
  if (!receipt.privatePercent || *receipt.privatePercent == 0) return std::nullopt;
  double percent = *receipt.privatePercent;
  std::int64_t vat = round_to_cents(static_cast<double>(eur.vatCents) * percent / 100.0);
  // A gap of one cent is treated as rounding and closed by taking the non-deductible VAT: 30
  // percent of 1900 is 570, but 571 is used if that much was not deducted.
  bool take_non_deductible =
      magnitude(vat) > magnitude(non_deductible) || magnitude(sub_saturating(vat, non_deductible)) == 1;
  std::int64_t vat_part = take_non_deductible ? non_deductible : vat;
  std::int64_t gross = round_to_cents(static_cast<double>(paid_gross_cents) * percent / 100.0);
  std::int64_t net = receipt.taxCase == "reverse-charge" ? gross : sub_saturating(gross, vat_part);
  return PrivateShare{gross, net, vat_part};
}

std::string_view tax_attention_code(TaxAttention attention) {
  switch (attention) {
    case TaxAttention::unassigned_tax_case:
      return "unassigned-tax-case";
    case TaxAttention::foreign_currency_tax_review:
      return "foreign-currency-tax-review";
    case TaxAttention::missing_eur_vat:
      return "missing-eur-vat";
  }
  // Reached only for a value outside the listed enumerators; the function must still return a
  // code.
  return "unassigned-tax-case";
}

// No result means nothing to report, which covers unpaid parts, drafts and documents that are no
// invoices.
std::optional<TaxAttention> vat_reporting_class(const SettledReceipt& part) {
  const Receipt& receipt = part.receipt;
  if (!part.paymentDate || is_invoice_draft(receipt) || is_non_invoice_document(receipt)) return std::nullopt;
  // Checked before the amounts, because a receipt in euros always has amounts and would otherwise
  // pass without a tax case.
  if (receipt.taxCase == "unassigned") return TaxAttention::unassigned_tax_case;
  if (eur_amounts_for_payment(receipt, part.paidAmountEur)) return std::nullopt;
  // With the paid amount known, only the euro VAT can be lacking; without it the payment itself
  // has no euro value yet.
  return part.paidAmountEur ? TaxAttention::missing_eur_vat : TaxAttention::foreign_currency_tax_review;
}

std::optional<double> gross_eur(const SettledReceipt& part) {
  if (in_euros(part.receipt)) return part.receipt.grossAmount;
  return part.paidAmountEur;
}

// Gross 119.00 with 19.00 deductible leaves 10000 cents. Under reverse charge nothing is
// subtracted, because the deductible VAT was not part of the payment.
std::optional<std::int64_t> gross_less_input_vat_eur_cents(const SettledReceipt& part) {
  std::optional<double> gross = gross_eur(part);
  std::optional<EurAmounts> eur = eur_amounts_for_payment(part.receipt, part.paidAmountEur);
  if (!gross || !eur) return std::nullopt;
  if (part.receipt.taxCase == "reverse-charge") return euro_cents(*gross);
  return sub_saturating(euro_cents(*gross), eur->deductibleVatCents);
}

std::optional<std::int64_t> private_share_eur_cents(const SettledReceipt& part) {
  std::optional<double> gross = gross_eur(part);
  std::optional<EurAmounts> eur = eur_amounts_for_payment(part.receipt, part.paidAmountEur);
  if (!gross || !eur) return std::nullopt;
  std::optional<PrivateShare> share =
      private_share_of_payment(part.receipt, euro_cents(*gross), *eur, false, 0);
  if (!share) return std::nullopt;
  // Net and VAT are added instead of using the share's gross: under reverse charge that gross
  // equals the net and leaves the VAT out.
  return add_saturating(share->netCents, share->vatCents);
}

// With gross 11900, VAT 1900, 1330 of it deductible, and 30 percent private, 10570 remain after
// input VAT; less 3570 private that makes 7000.
std::optional<std::int64_t> business_share_eur_cents(const SettledReceipt& part) {
  std::optional<std::int64_t> business = gross_less_input_vat_eur_cents(part);
  if (!business) return std::nullopt;
  // The amounts are known at this point, so an empty private share means that there is none and
  // counts as 0.
  return sub_saturating(*business, private_share_eur_cents(part).value_or(0));
}

std::optional<std::int64_t> net_eur_cents(const SettledReceipt& part) {
  std::optional<EurAmounts> eur = eur_amounts_for_payment(part.receipt, part.paidAmountEur);
  if (!eur) return std::nullopt;
  const Receipt& receipt = part.receipt;
  if (needs_eur_vat_amount(receipt) && receipt.vatAmount != 0) {
    // Converts the net at the rate implied by the VAT, not by the payment: net 100 and VAT 19 with
    // 17.10 euros of VAT give 9000 cents. Base and VAT then match even if the payment was
    // converted differently.
    return round_to_cents(static_cast<double>(eur->vatCents) * receipt.netAmount / 100.0 / receipt.vatAmount *
                          100.0);
  }
  return eur->netCents;
}

// Stores nothing itself: the caller keeps the result and must pass a cached value only with the
// row it came from.
std::optional<EurAmountsWithBase> eur_amounts_with_vat_cached(const std::optional<EurAmountsWithBase>& cached,
                                                              const SettledReceipt& row) {
  if (cached) return cached;
  const std::optional<EurAmounts> amounts = eur_amounts_for_payment(row.receipt, row.paidAmountEur);
  const std::optional<std::int64_t> base = net_eur_cents(row);
  if (!amounts || !base) return std::nullopt;
  return EurAmountsWithBase{*amounts, *base};
}

// Works without the paid amount, since foreign amounts are converted by the ratio of euro VAT to
// VAT. A standard expense reports only its deductible VAT and leaves the other fields at 0.
std::optional<ReceiptEurAmounts> receipt_eur_amounts(const SettledReceipt& part) {
  const Receipt& receipt = part.receipt;
  if (receipt.kind == "expense" && receipt.taxCase == "standard") {
    std::optional<std::int64_t> deductible = deductible_vat_eur_cents(receipt);
    if (!deductible) return std::nullopt;
    return ReceiptEurAmounts{0, 0, *deductible, 0};
  }
  if (in_euros(receipt)) {
    std::optional<EurAmounts> eur = eur_amounts_for_payment(receipt, part.paidAmountEur);
    if (!eur) return std::nullopt;
    return ReceiptEurAmounts{eur->netCents, eur->vatCents, eur->deductibleVatCents, eur->netCents};
  }
  // Without VAT there is no ratio to convert with, and the division below would be by zero.
  if (!receipt.vatAmountEur || receipt.vatAmount == 0) return std::nullopt;
  std::optional<std::int64_t> deductible = deductible_vat_eur_cents(receipt);
  if (!deductible) return std::nullopt;
  std::int64_t net = round_to_cents(receipt.netAmount * *receipt.vatAmountEur / receipt.vatAmount * 100.0);
  return ReceiptEurAmounts{net, euro_cents(*receipt.vatAmountEur), *deductible, net};
}

std::optional<TaxPaymentCents> tax_payment_cents(const SettledReceipt& part) {
  std::optional<double> gross = gross_eur(part);
  if (!part.receipt.taxPayment || !part.paymentDate || !gross) return std::nullopt;
  std::int64_t cents = euro_cents(*gross);
  // Income is counted as negative, so tax money received offsets tax paid: 50.00 received gives
  // -5000.
  if (part.receipt.kind == "income") cents = sub_saturating(0, cents);
  return TaxPaymentCents{*part.receipt.taxPayment, cents};
}

std::int64_t entertainment_non_deductible(std::string_view label, std::int64_t cents) {
  if (label != "Bewirtung") return 0;
  // 30 percent of the amount: 10000 cents give 3000. Other labels have no such part.
  return round_to_cents(static_cast<double>(cents) * 0.3);
}

// The sign is ignored and the first of equal values wins. An empty span also gives 0, so callers
// must check for it before indexing.
std::size_t largest_magnitude_index(std::span<const std::int64_t> values) {
  std::size_t index = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (magnitude(values[i]) > magnitude(values[index])) index = i;
  }
  return index;
}

TaxGroupAmounts tax_group_amounts(const records::Value& element) {
  TaxGroupAmounts amounts;
  if (!element.is_object()) return amounts;
  auto read = [&](std::string_view key) -> std::optional<std::int64_t> {
    const records::Value* value = element.find(key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    // The rate goes through the same conversion as the amounts, so 19 is read as 1900. A missing
    // or non-numeric field stays empty and is not taken for 0.
    return euro_cents(value->as_double());
  };
  amounts.rateTimes100 = read("rate");
  amounts.netCents = read("net");
  amounts.taxCents = read("tax");
  return amounts;
}

}  // namespace moraven::tax
