/*
 * Pins the JSON contract of the receipt and its detail records: exact texts written, inputs
 * accepted and the wording of refusals. Two constant receipts, one with only what must be written
 * and one with every key, are the base; helpers add or remove members, and the tests compare the
 * outcome byte for byte. Both the text reader and the value tree are exercised, in object and
 * array form. A changed key, order or entry kind in the forms shows up here, so texts and forms
 * have to change together.
 */
#include "records/receipt.hpp"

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

// Holds the 15 required keys and the ten nullable ones in declared order, without spaces, because
// tests compare written output with it directly. It views a string literal, so data() ends in a
// null character, which the tests that build a std::string from it rely on.
constexpr std::string_view minimal_receipt =
    R"({"id":"r1","kind":"expense","vendor":"ACME","invoiceDate":"2025-03-01","invoiceNumber":"",)"
    R"("netAmount":100.0,"vatRate":null,"vatAmount":19.0,"deductibleVatAmount":19.0,"taxCase":"standard",)"
    R"("grossAmount":119.0,"currency":"EUR","category":"Sonstiges","status":"Zu prüfen","notes":"",)"
    R"("originalFileName":null,"originalPath":null,"mimeType":null,"filedPath":null,)"
    R"("createdAt":"2025-03-01T10:00:00+00:00","invoiceData":null,"extractedText":null,)"
    R"("extractionStatus":null,"extractionSource":null,"extractionConfidence":null})";

// Every key present, in declared order.
constexpr std::string_view full_receipt =
    R"({"partnerId":"p1","id":"r2","versionEventId":"e1","kind":"expense","cancelsReceiptId":"r0",)"
    R"("vendor":"Hotel Adler","purpose":"Kundentermin","invoiceDate":"2025-03-01","dueDate":"2025-03-15",)"
    R"("serviceDate":"2025-02-27","serviceEndDate":"2025-02-28","invoiceNumber":"A-17","netAmount":200.5,)"
    R"("vatRate":7.0,"vatAmount":14.04,"deductibleVatAmount":12.0,"vatAmountEur":14.04,"taxCase":"standard",)"
    R"("vatSplits":[{"rate":7.0,"netAmount":180.0,"vatAmount":12.6},{"rate":19.0,"netAmount":20.5,"vatAmount":3.9,"margin":"taxed"}],)"
    R"("grossAmount":214.54,"currency":"EUR","category":"Reisen",)"
    R"("taxPayment":{"tax":"vat","period":"2025-Q1","extendedDeadline":true,"directDebit":true},)"
    R"("asset":{"usefulLifeYears":6,"disposal":{"date":"2027-01-31","saleReceiptId":"r9"},"electric":false},)"
    R"("privatePercent":20,"giftRecipients":[],"entertainment":{"occasion":"Projektstart","participants":[]},)"
    R"("travel":{"occasion":"Messe","destination":"Köln"},"breakfast":{"amount":15.0,"vatRate":7.0},)"
    R"("recurring":false,"status":"Abgelegt","notes":"zwei Nächte","originalFileName":"rechnung.pdf",)"
    R"("originalPath":"originals/r2.pdf","mimeType":"application/pdf","filedPath":"Belege/2025/r2.pdf",)"
    R"("createdAt":"2025-03-01T10:00:00+00:00","invoiceData":{"documentType":"invoice","lines":[{"id":"l1","quantity":1}]},)"
    R"("extractedText":"Rechnung","extractionStatus":"ready","extractionSource":"pdf-text","extractionConfidence":97.5})";

// The key list that an unknown-field refusal ends with, in declared order and not sorted. A key
// added to the form has to be added here at the same place.
std::string receipt_keys() {
  return "one of `partnerId`, `id`, `versionEventId`, `kind`, `cancelsReceiptId`, `vendor`, `purpose`, "
         "`invoiceDate`, `dueDate`, `serviceDate`, `serviceEndDate`, `invoiceNumber`, `netAmount`, "
         "`vatRate`, "
         "`vatAmount`, `deductibleVatAmount`, `vatAmountEur`, `taxCase`, `vatSplits`, `grossAmount`, "
         "`currency`, "
         "`category`, `taxPayment`, `asset`, `privatePercent`, `giftRecipients`, `entertainment`, `travel`, "
         "`breakfast`, `recurring`, `status`, `notes`, `originalFileName`, `originalPath`, `mimeType`, "
         "`filedPath`, `createdAt`, `invoiceData`, `extractedText`, `extractionStatus`, `extractionSource`, "
         "`extractionConfidence`";
}

// The minimal receipt with one member replaced or added: `key` then `value`
// go in front of the other members.
std::string minimal_with(std::string_view member) {
  std::string text(minimal_receipt);
  // Index 1 is just behind the opening brace. Nothing is removed, so a key the minimal receipt
  // already has then occurs twice, which the test for repeated keys makes use of.
  text.insert(1, std::string(member) + ",");
  return text;
}

// Parses the minimal receipt, copies every member but `key` into a new object and prints that. A
// key that does not occur gives back the whole receipt, so a misspelt one would not be noticed
// here.
std::string minimal_without(std::string_view key) {
  Result<Value> tree = parse_json(minimal_receipt);
  Object& object = tree->as_object();
  Object kept;
  for (const Member& m : object)
    if (m.key != key) kept.set(m.key, m.value);
  return write_value(Value(std::move(kept)));
}

TEST(ReceiptForm, a_minimal_receipt_writes_its_required_keys_and_the_ten_nullable_ones) {
  Result<Receipt> receipt = read_json<Receipt>(minimal_receipt);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_FALSE(receipt->partnerId.has_value());
  EXPECT_FALSE(receipt->vatRate.has_value());
  EXPECT_EQ(receipt->status, "Zu prüfen");
  // One comparison proves two things: the ten empty nullable members appear as null, and the 17
  // others leave no trace.
  EXPECT_EQ(write_json(*receipt), minimal_receipt);
}

TEST(ReceiptForm, a_receipt_with_every_key_round_trips_byte_for_byte) {
  EXPECT_EQ(rewrite<Receipt>(full_receipt), full_receipt);
  EXPECT_EQ(rewrite_value<Receipt>(full_receipt), full_receipt);
  Result<Receipt> receipt = read_json<Receipt>(full_receipt);
  ASSERT_TRUE(receipt) << receipt.error();
  // A false inside an optional must survive as false; treating it as empty would drop the key from
  // the output.
  EXPECT_EQ(receipt->recurring, std::optional<bool>(false));
  EXPECT_EQ(receipt->privatePercent, std::optional<std::uint8_t>(20));
  ASSERT_TRUE(receipt->vatSplits.has_value());
  EXPECT_EQ((*receipt->vatSplits)[1].margin, std::optional<MarginPart>(MarginPart::taxed));
}

TEST(ReceiptForm, absent_and_null_optional_keys_read_alike) {
  // Rewriting to the minimal text shows that the null was read as empty: partnerId is left out
  // again instead of being written as null.
  EXPECT_EQ(rewrite<Receipt>(minimal_with(R"("partnerId":null)")), minimal_receipt);
  EXPECT_EQ(rewrite<Receipt>(minimal_with(R"("recurring":null,"asset":null,"giftRecipients":null)")),
            minimal_receipt);
}

TEST(ReceiptForm, amounts_written_as_integers_read_as_decimals) {
  std::string text = minimal_with(R"("partnerId":"p7")");
  // The first "100.0" in the text is the net amount, and 5 is its length. The integer 100 then has
  // to come back as 100.0.
  text.replace(text.find("100.0"), 5, "100");
  std::string written = rewrite<Receipt>(text);
  EXPECT_NE(written.find(R"("netAmount":100.0,)"), std::string::npos) << written;
  // rfind with position 0 can only match at the start, so comparing with 0u is a prefix test; the
  // same idiom returns in later tests.
  EXPECT_EQ(written.rfind(R"({"partnerId":"p7","id":"r1",)", 0), 0u) << written;
}

TEST(ReceiptForm, values_that_are_not_finite_are_written_as_null) {
  Receipt receipt = *read_json<Receipt>(minimal_receipt);
  // JSON has no notation for infinity or NaN. vatRate does hold a value here, a NaN, yet ends up
  // as the same null as an empty one, so the difference is gone after reading back.
  receipt.netAmount = std::numeric_limits<double>::infinity();
  receipt.vatRate = std::numeric_limits<double>::quiet_NaN();
  std::string written = write_json(receipt);
  EXPECT_NE(written.find(R"("netAmount":null,"vatRate":null,)"), std::string::npos) << written;
}

TEST(ReceiptForm, refuses_what_the_form_does_not_allow) {
  const std::string keys = receipt_keys();
  // Each row is an input and its full refusal text. Keys are case-sensitive, so `PartnerId` is
  // unknown. For u8 the kind of number is checked before the range: 5e1 is a floating point
  // number, while -1 and 256 are integers out of range. The input [1] fails on its first element,
  // since partnerId expects a string, before the length matters.
  const std::string cases[][2] = {
      {minimal_with(R"("PartnerId":"p1")"), "unknown field `PartnerId`, expected " + keys},
      {minimal_with(R"("extra":null)"), "unknown field `extra`, expected " + keys},
      {minimal_with(R"("privatePercent":50.0)"), "invalid type: floating point `50.0`, expected u8"},
      {minimal_with(R"("privatePercent":5e1)"), "invalid type: floating point `50.0`, expected u8"},
      {minimal_with(R"("privatePercent":-1)"), "invalid value: integer `-1`, expected u8"},
      {minimal_with(R"("privatePercent":256)"), "invalid value: integer `256`, expected u8"},
      {minimal_with(R"("recurring":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {minimal_with(R"("giftRecipients":[1])"), "invalid type: integer `1`, expected a string"},
      {minimal_without("notes"), "missing field `notes`"},
      {minimal_without("grossAmount"), "missing field `grossAmount`"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"("receipt")", "invalid type: string \"receipt\", expected struct Receipt"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(value_refusal<Receipt>(json), text) << json;

  // With two required keys missing, `id` and `createdAt`, the refusal names only `id`, the first
  // in declared order.
  std::string without_id_and_created = minimal_without("id");
  Result<Value> tree = parse_json(without_id_and_created);
  Object rest;
  for (const Member& m : tree->as_object())
    if (m.key != "createdAt") rest.set(m.key, m.value);
  EXPECT_EQ(value_refusal<Receipt>(write_value(Value(std::move(rest)))), "missing field `id`");

  // Quotes turn the amount into a string; numbers inside strings are not converted.
  std::string as_string = minimal_receipt.data();
  as_string.replace(as_string.find("100.0"), 5, "\"100\"");
  EXPECT_EQ(value_refusal<Receipt>(as_string), "invalid type: string \"100\", expected f64");
}

TEST(ReceiptForm, the_array_form_needs_all_42_elements) {
  // Position alone assigns the values, so each empty optional needs its own null. The integers
  // 100, 19 and 119 come back as decimals, and the result equals the minimal receipt's text.
  const std::string full_array =
      R"([null,"r1",null,"expense",null,"ACME",null,"2025-03-01",null,null,null,"",100,null,19,19,null,"standard",)"
      R"(null,119,"EUR","Sonstiges",null,null,null,null,null,null,null,null,"Zu prüfen","",null,null,null,null,)"
      R"("2025-03-01T10:00:00+00:00",null,null,null,null,null])";
  EXPECT_EQ(rewrite_value<Receipt>(full_array), minimal_receipt);
  // Cuts the six characters ",null]" and closes the array again, which leaves 41 elements.
  const std::string short_array = full_array.substr(0, full_array.size() - 6) + "]";
  EXPECT_EQ(value_refusal<Receipt>(short_array),
            "invalid length 41, expected struct Receipt with 42 elements");
  // Drops the closing bracket and appends one more null. Too many elements get a different wording
  // from too few, without the name of the struct.
  const std::string long_array = full_array.substr(0, full_array.size() - 1) + ",null]";
  EXPECT_EQ(value_refusal<Receipt>(long_array), "invalid length 43, expected fewer elements in array");
}

TEST(ReceiptForm, a_repeated_key_in_text_is_refused_with_its_position) {
  // The added `notes` comes first, so the receipt's own one is the repeat. Only the text up to the
  // column number is compared, which keeps the test independent of the exact position.
  std::string text = minimal_with(R"("notes":"a")");
  std::string refusal = text_refusal<Receipt>(text);
  EXPECT_EQ(refusal.rfind("duplicate field `notes` at line 1 column ", 0), 0u) << refusal;
}

TEST(ReceiptForm, invoice_data_is_kept_as_given_and_written_in_byte_order) {
  std::string text = minimal_receipt.data();
  // 18 is the length of "invoiceData":null with its quotes. The replacement has its keys out of
  // byte order at both levels, so the output shows whether sorting reaches the objects within the
  // list.
  text.replace(text.find(R"("invoiceData":null)"), 18,
               R"("invoiceData":{"lines":[{"quantity":2,"id":"l1"}],"documentType":"quote"})");
  std::string written = rewrite<Receipt>(text);
  // The quantity stays 2 and does not become 2.0: without a declared type an integer remains an
  // integer, unlike the amounts of the receipt.
  EXPECT_NE(written.find(R"("invoiceData":{"documentType":"quote","lines":[{"id":"l1","quantity":2}]})"),
            std::string::npos)
      << written;
  // The value need not be an object; an array passes too, and its elements keep their order.
  std::string as_array = minimal_receipt.data();
  as_array.replace(as_array.find(R"("invoiceData":null)"), 18, R"("invoiceData":["x",1.5])");
  EXPECT_EQ(rewrite<Receipt>(as_array), as_array);
}

TEST(ReceiptForm, written_as_a_value_tree_the_keys_come_in_byte_order) {
  Receipt receipt = *read_json<Receipt>(full_receipt);
  // Here sorting also applies to the declared records: within the asset, `disposal` now comes
  // before `usefulLifeYears`, although the form lists them the other way round.
  std::string sorted = write_json_sorted(receipt);
  EXPECT_EQ(
      sorted.rfind(
          R"({"asset":{"disposal":{"date":"2027-01-31","saleReceiptId":"r9"},"electric":false,"usefulLifeYears":6},)"
          R"("breakfast":{"amount":15.0,"vatRate":7.0},"cancelsReceiptId":"r0","category":"Reisen",)",
          0),
      0u)
      << sorted;
  // `vendor` sorts before `versionEventId` because n comes before r in the third place, so the
  // latter closes the object.
  EXPECT_NE(sorted.find(R"("vendor":"Hotel Adler","versionEventId":"e1"})"), std::string::npos) << sorted;
  Receipt minimal = *read_json<Receipt>(minimal_receipt);
  // The minimal receipt has no asset, breakfast or cancelled receipt, so `category` moves to the
  // front.
  EXPECT_EQ(write_json_sorted(minimal).rfind(R"({"category":"Sonstiges","createdAt":)", 0), 0u);
}

TEST(ReceiptForm, reads_back_from_its_value_tree_unchanged) {
  for (std::string_view text : {minimal_receipt, full_receipt}) {
    Receipt receipt = *read_json<Receipt>(text);
    // Goes from record to tree and back without text in between. The receipts must be equal, and
    // writing the second one must restore the declared key order.
    Value tree = to_value(receipt);
    Result<Receipt> again = read_value<Receipt>(tree);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, receipt);
    EXPECT_EQ(write_json(*again), text);
  }
}

TEST(ReceiptForm, the_indented_form_keeps_empty_lists_on_one_line) {
  Receipt receipt = *read_json<Receipt>(minimal_receipt);
  // An optional that holds an empty list is not an empty optional: the key has to appear, as [].
  receipt.giftRecipients = std::vector<std::string>{};
  receipt.entertainment = Entertainment{"Essen", {"A"}};
  std::string pretty = write_json(receipt, Layout::indented);
  // Each level indents by two spaces, and the declared order is the same as in the compact form.
  EXPECT_EQ(pretty.rfind("{\n  \"id\": \"r1\",\n  \"kind\": \"expense\",", 0), 0u) << pretty;
  EXPECT_NE(pretty.find("\"giftRecipients\": [],\n  \"entertainment\": {\n    \"occasion\": \"Essen\",\n"
                        "    \"participants\": [\n      \"A\"\n    ]\n  },"),
            std::string::npos)
      << pretty;
  // Reading the indented text gives an equal receipt, so the empty gift list comes back as a list
  // and not as absent.
  EXPECT_EQ(*read_json<Receipt>(pretty), receipt);

  // Inside a list each receipt moves two spaces further in. The text ends with the bracket,
  // without a line break after it, and an empty list is just "[]".
  std::string listing = write_json(std::vector<Receipt>{receipt}, Layout::indented);
  EXPECT_EQ(listing.rfind("[\n  {\n    \"id\": \"r1\",\n", 0), 0u) << listing;
  EXPECT_TRUE(listing.ends_with("    \"extractionConfidence\": null\n  }\n]")) << listing;
  EXPECT_EQ(write_json(std::vector<Receipt>{}, Layout::indented), "[]");
}

TEST(ReceiptDetailForms, write_their_golden_texts) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  // Input may be looser than output: keys in any order, integers for decimals, a null margin, a
  // one-key object for the code, or an array. All of them come out in the one written form.
  const Case splits[] = {
      {R"({"rate":19,"netAmount":100,"vatAmount":19})",
       R"({"rate":19.0,"netAmount":100.0,"vatAmount":19.0})"},
      {R"({"margin":null,"rate":0,"netAmount":5.5,"vatAmount":0})",
       R"({"rate":0.0,"netAmount":5.5,"vatAmount":0.0})"},
      {R"({"rate":19,"netAmount":1,"vatAmount":0.19,"margin":{"rest":null}})",
       R"({"rate":19.0,"netAmount":1.0,"vatAmount":0.19,"margin":"rest"})"},
      {R"([19,100,19])", R"({"rate":19.0,"netAmount":100.0,"vatAmount":19.0})"},
      {R"([19,100,19,"taxed"])", R"({"rate":19.0,"netAmount":100.0,"vatAmount":19.0,"margin":"taxed"})"},
  };
  for (const Case& c : splits) EXPECT_EQ(rewrite<VatSplit>(c.input), c.written) << c.input;

  // A flag given as false disappears from the output. The array stops after the third element, so
  // directDebit keeps its default of false.
  const Case payments[] = {
      {R"({"tax":"vat","period":"2025-03","directDebit":true,"extendedDeadline":false})",
       R"({"tax":"vat","period":"2025-03","directDebit":true})"},
      {R"({"tax":"income-tax","period":"2025"})", R"({"tax":"income-tax","period":"2025"})"},
      {R"(["vat","2025-Q1",true])", R"({"tax":"vat","period":"2025-Q1","extendedDeadline":true})"},
  };
  for (const Case& c : payments) EXPECT_EQ(rewrite<TaxPayment>(c.input), c.written) << c.input;

  // Shows the shortest array that still reads, [3,null], and an array nested within an array for
  // the disposal, whose null sale receipt is dropped from the output.
  const Case assets[] = {
      {R"({"usefulLifeYears":3})", R"({"usefulLifeYears":3})"},
      {R"({"usefulLifeYears":0,"electric":null,"disposal":null})", R"({"usefulLifeYears":0})"},
      {R"([3,null])", R"({"usefulLifeYears":3})"},
      {R"([3,["2026-01-01",null],true])",
       R"({"usefulLifeYears":3,"disposal":{"date":"2026-01-01"},"electric":true})"},
  };
  for (const Case& c : assets) EXPECT_EQ(rewrite<Asset>(c.input), c.written) << c.input;

  EXPECT_EQ(rewrite<Entertainment>(R"({"occasion":"Essen","participants":[]})"),
            R"({"occasion":"Essen","participants":[]})");
  EXPECT_EQ(rewrite<Travel>(R"(["Messe","Köln"])"), R"({"occasion":"Messe","destination":"Köln"})");
  EXPECT_EQ(rewrite<Breakfast>(R"({"vatRate":7,"amount":0})"), R"({"amount":0.0,"vatRate":7.0})");
  // The missing key returns as null, because this record keeps the key in its output.
  EXPECT_EQ(rewrite<ReceiptVersion>(R"({"id":"r1"})"), R"({"id":"r1","versionEventId":null})");
  EXPECT_EQ(rewrite<ReceiptVersion>(R"(["r1","e1"])"), R"({"id":"r1","versionEventId":"e1"})");
}

TEST(ReceiptDetailForms, refuse_with_the_conventions_texts) {
  // The last row counts the optional margin too: the message says 4 elements although 3 would have
  // been enough. In the one-key object form the value must be null, so 1 is refused.
  const Refusal cases[] = {
      {R"({"rate":19,"netAmount":100})", "missing field `vatAmount`"},
      {R"({"rate":19,"netAmount":100,"vatAmount":19,"note":"x"})",
       "unknown field `note`, expected one of `rate`, `netAmount`, `vatAmount`, `margin`"},
      {R"({"rate":19,"netAmount":100,"vatAmount":19,"margin":"Taxed"})",
       "unknown variant `Taxed`, expected `taxed` or `rest`"},
      {R"({"rate":19,"netAmount":100,"vatAmount":19,"margin":{"taxed":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"([19,100])", "invalid length 2, expected struct VatSplit with 4 elements"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<VatSplit>(c.json), c.text) << c.json;

  // The flag may be missing but not null, unlike the optional members of the other records.
  EXPECT_EQ(value_refusal<TaxPayment>(R"({"tax":"vat","period":"2025","directDebit":null})"),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(value_refusal<TaxPayment>(R"(["vat"])"),
            "invalid length 1, expected struct TaxPayment with 4 elements");

  // A fault inside the nested disposal is reported with the same text as at the top level; the
  // message does not say where the `date` is missing.
  const Refusal assets[] = {
      {R"({"usefulLifeYears":256})", "invalid value: integer `256`, expected u8"},
      {R"({"usefulLifeYears":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"usefulLifeYears":5.5})", "invalid type: floating point `5.5`, expected u8"},
      {R"([5])", "invalid length 1, expected struct Asset with 3 elements"},
      {R"({"usefulLifeYears":3,"disposal":{"saleReceiptId":"r1"}})", "missing field `date`"},
  };
  for (const Refusal& c : assets) EXPECT_EQ(value_refusal<Asset>(c.json), c.text) << c.json;

  EXPECT_EQ(value_refusal<AssetDisposal>(R"(["2025-01-01"])"),
            "invalid length 1, expected struct AssetDisposal with 2 elements");
  EXPECT_EQ(value_refusal<Entertainment>(R"({"occasion":"x"})"), "missing field `participants`");
  EXPECT_EQ(value_refusal<Breakfast>(R"([1])"),
            "invalid length 1, expected struct Breakfast with 2 elements");
  // With only two keys the message joins them with "or"; "one of" appears for longer lists, as for
  // VatSplit above.
  EXPECT_EQ(value_refusal<ReceiptVersion>(R"({"id":"r1","version":"e"})"),
            "unknown field `version`, expected `id` or `versionEventId`");
  EXPECT_EQ(value_refusal<ReceiptVersion>(R"(["r1"])"),
            "invalid length 1, expected struct ReceiptVersion with 2 elements");

  // The second `rate` is refused even though either value alone would be valid; neither the first
  // nor the last one wins.
  const std::string_view repeated = R"({"rate":19,"rate":7,"netAmount":1,"vatAmount":0})";
  std::string refusal = text_refusal<VatSplit>(repeated);
  EXPECT_EQ(refusal.rfind("duplicate field `rate` at line 1 column ", 0), 0u) << refusal;
}

// A code can stand alone or as the key of an object with a null value, but it is always written
// alone. Codes are case-sensitive, and the enumerator's number is not accepted in place of its
// code.
TEST(ReceiptEnumerations, read_from_a_code_or_a_one_key_object_and_refuse_anything_else) {
  EXPECT_EQ(read_json<MarginPart>(R"("taxed")").value(), MarginPart::taxed);
  EXPECT_EQ(read_json<MarginPart>(R"({"rest":null})").value(), MarginPart::rest);
  EXPECT_EQ(write_json(MarginPart::rest), R"("rest")");
  EXPECT_EQ(read_json<InvoiceDeletionReason>(R"("mistake")").value(), InvoiceDeletionReason::mistake);
  EXPECT_EQ(value_refusal<InvoiceDeletionReason>(R"("Test")"),
            "unknown variant `Test`, expected `test` or `mistake`");
  EXPECT_EQ(value_refusal<InvoiceDeletionReason>("1"), "invalid type: integer `1`, expected string or map");
}

}  // namespace
}  // namespace moraven::records
