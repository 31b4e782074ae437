/*
 * Cuts a booking by copying it whole and overwriting the amounts, so dates, texts and flags carry
 * over to the parts. Where one part is cut off, the rest is found by subtraction, which puts
 * rounding differences into the rest and keeps the sums exact. The amount in the receipt's
 * currency is divided separately, by a second call or by weights. The private share has to come
 * off before the split by VAT rates, and the reverse-charge withdrawal needs a private part that
 * already has its account and DATEV case.
 */
#include "accounting/booking_splits.hpp"

#include "accounting/datev_cases.hpp"
#include "records/money.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

// Also the key under which the withdrawal looks up its account in the profile, so the spelling
// must match there.
constexpr std::string_view private_withdrawals = "Privatentnahmen";
constexpr std::string_view gifts_not_deductible = "Geschenke nicht abziehbar";

// Whether a rate exists is passed beside its value, because value_or(0) alone would make a missing
// rate look like a rate of 0 %.
std::optional<tax::PrivateShare> private_share(const Booking& booking, const tax::SettledReceipt& row,
                                               std::int64_t amount, const tax::EurAmounts& eur) {
  return tax::private_share_of_payment(row.receipt, amount, eur, booking.vatRate.has_value(),
                                       booking.vatRate.value_or(0));
}

// Zero has a sign of its own, 0, so it matches neither a positive nor a negative amount.
int sign(std::int64_t value) { return (value > 0) - (value < 0); }

std::int64_t magnitude(std::int64_t value) { return value < 0 ? -value : value; }

// `total` over two weights, exactly.
std::array<std::int64_t, 2> allocate_two(std::int64_t total, std::int64_t first, std::int64_t second) {
  const std::int64_t weights[] = {first, second};
  const auto shares = records::allocate_cents_proportionally(total, weights);
  return {shares[0], shares[1]};
}

}  // namespace

PrivateShareSplit split_off_private_share(Booking booking, const tax::SettledReceipt& row) {
  const auto share = private_share(booking, row, booking.amountEurCents,
                                   {booking.netEurCents, booking.vatEurCents, booking.deductibleVatEurCents});
  if (!share) return {std::move(booking), std::nullopt};
  // Only the gross of this second result is used, so empty euro amounts are enough.
  const auto source_share = private_share(booking, row, booking.sourceAmountCents, {});
  const std::int64_t source = source_share ? source_share->grossCents : 0;

  // Copied before the booking is reduced below; the private part still needs the original texts,
  // dates and rate.
  Booking private_part = booking;
  private_part.amountEurCents = share->grossCents;
  private_part.sourceAmountCents = source;
  private_part.netEurCents = share->netCents;
  private_part.vatEurCents = share->vatCents;
  // The private part claims no input VAT, and the booking keeps its deductible VAT in full, which
  // is why the subtractions below leave that field out. With 11900 gross, 1900 VAT, 1330
  // deductible and 30 % private, 3570 and 570 move over while all 1330 stay.
  private_part.deductibleVatEurCents = 0;
  private_part.privateShare = true;
  // Under reverse charge the private part stays a reverse-charge expense;
  // its withdrawal moves it to the private account afterwards.
  if (row.receipt.taxCase != "reverse-charge") {
    private_part.category = private_withdrawals;
    private_part.taxCase = "tax-exempt";
    private_part.vatRate.reset();
  }

  booking.amountEurCents -= share->grossCents;
  booking.sourceAmountCents -= source;
  booking.netEurCents -= share->netCents;
  booking.vatEurCents -= share->vatCents;
  return {std::move(booking), std::move(private_part)};
}

Booking private_withdrawal_for_reverse_charge(const Booking& private_part,
                                              const records::AccountingProfile& profile) {
  // The private part's amount contains no VAT under reverse charge, so the tax is added on top:
  // 10000 at 19 % gives 1900 and a withdrawal of 11900. Without a rate nothing is added.
  const std::int64_t reverse_charge_vat =
      private_part.vatRate ? records::round_to_cents(static_cast<double>(private_part.amountEurCents) *
                                                     *private_part.vatRate / 100.0)
                           : 0;
  Booking withdrawal = private_part;
  withdrawal.kind = "private-withdrawal";
  withdrawal.amountEurCents = private_part.amountEurCents + reverse_charge_vat;
  // The withdrawal is in euros whatever the receipt's currency was, so both amounts are equal.
  withdrawal.sourceAmountCents = withdrawal.amountEurCents;
  withdrawal.netEurCents = withdrawal.amountEurCents;
  withdrawal.vatEurCents = 0;
  withdrawal.deductibleVatEurCents = 0;
  withdrawal.vatRate.reset();
  withdrawal.currency = "EUR";
  auto account = profile.categoryAccounts.find(std::string(private_withdrawals));
  // A profile without an account for this category yields an empty account and no error.
  withdrawal.account = account == profile.categoryAccounts.end() ? std::string() : account->second;
  // The withdrawal is booked against the account the private part was booked on, so that account
  // must be set before this call.
  withdrawal.contraAccount = private_part.account;
  // A case booked on an automatic VAT account carries no key of its own.
  withdrawal.taxKey =
      private_part.taxKey.empty() && case_takes_tax_key(private_part.datevCase) ? "40" : std::string();
  withdrawal.category = private_withdrawals;
  withdrawal.taxCase = "tax-exempt";
  withdrawal.datevCase = "expense:tax-exempt";
  return withdrawal;
}

std::vector<Booking> split_off_gift_parts(Booking booking, std::span<const GiftPart> gifts) {
  if (gifts.empty()) return {std::move(booking)};
  // The ids of the gift parts are not compared with the booking; the caller passes the parts that
  // belong to it.
  GiftPart sum;
  for (const GiftPart& gift : gifts) {
    sum.grossCents += gift.grossCents;
    sum.netCents += gift.netCents;
    sum.vatCents += gift.vatCents;
    sum.deductibleVatCents += gift.deductibleVatCents;
    sum.correctionCents += gift.correctionCents;
  }
  // When the gifts make up the whole booking, it is only recategorised; a split would leave a rest
  // of 0 cents. Gifts of 6000 and 4000 with VAT of 958 and 639 cover a booking of 10000 with 1597
  // VAT.
  if (sum.grossCents == booking.amountEurCents && sum.vatCents == booking.vatEurCents) {
    booking.category = gifts_not_deductible;
    booking.giftVatCorrectionCents = sum.correctionCents;
    return {std::move(booking)};
  }
  // The weights are the euro amounts of rest and gift, in that order. This must run before the
  // booking's amount is reduced.
  const auto [rest_source, gift_source] =
      allocate_two(booking.sourceAmountCents, booking.amountEurCents - sum.grossCents, sum.grossCents);

  Booking gift = booking;
  gift.category = gifts_not_deductible;
  gift.amountEurCents = sum.grossCents;
  gift.sourceAmountCents = gift_source;
  gift.netEurCents = sum.netCents;
  gift.vatEurCents = sum.vatCents;
  gift.deductibleVatEurCents = sum.deductibleVatCents;
  gift.giftVatCorrectionCents = sum.correctionCents;

  booking.amountEurCents -= sum.grossCents;
  booking.sourceAmountCents = rest_source;
  booking.netEurCents -= sum.netCents;
  booking.vatEurCents -= sum.vatCents;
  booking.deductibleVatEurCents -= sum.deductibleVatCents;
  return {std::move(booking), std::move(gift)};
}

// A breakfast has already gone to the private part, so the rates are split
// with the breakfast taken apart.
std::vector<Booking> split_booking_by_vat_rates(const Booking& booking, const tax::SettledReceipt& row) {
  const auto parts = tax::split_amounts_over_vat_rates(
      row.receipt, booking.amountEurCents,
      {booking.netEurCents, booking.vatEurCents, booking.deductibleVatEurCents}, true);
  if (parts.empty()) return {booking};
  // The second call divides the amount in the receipt's currency over the same rates. Parts are
  // paired by index, so both results must list the rates in the same order.
  const auto source_parts =
      tax::split_amounts_over_vat_rates(row.receipt, booking.sourceAmountCents, {}, true);
  std::vector<Booking> bookings;
  for (std::size_t i = 0; i < std::min(parts.size(), source_parts.size()); ++i) {
    // The reference is valid until the vector grows again, so it is taken anew in each round.
    Booking& part = bookings.emplace_back(booking);
    part.vatRate = parts[i].rate;
    part.amountEurCents = parts[i].grossCents;
    part.sourceAmountCents = source_parts[i].grossCents;
    part.netEurCents = parts[i].netCents;
    part.vatEurCents = parts[i].vatCents;
    part.deductibleVatEurCents = parts[i].deductibleVatCents;
    part.marginPart = parts[i].margin;
  }
  return bookings;
}

std::optional<std::array<Booking, 2>> split_by_deductible_vat(const Booking& booking, bool standard) {
  // The rate is a divisor below, and without a positive rate no amount can be derived from the
  // deductible VAT.
  if (!booking.vatRate || *booking.vatRate <= 0) return std::nullopt;
  const double rate = *booking.vatRate;
  // With 950 deductible at 19 %, the carrying amount is 950 * 119 / 19 = 5950 under standard
  // taxation and 950 * 100 / 19 = 5000 otherwise.
  const std::int64_t deductible = booking.deductibleVatEurCents;
  // The amount that carries the deductible VAT: gross under standard taxation, net otherwise.
  const std::int64_t carrying =
      records::round_to_cents(static_cast<double>(deductible) * (standard ? (100.0 + rate) : 100.0) / rate);
  // Refuses a carrying amount of the opposite sign, one of 0, and one that reaches the whole
  // booking, as nothing would be left for the second part.
  if (sign(carrying) != sign(booking.amountEurCents) ||
      magnitude(carrying) >= magnitude(booking.amountEurCents)) {
    return std::nullopt;
  }
  const auto [first_source, second_source] =
      allocate_two(booking.sourceAmountCents, carrying, booking.amountEurCents - carrying);

  Booking deductible_part = booking;
  deductible_part.amountEurCents = carrying;
  deductible_part.sourceAmountCents = first_source;
  deductible_part.netEurCents = standard ? carrying - deductible : carrying;
  deductible_part.vatEurCents = deductible;
  deductible_part.deductibleVatEurCents = deductible;

  Booking other_part = booking;
  other_part.amountEurCents = booking.amountEurCents - carrying;
  other_part.sourceAmountCents = second_source;
  // Taken as the remainder and not computed from the rate, so the two nets add up to the original
  // net.
  other_part.netEurCents = booking.netEurCents - deductible_part.netEurCents;
  other_part.vatEurCents = booking.vatEurCents - deductible;
  other_part.deductibleVatEurCents = 0;
  return std::array<Booking, 2>{std::move(deductible_part), std::move(other_part)};
}

}  // namespace moraven::accounting
