/*
 * Turns a reviewed period into the text of one DATEV booking batch: a header line, a title line
 * and one line for each booking. Every line is first built as a list of fields whose position
 * gives them their meaning, then joined with semicolons. Texts must already be quoted when they
 * enter the list, because joining neither quotes nor escapes. The lines are collected in memory
 * and converted to Windows-1252 in a single last step.
 */
#include "accounting/datev_batch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "accounting/datev_batch_text.hpp"
#include "csv_transfer/cells.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {

namespace {

// Must equal the number of titles written by title_line, or bookings and titles drift apart.
constexpr std::size_t booking_columns = 125;
constexpr std::int64_t rate_scale = 1'000'000;
// Scaled by 1,000,000 this is 9999.999999, four digits before the comma and six after it.
constexpr std::int64_t largest_rate = 9'999'999'999;

// Separators stand only between fields, so an empty last field still leaves a trailing semicolon,
// and each line ends with CR LF.
std::string joined_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ';';
    line += fields[i];
  }
  line += "\r\n";
  return line;
}

std::string without_hyphens(std::string_view date) {
  std::string out;
  for (const char c : date) {
    if (c != '-') out += c;
  }
  return out;
}

std::string chart_code(const std::optional<std::string>& chart) {
  if (!chart || !chart->starts_with("SKR")) return {};
  // The prefix check guarantees at least three characters, so substr cannot throw; SKR03 becomes
  // 03.
  return chart->substr(3);
}

std::string batch_label(std::string key) {
  std::ranges::replace(key, '-', '/');
  return "Moraven " + key;
}

// The header line of a profile that has its account length.
std::string header_line(const PeriodReview& review) {
  const auto& profile = review.profile;
  const std::string quoted_empty = quote_datev_text("");
  // The order is fixed, so empty places must stay in the list. The creation time is built from the
  // period's end: 2025-01-31 gives 20250131235959999, and exporting the same review again produces
  // the same header.
  return joined_line({
      quote_datev_text("EXTF"),
      "700",
      "21",
      quote_datev_text("Buchungsstapel"),
      std::to_string(datev_batch_format_version),
      without_hyphens(review.review.periodEnd) + "235959999",  // created at: never the clock
      "",
      quote_datev_text("RE"),
      quoted_empty,
      quoted_empty,
      profile.advisorNumber,
      profile.clientNumber,
      without_hyphens(review.fiscalYearStart),
      std::to_string(static_cast<unsigned>(*profile.accountLength)),
      without_hyphens(review.review.periodStart),
      without_hyphens(review.review.periodEnd),
      quote_datev_text(batch_label(review.review.period)),
      quoted_empty,
      "1",
      "0",
      "0",
      quote_datev_text("EUR"),
      "",
      quoted_empty,
      "",
      "",
      quote_datev_text(chart_code(profile.chartOfAccounts)),
      "",
      "",
      quoted_empty,
      quoted_empty,
  });
}

// Titles alternate between kind and content for each number, so a count of 8 adds 16 columns.
void add_numbered_pairs(std::vector<std::string>& titles, std::string_view kind, std::string_view content,
                        int count) {
  for (int n = 1; n <= count; ++n) {
    titles.push_back(std::string(kind) + std::to_string(n));
    titles.push_back(std::string(content) + std::to_string(n));
  }
}

// The parts add up to the 125 booking columns: 20 titles, 16 from the first pairs, 11 more, 40
// from the second pairs and 38 at the end.
std::string title_line() {
  std::vector<std::string> titles = {"Umsatz (ohne Soll/Haben-Kz)",
                                     "Soll/Haben-Kennzeichen",
                                     "WKZ Umsatz",
                                     "Kurs",
                                     "Basis-Umsatz",
                                     "WKZ Basis-Umsatz",
                                     "Konto",
                                     "Gegenkonto (ohne BU-Schlüssel)",
                                     "BU-Schlüssel",
                                     "Belegdatum",
                                     "Belegfeld 1",
                                     "Belegfeld 2",
                                     "Skonto",
                                     "Buchungstext",
                                     "Postensperre",
                                     "Diverse Adressnummer",
                                     "Geschäftspartnerbank",
                                     "Sachverhalt",
                                     "Zinssperre",
                                     "Beleglink"};
  add_numbered_pairs(titles, "Beleginfo - Art ", "Beleginfo - Inhalt ", 8);
  titles.insert(
      titles.end(),
      {"KOST1 - Kostenstelle", "KOST2 - Kostenstelle", "Kost-Menge", "EU-Land u. UStID (Bestimmung)",
       "EU-Steuersatz (Bestimmung)", "Abw. Versteuerungsart", "Sachverhalt L+L", "Funktionsergänzung L+L",
       "BU 49 Hauptfunktionstyp", "BU 49 Hauptfunktionsnummer", "BU 49 Funktionsergänzung"});
  add_numbered_pairs(titles, "Zusatzinformation - Art ", "Zusatzinformation- Inhalt ", 20);
  titles.insert(titles.end(), {"Stück",
                               "Gewicht",
                               "Zahlweise",
                               "Forderungsart",
                               "Veranlagungsjahr",
                               "Zugeordnete Fälligkeit",
                               "Skontotyp",
                               "Auftragsnummer",
                               "Buchungstyp",
                               "USt-Schlüssel (Anzahlungen)",
                               "EU-Land (Anzahlungen)",
                               "Sachverhalt L+L (Anzahlungen)",
                               "EU-Steuersatz (Anzahlungen)",
                               "Erlöskonto (Anzahlungen)",
                               "Herkunft-Kz",
                               "Buchungs GUID",
                               "KOST-Datum",
                               "SEPA-Mandatsreferenz",
                               "Skontosperre",
                               "Gesellschaftername",
                               "Beteiligtennummer",
                               "Identifikationsnummer",
                               "Zeichnernummer",
                               "Postensperre bis",
                               "Bezeichnung SoBil-Sachverhalt",
                               "Kennzeichen SoBil-Buchung",
                               "Festschreibung",
                               "Leistungsdatum",
                               "Datum Zuord. Steuerperiode",
                               "Fälligkeit",
                               "Generalumkehr (GU)",
                               "Steuersatz",
                               "Land",
                               "Abrechnungsreferenz",
                               "BVV-Position",
                               "EU-Land u. UStID (Ursprung)",
                               "EU-Steuersatz (Ursprung)",
                               "Abw. Skontokonto"});
  return joined_line(titles);
}

// A booking line before its values go in: a quoted empty text in the
// columns (counted from 1) that take one, every other column empty.
std::vector<std::string> empty_booking_fields() {
  std::vector<std::string> fields(booking_columns);
  const std::string quoted_empty = quote_datev_text("");
  const auto quote_columns = [&](std::size_t first, std::size_t last) {
    // Columns are counted from 1 but the vector from 0, hence the subtraction.
    for (std::size_t column = first; column <= last; ++column) fields[column - 1] = quoted_empty;
  };
  // This range covers the document link, the eight Beleginfo pairs and both cost centres; the next
  // one covers the twenty Zusatzinformation pairs.
  quote_columns(20, 38);
  quote_columns(48, 87);
  for (const std::size_t column :
       {12, 16, 42, 44, 91, 95, 96, 98, 102, 103, 105, 107, 109, 110, 112, 118, 120, 121, 123}) {
    quote_columns(column, column);
  }
  return fields;
}

// The exchange rate source ÷ euro rounded half up to six decimals, scaled by
// 1,000,000; none when it is not a usable rate.
std::optional<std::int64_t> scaled_rate(__int128 source_cents, __int128 euro_cents) {
  // Rules out division by zero.
  if (euro_cents < 1) return std::nullopt;
  // Adding one euro amount to the doubled numerator rounds half up in whole numbers. For 200
  // source cents and 300 euro cents it is 400,000,300 / 600, which gives 666,667, or 0.666667. The
  // product can exceed 64 bits, so it is computed in 128.
  const __int128 rate = (2 * rate_scale * source_cents + euro_cents) / (2 * euro_cents);
  // A negative source amount, or a rate that rounds to zero, also ends here as unusable.
  if (rate < 1 || rate > largest_rate) return std::nullopt;
  return static_cast<std::int64_t>(rate);
}

// Widening before negating matters because the most negative 64-bit value has no positive
// counterpart in 64 bits.
__int128 magnitude(std::int64_t cents) { return cents < 0 ? -static_cast<__int128>(cents) : cents; }

std::string rate_text(std::int64_t rate) {
  std::string fraction = std::to_string(rate % rate_scale);
  // Restores the leading zeros of the fraction: 1,085,000 leaves 85000, which becomes 085000 and
  // gives 1,085000.
  fraction.insert(0, 6 - fraction.size(), '0');
  return std::to_string(rate / rate_scale) + "," + fraction;
}

// The amount without its sign; the most negative amount too.
std::string unsigned_amount(std::int64_t cents) {
  std::string text = csv_transfer::format_cents_comma(cents);
  if (text.starts_with('-')) text.erase(0, 1);
  return text;
}

// DDMM of the tax date when it lies in the period, else of the payment date.
std::string document_day(const Booking& booking, const PeriodReview& review) {
  // Dates are compared as texts, which follows the calendar for ISO dates, and both ends of the
  // period count as inside.
  const bool tax_date_in_period =
      review.review.periodStart <= booking.taxDate && booking.taxDate <= review.review.periodEnd;
  const std::string_view date = tax_date_in_period ? booking.taxDate : booking.paymentDate;
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t hyphen = date.find('-', start);
    pieces.push_back(
        date.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start));
    if (hyphen == std::string_view::npos) break;
    start = hyphen + 1;
  }
  std::string day;
  // The third piece comes before the second, so 2025-03-07 gives 0703. A date with fewer pieces
  // gives a shorter text instead of an error.
  if (pieces.size() > 2) day += pieces[2];
  if (pieces.size() > 1) day += pieces[1];
  return day;
}

// Only these two cases put the partner's VAT ID into column 40; for the others that column holds a
// quoted empty text.
bool names_destination_vat_id(std::string_view datev_case) {
  return datev_case == "income:intra-eu-supply" || datev_case == "income:reverse-charge-eu";
}

std::string booking_line(const Booking& booking, const PeriodReview& review) {
  std::vector<std::string> fields = empty_booking_fields();
  const auto column = [&](std::size_t number) -> std::string& { return fields[number - 1]; };

  // A negative amount is written as its magnitude on the other side.
  const bool negative = booking.amountEurCents < 0;
  // Positive income is H and positive expense is S, and a negative amount swaps them. An income
  // booking of -50.00 is therefore written as 50,00 with S.
  const bool credit = (booking.kind == "income") != negative;
  // The source sign is dropped only together with a negative euro amount. If just the source is
  // negative, it stays so, no rate results and the line falls back to euro.
  const __int128 source = negative ? magnitude(booking.sourceAmountCents) : booking.sourceAmountCents;
  const std::optional<std::int64_t> rate =
      booking.currency == "EUR" ? std::nullopt : scaled_rate(source, magnitude(booking.amountEurCents));
  // With a rate, column 1 holds the foreign amount and column 5 the euro amount: 108.50 USD for
  // 100.00 EUR gives 1,085000 in column 4. Without one, column 1 holds the euro amount and columns
  // 4 and 5 stay empty.
  if (rate) {
    column(1) = unsigned_amount(booking.sourceAmountCents);
    column(3) = quote_datev_text(booking.currency);
    column(4) = rate_text(*rate);
    column(5) = unsigned_amount(booking.amountEurCents);
    column(6) = quote_datev_text("EUR");
  } else {
    column(1) = unsigned_amount(booking.amountEurCents);
    column(3) = quote_datev_text("EUR");
    column(6) = quote_datev_text("");
  }
  column(2) = quote_datev_text(credit ? "H" : "S");
  column(7) = booking.account;
  column(8) = booking.contraAccount;
  column(9) = quote_datev_text(booking.taxKey);
  column(10) = document_day(booking, review);
  column(11) = quote_datev_text(datev_document_number(booking.documentNumber));
  column(14) = quote_datev_text(datev_booking_text(booking.bookingText));
  column(40) = quote_datev_text(names_destination_vat_id(booking.datevCase) ? booking.partnerVatId : "");
  return joined_line(fields);
}

}  // namespace

// Inner quotes are doubled so that they do not end the field, and a semicolon inside the text
// stays part of it.
std::string quote_datev_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Result<std::optional<std::string>> write_datev_batch(const PeriodReview& review) {
  if (review.profile.datev == false) return std::nullopt;
  if (!review.profile.accountLength) {
    // With blockers present, a missing account length just yields no batch; without them it is
    // returned as an error. Once the length is set, blockers do not stop the batch from being
    // written.
    if (!review.blockers.empty()) return std::nullopt;
    return fail(i18n::translate("core-accounting.accountLengthMissing"));
  }
  // The length check above must come first, because header_line reads the account length without
  // testing it.
  std::string text = header_line(review) + title_line();
  for (const auto& booking : review.bookings) text += booking_line(booking, review);
  return to_windows_1252(text);
}

}  // namespace moraven::accounting
