/*
 * Checks the label functions against the real catalogs, so the expected words depend on the
 * translations there. Search results are compared without order, because the catalog is a hash
 * map.
 */
#include "i18n/labels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace moraven::i18n {
namespace {

using ::testing::UnorderedElementsAre;

TEST(StoredLabels, translate_a_stored_german_label_into_the_language) {
  EXPECT_EQ(translate_stored_label(Language::en, "Abgelegt"), "Filed");
  EXPECT_EQ(translate_stored_label(Language::en, "Büro"), "Office");
  EXPECT_EQ(translate_stored_label(Language::de, "Teilbezahlt"), "Teilbezahlt");
}

// The lookup compares whole texts with their case, and only within the three stored groups.
TEST(StoredLabels, leave_an_unknown_or_differently_cased_label_unchanged) {
  EXPECT_EQ(translate_stored_label(Language::en, "abgelegt"), "abgelegt");
  EXPECT_EQ(translate_stored_label(Language::en, "Nichts davon"), "Nichts davon");
  // Texts of other label groups are not stored labels.
  EXPECT_EQ(translate_stored_label(Language::en, "Regelbesteuerung"), "Regelbesteuerung");
}

// The needles are in lower case, as the function lowers only the label. "kfz-s" with its hyphen
// picks one of several labels that contain "Kfz".
TEST(StoredLabels, find_german_labels_whose_translation_contains_the_search) {
  EXPECT_THAT(labels_matching_search(Language::en, "receiptStatus.", "fil"), UnorderedElementsAre("Abgelegt"));
  EXPECT_THAT(labels_matching_search(Language::en, "paymentStatus.", "paid"),
              UnorderedElementsAre("Teilbezahlt", "Bezahlt"));
  EXPECT_THAT(labels_matching_search(Language::de, "paymentStatus.", "überf"), UnorderedElementsAre("Überfällig"));
  EXPECT_THAT(labels_matching_search(Language::de, "category.", "kfz-s"),
              UnorderedElementsAre("Kfz-Steuer & Versicherung"));
  EXPECT_TRUE(labels_matching_search(Language::en, "receiptStatus.", "nothing like it").empty());
}

// "ÇIĞ" becoming "çiğ" shows the root locale at work; Turkish rules would give a dotless "ı".
TEST(StoredLabels, lower_case_the_whole_of_unicode) {
  EXPECT_EQ(lower_case("ÜBERFÄLLIG"), "überfällig");
  EXPECT_EQ(lower_case("ÇIĞ"), "çiğ");
  EXPECT_EQ(lower_case("ŁÓDŹ"), "łódź");
}

}  // namespace
}  // namespace moraven::i18n
