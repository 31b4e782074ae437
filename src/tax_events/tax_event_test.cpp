/*
 * Pins down the JSON form of tax assessments and the events that carry them, by reading texts and
 * comparing what is written back or which refusal comes out. Both records can be read from an
 * object with named keys or from an array by position, and are written as an object with a fixed
 * key order. The cases cover optional fields, refused input and equality of the values that two
 * differently laid out texts give.
 */
#include "tax_events/tax_event.hpp"

#include <gtest/gtest.h>

#include "records/form_test_support.hpp"

namespace moraven::tax_events {
namespace {

using records::testing::rewrite;
using records::testing::text_refusal;
using records::testing::value_refusal;

// Absent, null and empty optional fields all end as no key, and the input's key order is lost on
// writing. The array form may stop after the required fields: the last case has null in places
// five and six for the two balance fields, prepayments in seventh place, each itself an array of
// due and cents, and leaves out the eighth, the document.
TEST(TaxEventForms, absent_optional_fields_and_empty_prepayments_write_no_key) {
  struct Case {
    const char* json;
    const char* written;
  };
  const Case cases[] = {
      {R"({"tax":"income","year":2024,"dated":"2025-03-01","assessedCents":100})",
       R"({"tax":"income","year":2024,"dated":"2025-03-01","assessedCents":100})"},
      {R"({"assessedCents":5,"prepayments":[],"balanceCents":null,"balanceDue":null,"tax":"vat","year":2024,"dated":"2025-03-01"})",
       R"({"tax":"vat","year":2024,"dated":"2025-03-01","assessedCents":5})"},
      {R"({"tax":"trade","year":2024,"dated":"2025-03-01","assessedCents":5,"document":"a.pdf","prepayments":[{"cents":1,"due":"2025-05-15"}],"balanceDue":"2025-04-01","balanceCents":-7})",
       R"({"tax":"trade","year":2024,"dated":"2025-03-01","assessedCents":5,"balanceCents":-7,"balanceDue":"2025-04-01","prepayments":[{"due":"2025-05-15","cents":1}],"document":"a.pdf"})"},
      {R"(["income",2024,"2025-03-01",100])",
       R"({"tax":"income","year":2024,"dated":"2025-03-01","assessedCents":100})"},
      {R"(["income",2024,"2025-03-01",100,null,null,[["2025-05-15",3]]])",
       R"({"tax":"income","year":2024,"dated":"2025-03-01","assessedCents":100,"prepayments":[{"due":"2025-05-15","cents":3}]})"},
  };
  // The input is added to the failure message because all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(rewrite<Assessment>(c.json), c.written) << c.json;
}

// The object text must come back unchanged. In the array form the fourth element is null and
// leaves no key, so recordedAt stands fifth, replaces sixth and the assessment seventh.
TEST(TaxEventForms, an_event_without_replaces_and_assessment_has_four_keys) {
  const std::string json = R"({"formatVersion":2,"eventId":"e","deviceId":"d","recordedAt":"t"})";
  EXPECT_EQ(rewrite<TaxEvent>(json), json);
  EXPECT_EQ(rewrite<TaxEvent>(R"([2,"e","d",null,"t"])"), json);
  EXPECT_EQ(rewrite<TaxEvent>(R"([2,"e","d",null,"t","r",["vat",2024,"2025-01-02",-1]])"),
            R"({"formatVersion":2,"eventId":"e","deviceId":"d","recordedAt":"t","replaces":"r",)"
            R"("assessment":{"tax":"vat","year":2024,"dated":"2025-01-02","assessedCents":-1}})");
}

// Null is refused for prepayments, although the balance fields accept it. The numbers sit just
// outside the accepted ranges: 2147483648 is one above the largest signed 32-bit year, and 256 and
// -1 lie on either side of 0 to 255.
TEST(TaxEventForms, readers_refuse_what_the_records_do_not_hold) {
  struct Case {
    const char* json;
    const char* refusal;
  };
  const Case assessment_cases[] = {
      {R"({"tax":"vat","year":2024,"dated":"d","assessedCents":1,"prepayments":null})",
       "invalid type: null, expected a sequence"},
      {R"({"tax":"vat","year":2024,"dated":"d","assessedCents":1,"prepayments":[{"due":"d","cents":1,"x":1}]})",
       "unknown field `x`, expected `due` or `cents`"},
      {R"({"tax":"vat","year":2024,"dated":"d"})", "missing field `assessedCents`"},
      {R"({"tax":"vat","year":2147483648,"dated":"d","assessedCents":1})", "invalid value"},
      {R"({"tax":"vat","year":2024,"dated":"d","assessedCents":1.5})", "invalid type"},
      {R"(["vat",2024,"d"])", "invalid length 3, expected struct Assessment with 8 elements"},
      {R"("vat")", "expected struct Assessment"},
  };
  // Only a part of the message has to match, so a refusal may carry more text around it.
  for (const auto& c : assessment_cases)
    EXPECT_NE(value_refusal<Assessment>(c.json).find(c.refusal), std::string::npos)
        << c.json << " -> " << value_refusal<Assessment>(c.json);

  const Case event_cases[] = {
      {R"({"formatVersion":256,"eventId":"e","deviceId":"d","recordedAt":"t"})", "invalid value"},
      {R"({"formatVersion":-1,"eventId":"e","deviceId":"d","recordedAt":"t"})", "invalid value"},
      {R"({"formatVersion":2,"eventId":"e","deviceId":"d"})", "missing field `recordedAt`"},
      {R"({"formatVersion":2,"eventId":"e","deviceId":"d","recordedAt":"t","other":1})",
       "unknown field `other`"},
      {R"([2,"e","d"])", "expected struct Event with 7 elements"},
      {R"(1)", "expected struct Event"},
  };
  for (const auto& c : event_cases)
    EXPECT_NE(value_refusal<TaxEvent>(c.json).find(c.refusal), std::string::npos)
        << c.json << " -> " << value_refusal<TaxEvent>(c.json);
  // A repeated key is refused even when both copies hold the same value.
  EXPECT_NE(text_refusal<TaxEvent>(
                R"({"formatVersion":2,"eventId":"e","eventId":"e","deviceId":"d","recordedAt":"t"})")
                .find("duplicate field `eventId`"),
            std::string::npos);
}

TEST(TaxEventForms, texts_that_differ_in_key_order_and_blanks_compare_equal_as_values) {
  auto a =
      records::read_json<TaxEvent>(R"({"formatVersion":2,"eventId":"e","deviceId":"d","recordedAt":"t"})");
  auto b = records::read_json<TaxEvent>(
      R"( { "recordedAt" : "t", "deviceId":"d","eventId":"e" ,"formatVersion":2 } )");
  // Both reads must have succeeded before the results are dereferenced below.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(tax_event_to_value(*a), tax_event_to_value(*b));
}

}  // namespace
}  // namespace moraven::tax_events
