/*
 * Checks how findings are stored and what the interface gets to see of them. Both overloads of
 * push_issue fill a plain vector, review_issue and review_issues turn its entries into the
 * interface form, and the JSON text is compared whole, so a changed key order or a dropped null
 * fails as well. The German text does not appear in that JSON.
 */
#include "accounting/readiness_issue.hpp"

#include <gtest/gtest.h>

#include "records/json.hpp"

namespace moraven::accounting {
namespace {

TEST(ReadinessIssue, is_written_with_null_receipt_and_profile_field_when_it_has_neither) {
  std::vector<ReadinessIssue> issues;
  push_issue(issues, "empty-period", "No receipts", "Keine Belege");
  EXPECT_EQ(records::write_json(review_issue(issues.front())),
            R"({"code":"empty-period","message":"No receipts","receiptId":null,"severity":"action",)"
            R"("profileField":null})");
}

TEST(ReadinessIssue, starts_as_action_and_keeps_both_texts_in_order_of_pushing) {
  std::vector<ReadinessIssue> warnings;
  push_issue(warnings, "first", "a", "b");
  push_issue(warnings, "second", IssueTexts{"c", "d"}, "r-1",
             ProfileField{"cashAccount", std::nullopt, std::nullopt});
  // Stops the test here on a wrong count, as the lines below index the second element.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1].code, "second");
  EXPECT_EQ(warnings[1].message, "c");
  EXPECT_EQ(warnings[1].messageDe, "d");
  for (const auto& issue : warnings) EXPECT_EQ(issue.severity, IssueSeverity::action);
  // push_issue takes no severity, so a different one is set on the stored finding afterwards.
  warnings[1].severity = IssueSeverity::check;
  EXPECT_EQ(records::write_json(review_issues(warnings)[1]),
            R"({"code":"second","message":"c","receiptId":"r-1","severity":"check",)"
            R"("profileField":{"field":"cashAccount","category":null,"taxCase":null}})");
}

TEST(ReadinessIssue, translates_the_german_text_whatever_the_interface_language) {
  i18n::set_interface_language(i18n::Language::en);
  const auto texts = issue_texts("core-storage.reportYearInvalid");
  // The language is shared state, so it is reset before the expectations; the texts were already
  // built in English.
  i18n::reset_interface_language();
  EXPECT_EQ(texts.messageDe, i18n::translate(i18n::Language::de, "core-storage.reportYearInvalid"));
  EXPECT_EQ(texts.message, i18n::translate(i18n::Language::en, "core-storage.reportYearInvalid"));
  EXPECT_NE(texts.message, texts.messageDe);
}

}  // namespace
}  // namespace moraven::accounting
