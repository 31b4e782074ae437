/*
 * Checks the amount text written for a Kennzahl and which XML texts are read or dropped.
 */
#include "tax/elster_steps.hpp"

#include <gtest/gtest.h>

namespace moraven::tax {
namespace {

// Amounts are in cents: 1234567 becomes "12345,67" without a thousands mark, and -5 keeps its sign
// as "-0,05". A stored 0 gives a field, while the absent "112" gives none.
TEST(EuerFieldValue, writes_the_element_with_the_amount_of_its_kennzahl) {
  const std::map<std::string, std::int64_t, std::less<>> amounts = {
      {"111", 1234567}, {"183", -5}, {"159", 0}};
  using Field = std::pair<std::string, std::string>;
  EXPECT_EQ(euer_field_value(amounts, {"111", "Feld111"}), (Field{"Feld111", "12345,67"}));
  EXPECT_EQ(euer_field_value(amounts, {"183", "Feld183"}), (Field{"Feld183", "-0,05"}));
  EXPECT_EQ(euer_field_value(amounts, {"159", "Feld159"}), (Field{"Feld159", "0,00"}));
  EXPECT_EQ(euer_field_value(amounts, {"112", "Feld112"}), std::nullopt);
  EXPECT_EQ(euer_field_value({}, {"111", "Feld111"}), std::nullopt);
}

TEST(ParsePrefilledDocument, reads_a_document_and_drops_one_that_does_not_parse) {
  auto document = parse_prefilled_document("<Daten><Betrag>12</Betrag></Daten>");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->root.first_child("Betrag")->text(), "12");
  EXPECT_FALSE(parse_prefilled_document("<Daten><Betrag>12</Daten>"));
  // This text is well formed, but a DOCTYPE alone is enough for it to be dropped.
  EXPECT_FALSE(parse_prefilled_document("<!DOCTYPE Daten><Daten/>"));
}

}  // namespace
}  // namespace moraven::tax
