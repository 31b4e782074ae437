/*
 * Checks the JSON of the small answer records by comparing whole texts: what is written for empty
 * values, which keys may be missing and how a refusal is worded. Records are built in place or
 * read from literals, then written through the same forms the program uses. Reads that should
 * succeed are asserted before the result is dereferenced, so a failure prints the reader's error
 * and ends that test.
 */
#include "records/answers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

using testing::Refusal;
using testing::rewrite;
using testing::text_refusal;
using testing::value_refusal;

TEST(QuoteForm, reads_without_cached_and_refuses_extra_keys) {
  // `cached` is missing from the input and appears as false in the output, so the two texts differ
  // by just that key.
  EXPECT_EQ(
      rewrite<Quote>(R"({"currency":"USD","requestedDate":"2025-01-05","rateDate":"2025-01-03",)"
                     R"("foreignUnitsPerEur":1.0321})"),
      R"({"currency":"USD","requestedDate":"2025-01-05","rateDate":"2025-01-03","foreignUnitsPerEur":1.0321,)"
      R"("cached":false})");
  // A list needs no form of its own; the reader applies the Quote form to each element. The rate 1
  // comes back as 1.0 because it is held as a double.
  Result<std::vector<Quote>> cache = read_json<std::vector<Quote>>(
      R"([{"currency":"CHF","requestedDate":"d","rateDate":"d","foreignUnitsPerEur":1,)"
      R"("cached":true}])");
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(
      write_json(*cache),
      R"([{"currency":"CHF","requestedDate":"d","rateDate":"d","foreignUnitsPerEur":1.0,"cached":true}])");
  const Refusal cases[] = {
      {R"({"currency":"USD","requestedDate":"d","rateDate":"d","foreignUnitsPerEur":1,"source":"ecb"})",
       "unknown field `source`, expected one of `currency`, `requestedDate`, `rateDate`, "
       "`foreignUnitsPerEur`, "
       "`cached`"},
      {R"({"currency":"USD","requestedDate":"d","rateDate":"d","foreignUnitsPerEur":null})",
       "invalid type: null, expected f64"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<Quote>(c.json), c.text) << c.json;

  // A rate that is not a number can be written but not read: it becomes null, which a required f64
  // refuses.
  Quote broken{"USD", "d", "d", std::numeric_limits<double>::quiet_NaN(), false};
  std::string written = write_json(broken);
  EXPECT_NE(written.find(R"("foreignUnitsPerEur":null)"), std::string::npos);
  EXPECT_FALSE(read_json<Quote>(written).has_value());
  EXPECT_EQ(write_json(MonthlyExchangeRate{"GBP", "2025-02", 0.83}),
            R"({"currency":"GBP","month":"2025-02","foreignUnitsPerEur":0.83})");
}

TEST(AssetRegisterForms, write_null_for_an_asset_still_held) {
  // Filled by position, so the values follow the member order of the struct. The amounts fit
  // together: starting at 0, adding 119900 and writing off 119900 leaves a book value of 0.
  AssetRegisterRow row{"r1",
                       "Laptop",
                       "Anlage: Computer & Peripherie",
                       "2025-03-01",
                       119900,
                       100756,
                       1,
                       "full-year",
                       "130",
                       0,
                       119900,
                       119900,
                       std::nullopt,
                       0,
                       std::nullopt,
                       std::nullopt,
                       0,
                       std::nullopt};
  EXPECT_EQ(
      write_json(row),
      R"({"receiptId":"r1","label":"Laptop","category":"Anlage: Computer & Peripherie",)"
      R"("acquisitionDate":"2025-03-01","costCents":119900,"netCents":100756,"usefulLifeYears":1,)"
      R"("method":"full-year","kz":"130","bookStartCents":0,"additionCents":119900,"afaCents":119900,)"
      R"("disposalDate":null,"residualCents":0,"saleReceiptId":null,"proceedsCents":null,"bookEndCents":0})");
  // The text above ends at `bookEndCents` because an empty `electric` writes no key. Once set,
  // even to false, the key appears at the end.
  row.electric = false;
  EXPECT_TRUE(write_json(row).ends_with(R"("bookEndCents":0,"electric":false})"));
  EXPECT_EQ(
      write_json(AssetIssue{"asset-eur-basis", "core-accounting.assetEurBasis", "r1", "Auto"}),
      R"({"code":"asset-eur-basis","message":"core-accounting.assetEurBasis","receiptId":"r1","label":"Auto"})");
}

TEST(ElsterForms, write_null_for_what_a_finding_does_not_name) {
  EXPECT_EQ(write_json(ElsterFinding{"81", std::nullopt, "Wert fehlt"}),
            R"({"kennzahl":"81","line":null,"text":"Wert fehlt"})");
  // A finding with nothing set still writes all three keys, with null for the optionals and an
  // empty string for the text.
  EXPECT_EQ(write_json(ElsterFinding{}), R"({"kennzahl":null,"line":null,"text":""})");
  EXPECT_EQ(write_json(TaxOffice{"2166", "Finanzamt Ulm"}), R"({"number":"2166","name":"Finanzamt Ulm"})");
}

TEST(VatServiceAnswer, reads_leniently_and_only_whitespace_may_follow) {
  // The smallest reply that is accepted. Comparing with a whole Answer also shows that the other
  // members stay empty.
  Result<Answer> bare = read_json<Answer>(R"({"status":"x"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, Answer{.status = "x"});
  // Covers several liberties at once: `id` stands before `status`, `gueltigAb` is null, `extra` is
  // unknown and holds an object, and a space follows the closing brace.
  Result<Answer> full = read_json<Answer>(
      R"({"id":"q1","status":"200","anfrageZeitpunkt":"2025-01-01T10:00:00","gueltigAb":null,"ergFirmenname":"A",)"
      R"("ergStrasse":"B","ergPlz":"C","ergOrt":"D","gueltigBis":"2030-01-01","extra":{"x":1}} )");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, std::optional<std::string>("q1"));
  EXPECT_EQ(full->ergOrt, std::optional<std::string>("D"));
  EXPECT_FALSE(full->gueltigAb.has_value());
  // The missing key is noticed at the closing brace, the tenth character of the input, hence
  // column 10.
  EXPECT_EQ(text_refusal<Answer>(R"({"id":"q"})"), "missing field `status` at line 1 column 10");
  // After a complete object anything but whitespace is refused. Only the beginning of the message
  // is compared, which leaves the column open.
  EXPECT_EQ(text_refusal<Answer>(R"({"status":"x"} x)").rfind("trailing characters at line 1 column ", 0),
            0u);
}

}  // namespace
}  // namespace moraven::records
