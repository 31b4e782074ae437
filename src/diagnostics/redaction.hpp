#pragma once
// Messages on their way into the diagnostics log lose credentials and
// addresses (the credential rules); the copy that goes into a support report
// also loses personal data: e-mail addresses, paths, identifiers, file names
// and quoted names (the personal-data rules). The placeholders are the
// German words the support team reads.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::diagnostics {

// One compiled pattern and its replacement ("${1}" is the first group).
struct RedactionRule;

class RedactionRules {
 public:
  RedactionRules(const RedactionRules&) = delete;
  RedactionRules& operator=(const RedactionRules&) = delete;
  ~RedactionRules();

  // Applies every rule in order, each to the output of the previous one.
  [[nodiscard]] std::string apply(std::string_view text) const;

 private:
  friend const RedactionRules& build_credential_redaction_rules();
  friend const RedactionRules& build_redaction_rules();
  struct Source {
    std::string_view pattern;
    std::string_view replacement;
  };
  explicit RedactionRules(const std::vector<Source>& sources);
  std::vector<RedactionRule*> rules_;
};

// Built once per process on first use, then shared read-only.
const RedactionRules& build_credential_redaction_rules();
const RedactionRules& build_redaction_rules();

// The message as the log stores it: the first 8192 characters, the
// credential rules, white space collapsed, at most 600 characters.
[[nodiscard]] std::string redact_diagnostic_message(std::string_view message);

// The support copy of a stored message: the credential rules once more, the
// personal-data rules, white space collapsed, at most 600 characters.
[[nodiscard]] std::string redact_for_support(std::string_view message);

// --- Text helpers shared by the log.

// Valid UTF-8: every broken sequence becomes U+FFFD.
[[nodiscard]] std::string valid_utf8(std::string_view text);
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// The first `count` characters (code points) of valid UTF-8.
[[nodiscard]] std::string_view first_characters(std::string_view text, std::size_t count);
// The pieces between runs of Unicode white space, joined by single spaces.
[[nodiscard]] std::string collapse_whitespace(std::string_view text);

}  // namespace moraven::diagnostics
