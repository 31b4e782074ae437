/*
 * Compares the batch bytes field by field with what each DATEV column should hold. The tests of
 * the batch start from quarter_review(), add euro_booking() with a few values changed, and read
 * the result back through batch_of(), lines_of() and booking_fields(). Splitting is a plain text
 * search that ignores quotes, so a test text holding ";" would shift the fields after it. Inputs
 * are UTF-8, expected texts Windows-1252 bytes. A line split directly has column n at index n - 1,
 * while booking_fields() pads the front so that column n stands at index n.
 */
#include "accounting/datev_batch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/translate.hpp"

namespace moraven::accounting {
namespace {

// The first quarter of 2025 under a complete DATEV profile.
PeriodReview quarter_review() {
  // Leaves profile.datev at its default, and the tests expect a batch all the same. Bookings and
  // blockers stay empty until a test adds them.
  PeriodReview review;
  review.profile.advisorNumber = "1234567";
  review.profile.clientNumber = "10001";
  review.profile.accountLength = 4;
  review.profile.chartOfAccounts = "SKR03";
  review.review.period = "2025-Q1";
  review.review.periodStart = "2025-01-01";
  review.review.periodEnd = "2025-03-31";
  review.fiscalYearStart = "2025-01-01";
  review.fiscalYearEnd = "2025-12-31";
  return review;
}

Booking euro_booking() {
  // The tax date and the payment date both lie in the quarter but differ, so "1402" or "2002" in
  // column 10 tells which of them was used.
  Booking booking;
  booking.kind = "expense";
  booking.amountEurCents = 11900;
  booking.sourceAmountCents = 11900;
  booking.currency = "EUR";
  booking.account = "4930";
  booking.contraAccount = "1200";
  booking.taxKey = "9";
  booking.paymentDate = "2025-02-20";
  booking.taxDate = "2025-02-14";
  booking.documentNumber = "RE-1";
  booking.bookingText = "Büromaterial";
  return booking;
}

// n separators give n + 1 pieces: a text without one comes back whole, and a separator at the end
// leaves an empty last piece. The separator must not be empty, as find would then match without
// moving on and the loop would not end.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size()) {
    pieces.push_back(text.substr(start, at - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string batch_of(const PeriodReview& review) {
  auto batch = write_datev_batch(review);
  EXPECT_TRUE(batch.has_value()) << (batch ? "" : batch.error());
  EXPECT_TRUE(batch && batch->has_value());
  // The outer result may be a failure and the inner optional may be empty, so both are tested
  // before the double dereference; either way the caller gets an empty text.
  return batch && *batch ? **batch : std::string();
}

// The lines of a batch without their CR LF; the text after the last CR LF
// must be empty.
std::vector<std::string> lines_of(const std::string& batch) {
  auto lines = split(batch, "\r\n");
  // back() is valid even for an empty batch, because split() returns at least one piece.
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  return lines;
}

// The fields (counted from 1 at index 1) of the one booking line.
std::vector<std::string> booking_fields(const Booking& booking, PeriodReview review = quarter_review()) {
  review.bookings = {booking};
  const auto lines = lines_of(batch_of(review));
  EXPECT_EQ(lines.size(), 3u);
  // EXPECT_EQ does not end the test, so a wrong line count yields 126 empty fields, the padding
  // and 125 columns, which keeps the callers' indexes in range.
  if (lines.size() != 3) return std::vector<std::string>(126);
  auto fields = split(lines[2], ";");
  fields.insert(fields.begin(), "");
  return fields;
}

TEST(DatevBatch, header_line_of_a_quarter) {
  const auto lines = lines_of(batch_of(quarter_review()));
  ASSERT_EQ(lines.size(), 2u);
  // The sixth field is the period end at its last millisecond, 20250331235959999, and not a clock
  // reading, so the whole line can be compared. The period bounds lose their hyphens, and "03" is
  // what remains of "SKR03".
  EXPECT_EQ(
      lines[0],
      "\"EXTF\";700;21;\"Buchungsstapel\";13;20250331235959999;;\"RE\";\"\";\"\";1234567;10001;20250101;4;"
      "20250101;20250331;\"Moraven 2025/Q1\";\"\";1;0;0;\"EUR\";;\"\";;;\"03\";;;\"\";\"\"");
  EXPECT_EQ(split(lines[0], ";").size(), 31u);
}

TEST(DatevBatch, column_titles_are_bare_and_in_windows_1252) {
  const auto titles = split(lines_of(batch_of(quarter_review()))[1], ";");
  // Indexes count from 0 here: titles[8] is column 9, which holds the tax key in a booking line.
  ASSERT_EQ(titles.size(), 125u);
  EXPECT_EQ(titles[0], "Umsatz (ohne Soll/Haben-Kz)");
  EXPECT_EQ(titles[8], "BU-Schl\xFCssel");
  EXPECT_EQ(titles[20], "Beleginfo - Art 1");
  EXPECT_EQ(titles[35], "Beleginfo - Inhalt 8");
  EXPECT_EQ(titles[36], "KOST1 - Kostenstelle");
  EXPECT_EQ(titles[47], "Zusatzinformation - Art 1");
  EXPECT_EQ(titles[86], "Zusatzinformation- Inhalt 20");
  // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part of
  // the \xFC escape.
  EXPECT_EQ(titles[87],
            "St\xFC"
            "ck");
  EXPECT_EQ(titles[124], "Abw. Skontokonto");
}

TEST(DatevBatch, chart_of_accounts_in_the_header) {
  // Only the text after an upper-case "SKR" reaches the header. An absent chart, a lower-case
  // prefix or a name with nothing after the prefix gives a quoted empty field, not a failure.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"SKR04", "\"04\""}, {std::nullopt, "\"\""}, {"skr04", "\"\""}, {"SK", "\"\""}, {"SKR", "\"\""}};
  for (const auto& [chart, expected] : cases) {
    auto review = quarter_review();
    review.profile.chartOfAccounts = chart;
    EXPECT_EQ(split(lines_of(batch_of(review))[0], ";")[26], expected) << chart.value_or("absent");
  }
}

TEST(DatevBatch, booking_line_has_its_125_columns_with_empty_and_quoted_empty_fields) {
  const auto fields = booking_fields(euro_booking());
  ASSERT_EQ(fields.size(), 126u);
  // Entry 0 is the padding of booking_fields(), so the loop starts at 1. Column 10 is the tax date
  // 2025-02-14 as day and month, without the year.
  const std::vector<std::string> leading = {"",     "119,00",   "\"S\"", "\"EUR\"", "",
                                            "",     "\"\"",     "4930",  "1200",    "\"9\"",
                                            "1402", "\"RE-1\"", "\"\"",  "",        "\"B\xFCromaterial\"",
                                            "",     "\"\"",     "",      "",        "",
                                            "\"\""};
  for (std::size_t column = 1; column < leading.size(); ++column) {
    EXPECT_EQ(fields[column], leading[column]) << "column " << column;
  }
  // Empty text columns are written as two quotes, other empty columns as nothing. This list holds
  // the single text columns from 21 on; the runs 22 to 37 and 49 to 86 are added by the condition
  // below.
  const std::vector<std::size_t> quoted = {21,  38,  40,  42,  44,  48,  87,  91,  95,  96,  98,
                                           102, 103, 105, 107, 109, 110, 112, 118, 120, 121, 123};
  for (std::size_t column = 21; column <= 125; ++column) {
    const bool is_quoted = std::ranges::find(quoted, column) != quoted.end() ||
                           (column > 21 && column < 38) || (column > 48 && column < 87);
    EXPECT_EQ(fields[column], is_quoted ? "\"\"" : "") << "column " << column;
  }
}

TEST(DatevBatch, amounts_signs_and_currencies) {
  struct Case {
    const char* name;
    std::string kind;
    std::string currency;
    std::int64_t euro;
    std::int64_t source;
    std::vector<std::string> columns1to6;
  };
  // Amounts are written without a sign: a positive expense is "S", a positive income "H", and a
  // negative amount swaps the two. A foreign booking puts the source amount first and the euro
  // amount in column 5, with the rate as source by euro: 10850 / 10000 gives 1,085000, and 1 / 3
  // gives 0,333333. Where no usable rate exists (no euro amount, 1 / 10000000, or a rate of
  // 10^12), the line falls back to the plain euro amount. INT64_MIN has no positive counterpart in
  // 64 signed bits, yet its full magnitude must appear.
  const std::vector<Case> cases = {
      {"negative income", "income", "EUR", -11900, -11900, {"119,00", "\"S\"", "\"EUR\"", "", "", "\"\""}},
      {"income", "income", "EUR", 11900, 11900, {"119,00", "\"H\"", "\"EUR\"", "", "", "\"\""}},
      {"negative expense", "expense", "EUR", -500, -500, {"5,00", "\"H\"", "\"EUR\"", "", "", "\"\""}},
      {"dollars",
       "expense",
       "USD",
       10000,
       10850,
       {"108,50", "\"S\"", "\"USD\"", "1,085000", "100,00", "\"EUR\""}},
      {"negative dollars",
       "income",
       "USD",
       -10000,
       -10850,
       {"108,50", "\"S\"", "\"USD\"", "1,085000", "100,00", "\"EUR\""}},
      {"rate rounded half up",
       "expense",
       "CHF",
       3,
       1,
       {"0,01", "\"S\"", "\"CHF\"", "0,333333", "0,03", "\"EUR\""}},
      {"rate half a millionth up",
       "expense",
       "CHF",
       200'000'000,
       100'000'001,
       {"1000000,01", "\"S\"", "\"CHF\"", "0,500000", "2000000,00", "\"EUR\""}},
      {"foreign without euro amount",
       "expense",
       "USD",
       0,
       10850,
       {"0,00", "\"S\"", "\"EUR\"", "", "", "\"\""}},
      {"rate too large",
       "expense",
       "JPY",
       1,
       1'000'000'000'000,
       {"0,01", "\"S\"", "\"EUR\"", "", "", "\"\""}},
      {"rate below one millionth",
       "expense",
       "JPY",
       10'000'000,
       1,
       {"100000,00", "\"S\"", "\"EUR\"", "", "", "\"\""}},
      {"most negative amount",
       "expense",
       "EUR",
       INT64_MIN,
       0,
       {"92233720368547758,08", "\"H\"", "\"EUR\"", "", "", "\"\""}},
  };
  for (const auto& c : cases) {
    auto booking = euro_booking();
    booking.kind = c.kind;
    booking.currency = c.currency;
    booking.amountEurCents = c.euro;
    booking.sourceAmountCents = c.source;
    const auto fields = booking_fields(booking);
    // Columns count from 1 but the expected values from 0, hence the shift by one.
    for (std::size_t column = 1; column <= 6; ++column) {
      EXPECT_EQ(fields[column], c.columns1to6[column - 1]) << c.name << ", column " << column;
    }
  }
}

TEST(DatevBatch, document_date_from_the_tax_date_within_the_period_else_the_payment_date) {
  // Both ends of the period count as inside. A tax date one day outside, an empty one or one with
  // a time attached gives way to the payment date 2025-02-20, written "2002".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-03-31", "3103"}, {"2025-01-01", "0101"}, {"2025-04-01", "2002"},
      {"2024-12-31", "2002"}, {"", "2002"},           {"2025-03-31T10", "2002"}};
  for (const auto& [tax_date, expected] : cases) {
    auto booking = euro_booking();
    booking.taxDate = tax_date;
    EXPECT_EQ(booking_fields(booking)[10], expected) << tax_date;
  }
  // A payment date too short to hold a day and month leaves the field empty, and the batch is
  // still written.
  auto booking = euro_booking();
  booking.taxDate.clear();
  booking.paymentDate = "2025";
  EXPECT_EQ(booking_fields(booking)[10], "");
}

TEST(DatevBatch, document_number_is_cleaned_and_cut) {
  // Signs are dropped only at the front, so "+-+A-1" keeps its inner hyphen. Spelling out
  // lengthens a text: "Ä" counts as two of the 36 characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RE-2025/Ä#17", "\"RE-2025/AE17\""},
      {"--17", "\"17\""},
      {"+-+A-1", "\"A-1\""},
      {"Öl-Übergröße $&%*", "\"OEl-UEbergroesse$&%*\""},
      {"Nr. \"7\"", "\"Nr7\""},
      {std::string(50, 'x'), "\"" + std::string(36, 'x') + "\""},
      {"", "\"\""},
  };
  for (const auto& [number, expected] : cases) {
    auto booking = euro_booking();
    booking.documentNumber = number;
    EXPECT_EQ(booking_fields(booking)[11], expected) << number;
  }
}

TEST(DatevBatch, booking_text_is_one_guarded_line_of_at_most_60_characters) {
  const std::string sixty_five(65, 'a');
  // The guarding apostrophe counts towards the 60 characters, so "=" is followed by only 58 of the
  // 65 letters. The doubled quotes are added afterwards and do not count. Some literals are split
  // because the next letter, such as "C" or "d", would extend the hexadecimal escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Miete\nM\xC3\xA4rz", "\"Miete M\xE4rz\""},
      {"A\tB\x7F"
       "C",
       "\"A B C\""},
      {"=SUMME(A1)", "\"'=SUMME(A1)\""},
      {"=" + sixty_five, "\"'=" + std::string(58, 'a') + "\""},
      {std::string(70, 'a'), "\"" + std::string(60, 'a') + "\""},
      {std::string(61, 'a') + "\xC3\xA4", "\"" + std::string(60, 'a') + "\""},
      {"Kaffee 5 \xE2\x82\xAC", "\"Kaffee 5 \x80\""},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "\"?\xF3"
       "d?\""},
      {"Das \"Beste\"", "\"Das \"\"Beste\"\"\""},
      {"broken \xC3", "\"broken ?\""},
  };
  for (const auto& [text, expected] : cases) {
    auto booking = euro_booking();
    booking.bookingText = text;
    EXPECT_EQ(booking_fields(booking)[14], expected) << text;
  }
}

TEST(DatevBatch, destination_vat_id_only_for_intra_eu_supplies_and_reverse_charge_income) {
  // Every case carries the same VAT ID, so only the direction and case word decide:
  // "reverse-charge-eu" fills column 40 for income but not for an expense.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"income:intra-eu-supply", "\"ATU12345678\""},
      {"income:reverse-charge-eu", "\"ATU12345678\""},
      {"expense:reverse-charge-eu", "\"\""},
      {"income:domestic", "\"\""},
  };
  for (const auto& [datev_case, expected] : cases) {
    auto booking = euro_booking();
    booking.datevCase = datev_case;
    booking.partnerVatId = "ATU12345678";
    EXPECT_EQ(booking_fields(booking)[40], expected) << datev_case;
  }
}

TEST(DatevBatch, bookings_keep_their_order_and_empty_settings_are_written_unchanged) {
  auto review = quarter_review();
  review.profile.advisorNumber.clear();
  auto first = euro_booking();
  first.documentNumber = "A";
  first.account.clear();
  first.taxKey.clear();
  auto second = euro_booking();
  second.documentNumber = "B";
  review.bookings = {first, second};
  const auto lines = lines_of(batch_of(review));
  ASSERT_EQ(lines.size(), 4u);
  // These indexes count from 0: 10 is the advisor number in the header but the document number,
  // column 11, in a booking line. An empty number or account stays bare, an empty tax key is
  // quoted.
  EXPECT_EQ(split(lines[0], ";")[10], "");
  const auto first_fields = split(lines[2], ";");
  EXPECT_EQ(first_fields[6], "");
  EXPECT_EQ(first_fields[8], "\"\"");
  EXPECT_EQ(first_fields[10], "\"A\"");
  EXPECT_EQ(split(lines[3], ";")[10], "\"B\"");
}

TEST(DatevBatch, no_batch_without_datev_or_without_account_length) {
  // A profile without DATEV is a success holding no batch, even with a booking present.
  auto without_datev = quarter_review();
  without_datev.profile.datev = false;
  without_datev.bookings = {euro_booking()};
  const auto none = write_datev_batch(without_datev);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  auto declared_datev = quarter_review();
  declared_datev.profile.datev = true;
  EXPECT_TRUE(write_datev_batch(declared_datev).value().has_value());

  auto blocked = quarter_review();
  blocked.profile.accountLength.reset();
  // With a blocker present, the missing account length is no failure of its own; the same review
  // without the blocker, below, fails with the translated message.
  blocked.blockers.push_back(ReadinessIssue{.code = "datev-length"});
  const auto skipped = write_datev_batch(blocked);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_FALSE(skipped->has_value());

  blocked.blockers.clear();
  const auto failed = write_datev_batch(blocked);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), i18n::translate("core-accounting.accountLengthMissing"));
}

TEST(DatevBatch, quoted_text_doubles_its_quotes) {
  EXPECT_EQ(quote_datev_text(""), "\"\"");
  // Three inner quotes become six, and the enclosing pair makes eight in all.
  EXPECT_EQ(quote_datev_text("a\"b\"\""), "\"a\"\"b\"\"\"\"\"");
}

}  // namespace
}  // namespace moraven::accounting
