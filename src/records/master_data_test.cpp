/*
 * Pins how partners, reading spots, VAT confirmations and catalogue entries are read from JSON and
 * written back. Texts go through a read and a write and are compared, or must be refused with an
 * exact message. The array form has its own cases, because there the position decides which field
 * an element fills. The partner texts at the top are shared by the customer tests.
 */
#include "records/master_data.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/form_test_support.hpp"

namespace moraven::records {
namespace {

using testing::Refusal;
using testing::rewrite;
using testing::rewrite_value;
using testing::text_refusal;
using testing::value_refusal;

// The keys a partner object cannot do without: street, email and vatId are empty but present,
// while contactName and the other unless_empty keys may be missing.
constexpr std::string_view required_partner =
    R"({"role":"customer","id":"c1","name":"ACME GmbH","street":"","postalCode":"10115","city":"Berlin",)"
    R"("country":"DE","email":"","vatId":"","createdAt":"2025-01-01T00:00:00+00:00",)"
    R"("updatedAt":"2025-01-01T00:00:00+00:00"})";

constexpr std::string_view written_partner =
    R"({"role":"customer","id":"c1","name":"ACME GmbH","street":"","postalCode":"10115","city":"Berlin",)"
    R"("country":"DE","email":"","vatId":"","createdAt":"2025-01-01T00:00:00+00:00",)"
    R"("updatedAt":"2025-01-01T00:00:00+00:00","archivedAt":null,"mergedInto":null})";

// Fills all twenty fields with the keys in form order, so a read and a write must give back the
// identical text. The dueDate spot covers a left-out label inside a nested record.
constexpr std::string_view full_partner =
    R"({"role":"both","id":"c2","name":"Muster AG","contactName":"Frau Muster","street":"Hauptstr. 1",)"
    R"("postalCode":"1010","city":"Wien","country":"AT","email":"a@example.org","vatId":"ATU12345678",)"
    R"("website":"muster.example","iban":"AT611904300234573201","notes":"Stammkunde",)"
    R"("logo":"data:image/png;base64,iVBORw0KGgo=",)"
    R"("reading":{"vendor":{"label":"Von","page":1,"x":0.1,"y":0.05,"width":0.3,"height":0.02},)"
    R"("dueDate":{"page":2,"x":0.5,"y":0.5,"width":0.2,"height":0.1}},)"
    R"("vatConfirmation":{"vatId":"ATU12345678","requester":"DE123456789","checkedAt":"2025-02-01T10:00:00+00:00",)"
    R"("status":"200","valid":true,"name":"match","street":"mismatch","postalCode":"notRequested",)"
    R"("city":"notProvided","validFrom":"2020-01-01","validTo":"2030-12-31","reference":"ref-1"},)"
    R"("createdAt":"2025-01-01T00:00:00+00:00","updatedAt":"2025-02-01T10:00:00+00:00",)"
    R"("archivedAt":"2025-03-01T00:00:00+00:00","mergedInto":"c3"})";

// The key list an unknown-field refusal names, in form order; a field added to Customer has to be
// added here at the same place.
std::string partner_keys() {
  return "one of `role`, `id`, `name`, `contactName`, `street`, `postalCode`, `city`, `country`, `email`, "
         "`vatId`, "
         "`website`, `iban`, `notes`, `logo`, `reading`, `vatConfirmation`, `createdAt`, `updatedAt`, "
         "`archivedAt`, `mergedInto`";
}

TEST(CustomerForm, reads_the_required_keys_and_writes_the_two_nullable_ones) {
  EXPECT_EQ(rewrite<Customer>(required_partner), written_partner);
  EXPECT_EQ(rewrite<Customer>(written_partner), written_partner);
  EXPECT_EQ(rewrite<Customer>(full_partner), full_partner);
  EXPECT_EQ(rewrite_value<Customer>(full_partner), full_partner);
  Customer partner = *read_json<Customer>(required_partner);
  EXPECT_TRUE(partner.contactName.empty());
  EXPECT_FALSE(partner.reading.has_value());
  std::string with_nulls(required_partner);
  // Position 1 is just behind the opening brace. Null counts as absent for these two unless_absent
  // keys, so they vanish on writing.
  with_nulls.insert(1, R"("reading":null,"vatConfirmation":null,)");
  EXPECT_EQ(rewrite<Customer>(with_nulls), written_partner);
}

TEST(CustomerForm, refuses_with_the_conventions_texts) {
  auto with = [](std::string_view member) {
    std::string text(required_partner);
    text.insert(1, std::string(member) + ",");
    return text;
  };
  // substr(18) cuts off the brace and the role member to swap in a capitalised code. The last
  // array reports length 4 although it holds three elements: contactName at index 3 may be
  // missing, street at index 4 may not, and that index is the number given.
  const std::string cases[][2] = {
      {with(R"("contactName":null)"), "invalid type: null, expected a string"},
      {std::string(R"({"role":"Customer")") + std::string(required_partner.substr(18)),
       "unknown variant `Customer`, expected one of `customer`, `supplier`, `both`"},
      {with(R"("Name":"x")"), "unknown field `Name`, expected " + partner_keys()},
      {R"({"name":"x","id":"y"})", "missing field `role`"},
      {R"({"zz":1})", "unknown field `zz`, expected " + partner_keys()},
      {R"("partner")", "invalid type: string \"partner\", expected struct Customer"},
      {R"(["customer","c1","ACME"])", "invalid length 4, expected struct Customer with 20 elements"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(value_refusal<Customer>(json), text) << json;

  // Ends with archivedAt as null; the missing mergedInto at index 19 is refused, though an object
  // may omit it.
  const std::string array19 =
      R"(["supplier","c1","N","","S","P","C","DE","E","V","","","","",null,null,"t0","t1",null])";
  EXPECT_EQ(value_refusal<Customer>(array19), "invalid length 19, expected struct Customer with 20 elements");
  const std::string array20 = array19.substr(0, array19.size() - 1) + ",\"c9\"]";
  EXPECT_EQ(
      rewrite_value<Customer>(array20),
      R"({"role":"supplier","id":"c1","name":"N","street":"S","postalCode":"P","city":"C","country":"DE",)"
      R"("email":"E","vatId":"V","createdAt":"t0","updatedAt":"t1","archivedAt":null,"mergedInto":"c9"})");
  // A 21st element leaves text behind the last field. rfind with position 0 tests for a prefix, so
  // the rest of the message is not compared.
  EXPECT_EQ(
      text_refusal<Customer>(array20.substr(0, array20.size() - 1) + ",1]").rfind("trailing characters", 0),
      0u);
}

TEST(CustomerForm, written_as_a_value_tree_starts_with_archived_at) {
  Customer partner = *read_json<Customer>(full_partner);
  std::string sorted = write_json_sorted(partner);
  // Keys come in alphabetical order here instead of form order, so archivedAt moves to the front
  // and website to the end. The nested confirmation is sorted too: checkedAt now precedes vatId.
  EXPECT_EQ(sorted.rfind(
                R"({"archivedAt":"2025-03-01T00:00:00+00:00","city":"Wien","contactName":"Frau Muster",)", 0),
            0u)
      << sorted;
  EXPECT_NE(sorted.find(R"("vatConfirmation":{"checkedAt":)"), std::string::npos) << sorted;
  EXPECT_TRUE(sorted.ends_with(R"(,"vatId":"ATU12345678","website":"muster.example"})")) << sorted;
}

TEST(ReadingForms, write_their_golden_texts) {
  EXPECT_EQ(rewrite<ReadingTemplate>("{}"), "{}");
  // All five fields may be absent, so even an empty array is complete.
  EXPECT_EQ(rewrite<ReadingTemplate>("[]"), "{}");
  EXPECT_EQ(rewrite<ReadingTemplate>(R"([null,null,["Nr.",1,0,0,1,1]])"),
            R"({"invoiceNumber":{"label":"Nr.","page":1,"x":0.0,"y":0.0,"width":1.0,"height":1.0}})");
  // x plus width is 1.0000005, slightly past the page edge: the form checks no such bound and
  // keeps the digits.
  EXPECT_EQ(rewrite<ReadingSpot>(R"({"page":3,"x":0.4,"y":0.1,"width":0.6000005,"height":0.2})"),
            R"({"page":3,"x":0.4,"y":0.1,"width":0.6000005,"height":0.2})");
  // A label may be left out of an object but not be null. In an array it cannot be skipped, so in
  // the third case the leading 1 is read as the label.
  const Refusal spots[] = {
      {R"({"label":null,"page":1,"x":0,"y":0,"width":0,"height":0})",
       "invalid type: null, expected a string"},
      {R"({"page":256,"x":0,"y":0,"width":0,"height":0})", "invalid value: integer `256`, expected u8"},
      {R"([1,0,0,0,0])", "invalid type: integer `1`, expected a string"},
      {R"(["",1,0,0,0])", "invalid length 5, expected struct ReadingSpot with 6 elements"},
  };
  for (const Refusal& c : spots) EXPECT_EQ(value_refusal<ReadingSpot>(c.json), c.text) << c.json;
}

TEST(VatConfirmationForm, leaves_out_the_field_results_it_did_not_get) {
  const std::string_view bare =
      R"({"vatId":"ATU1","requester":"DE1","checkedAt":"t","status":"200","valid":false})";
  EXPECT_EQ(rewrite<VatConfirmation>(bare), bare);
  // A code may also be given as an object with the code as its key and null as its value.
  EXPECT_EQ(read_json<VatFieldMatch>(R"({"match":null})").value(), VatFieldMatch::match);
  const Refusal matches[] = {
      {R"({"match":1})", "invalid type: integer `1`, expected unit"},
      {R"("Match")",
       "unknown variant `Match`, expected one of `match`, `mismatch`, `notRequested`, `notProvided`"},
  };
  for (const Refusal& c : matches) EXPECT_EQ(value_refusal<VatFieldMatch>(c.json), c.text) << c.json;
}

TEST(ServiceForm, writes_null_for_an_active_entry_and_refuses_strings_for_prices) {
  const std::string_view service =
      R"({"id":"s1","description":"Beratung","details":"","unit":"Stunde","unitPrice":95,"vatRate":19,)"
      R"("discountPercent":0,"createdAt":"t0","updatedAt":"t1"})";
  // 95, 19 and 0 are read into doubles and come back with a decimal point.
  EXPECT_EQ(
      rewrite<Service>(service),
      R"({"id":"s1","description":"Beratung","details":"","unit":"Stunde","unitPrice":95.0,"vatRate":19.0,)"
      R"("discountPercent":0.0,"createdAt":"t0","updatedAt":"t1","archivedAt":null,"mergedInto":null})");
  Service read = *read_json<Service>(service);
  EXPECT_EQ(
      write_json_sorted(read).rfind(R"({"archivedAt":null,"createdAt":"t0","description":"Beratung",)", 0),
      0u);
  // Nine elements stop short of archivedAt at index 9, and twelve are one too many. The last
  // object also lacks archivedAt and mergedInto, but updatedAt is what gets reported, as those two
  // may be missing in objects.
  const Refusal cases[] = {
      {R"({"id":"s","description":"d","details":"","unit":"u","unitPrice":"95","vatRate":19,"discountPercent":0,)"
       R"("createdAt":"","updatedAt":""})",
       "invalid type: string \"95\", expected f64"},
      {R"(["s","d","","u",1,19,0,"",""])", "invalid length 9, expected struct Service with 11 elements"},
      {R"(["s","d","","u",1,19,0,"","",null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"id":"s","description":"d","details":"","unit":"u","unitPrice":1,"vatRate":19,"discountPercent":0,)"
       R"("createdAt":""})",
       "missing field `updatedAt`"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(value_refusal<Service>(c.json), c.text) << c.json;
}

}  // namespace
}  // namespace moraven::records
