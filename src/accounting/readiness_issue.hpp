#pragma once
// A finding of a readiness check: what keeps a period from going to the tax
// advisor (a blocker) or what the user should look at (a warning). Each
// finding carries its text twice, in the interface language for the screen
// and in German for the accounting package.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "records/replies.hpp"

namespace moraven::accounting {

// The profile setting a finding points to: the profile's JSON key, and for
// category and tax-case mappings the category or the tax case.
using ProfileField = records::IssueProfileField;

enum class IssueSeverity { action, check, info };

// "action", "check" or "info".
std::string_view severity_code(IssueSeverity severity);

struct ReadinessIssue {
  std::string code;       // kebab-case, e.g. "empty-period"
  std::string message;    // in the interface language
  std::string messageDe;  // the same in German
  std::optional<std::string> receiptId;
  IssueSeverity severity = IssueSeverity::action;
  std::optional<ProfileField> profileField;
};

// The two texts of a finding.
struct IssueTexts {
  std::string message;
  std::string messageDe;
};

// `key` translated into the interface language and into German, the same
// placeholders filled into both. Values that must be formatted per language
// are filled by the caller into each text.
IssueTexts issue_texts(std::string_view key, i18n::Placeholders values = {});

// A category as findings name it: its label in `language`, in quotation marks.
std::string quoted_category(i18n::Language language, std::string_view category);

// The text that `build` makes for a language, in the interface language and in German.
template <class Build>
IssueTexts issue_texts_by(Build&& build) {
  return {build(i18n::interface_language()), build(i18n::Language::de)};
}

// Appends a new finding with severity "action" at the end of `issues`.
void push_issue(std::vector<ReadinessIssue>& issues, std::string_view code, std::string message,
                std::string messageDe, std::optional<std::string> receiptId = std::nullopt,
                std::optional<ProfileField> profileField = std::nullopt);
void push_issue(std::vector<ReadinessIssue>& issues, std::string_view code, IssueTexts texts,
                std::optional<std::string> receiptId = std::nullopt,
                std::optional<ProfileField> profileField = std::nullopt);

// The finding as the interface receives it (code, message, receiptId,
// severity, profileField; absent values written as null).
records::ReviewIssue review_issue(const ReadinessIssue& issue);
std::vector<records::ReviewIssue> review_issues(const std::vector<ReadinessIssue>& issues);

}  // namespace moraven::accounting
