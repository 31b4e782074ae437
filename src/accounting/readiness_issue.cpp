/*
 * Builds readiness issues and converts them into the review issues of the records. A text is
 * translated from its key, once for each language asked for, and the push_issue overloads append
 * it with the severity "action"; an issue of another severity has to be built elsewhere.
 */
#include "accounting/readiness_issue.hpp"

#include <utility>

#include "i18n/labels.hpp"

namespace moraven::accounting {

std::string_view severity_code(IssueSeverity severity) {
  switch (severity) {
    case IssueSeverity::action:
      return "action";
    case IssueSeverity::check:
      return "check";
    case IssueSeverity::info:
      return "info";
  }
  // Reached only by a value outside the named severities, which is then treated as the one that
  // calls for action.
  return "action";
}

IssueTexts issue_texts(std::string_view key, i18n::Placeholders values) {
  return issue_texts_by([&](i18n::Language language) { return i18n::translate(language, key, values); });
}

std::string quoted_category(i18n::Language language, std::string_view category) {
  // The label is translated into the same language as the quotation around it.
  return i18n::translate(language, "core-accounting.quoted",
                         {{"text", i18n::translate_stored_label(language, category)}});
}

void push_issue(std::vector<ReadinessIssue>& issues, std::string_view code, std::string message,
                std::string messageDe, std::optional<std::string> receiptId,
                std::optional<ProfileField> profileField) {
  issues.push_back(ReadinessIssue{std::string(code), std::move(message), std::move(messageDe),
                                  std::move(receiptId), IssueSeverity::action, std::move(profileField)});
}

void push_issue(std::vector<ReadinessIssue>& issues, std::string_view code, IssueTexts texts,
                std::optional<std::string> receiptId, std::optional<ProfileField> profileField) {
  // Passing two separate strings selects the overload above, so this is no recursion.
  push_issue(issues, code, std::move(texts.message), std::move(texts.messageDe), std::move(receiptId),
             std::move(profileField));
}

// The German text is dropped here; the review issue keeps only the message in the interface
// language.
records::ReviewIssue review_issue(const ReadinessIssue& issue) {
  return {issue.code, issue.message, issue.receiptId, std::string(severity_code(issue.severity)),
          issue.profileField};
}

std::vector<records::ReviewIssue> review_issues(const std::vector<ReadinessIssue>& issues) {
  std::vector<records::ReviewIssue> out;
  out.reserve(issues.size());
  for (const auto& issue : issues) out.push_back(review_issue(issue));
  return out;
}

}  // namespace moraven::accounting
