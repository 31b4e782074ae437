/*
 * Replaces credentials and personal data in messages with placeholders. Two rule sets, each
 * compiled on first use, run their patterns in order, every rule working on the result of the one
 * before. The stored form repairs the UTF-8, cuts the input, applies the credential rules, then
 * collapses white space and cuts again; the support form does all that first and then applies the
 * personal-data rules. The text helpers at the end count and decode characters and rely on the
 * UTF-8 repair having run before them.
 */
#include "diagnostics/redaction.hpp"

// Has to stand before the include: pcre2.h uses it to map the generic names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace moraven::diagnostics {

// Owns its compiled pattern, which the destructor of RedactionRules frees.
struct RedactionRule {
  pcre2_code* code = nullptr;
  std::string replacement;
};

namespace {

// Placeholder for a text that a rule could not be run on: better lose the
// message than store what it may carry.
constexpr std::string_view unreadable_placeholder = "<Zugangsdaten>";

// The first limit bounds the text the patterns run over. The second applies after redaction, so a
// secret near character 600 is replaced whole before the cut.
constexpr std::size_t prepared_input_characters = 8192;
constexpr std::size_t stored_characters = 600;

// The pieces of the personal-data patterns.
#define STOP ":\"<>|*?;=\u00B7\u201E\u201C\u201D\u00AB\u00BB"
// The closing word boundary keeps ".pdfx" from counting as ".pdf".
#define EXT "\\.(?:pdf|png|jpe?g|webp|heic|heif|gif|tiff?|csv|zip|xml|eml|msg|txt|docx?|xlsx?|odt|ods)\\b"
// Spaces may belong to a name, but a dot only if no white space or STOP character follows. A match
// therefore cannot run over the end of a sentence: "Done. See bill.pdf" becomes "Done. <Datei>".
#define NAME "(?:[^" STOP ".]|\\.[^\\s" STOP "])*?"
// Covers Windows device and network paths, drive letters, "~/" and absolute Unix paths. The last
// needs a second slash, so "/tmp/x" counts and a lone "/x" does not.
#define PATH_START                                                         \
  "(?:\\\\\\\\[?.]\\\\(?:UNC\\\\)?(?:[a-z]:\\\\)?|\\\\\\\\[^\\\\/\\s" STOP \
  "]+\\\\|[a-z]:[\\\\/]|~[/\\\\]|/(?:[^/\\s" STOP "]+/)+)"

// Runs one rule over the whole text. If the buffer is too small, PCRE2 reports the length it needs
// and the second round uses that; any other error gives nothing, and apply then drops the message.
std::optional<std::string> substitute(const RedactionRule& rule, std::string_view subject) {
  std::string out(subject.size() + 64, '\0');
  for (int round = 0; round < 2; ++round) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(rule.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(rule.replacement.data()), rule.replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return std::nullopt;
    out.assign(length, '\0');  // the length the whole result needs
  }
  return std::nullopt;
}

// Reads the character at i and moves i past it. Needs valid UTF-8 and i inside the text, because
// the bytes after the lead are read without a bounds check. E2 80 A8 gives 2, then 0x80, then
// 0x2028.
std::uint32_t decode(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return text[i++] & 0x7f;
  int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
  std::uint32_t cp = b & (0x3f >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3f);
  i += extra + 1;
  return cp;
}

// Includes the no-break spaces and the Unicode line separators, not just ASCII blanks.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
         cp == 0x3000;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = b(i);
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms and anything above F4 lies beyond Unicode, so these
  // get 0, as does a stray continuation byte.
  std::size_t n = lead >= 0xc2 && lead <= 0xdf   ? 2
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xc0) != 0x80) return 0;
  unsigned char second = b(i + 1);
  if (lead == 0xe0 && second < 0xa0) return 0;  // overlong
  if (lead == 0xed && second > 0x9f) return 0;  // surrogates
  if (lead == 0xf0 && second < 0x90) return 0;  // overlong
  if (lead == 0xf4 && second > 0x8f) return 0;  // beyond U+10FFFF
  return n;
}

std::string finish(std::string_view redacted) {
  // first_characters returns a view into the temporary string, so the copy has to be made in the
  // same expression.
  return std::string(first_characters(collapse_whitespace(redacted), stored_characters));
}

}  // namespace

RedactionRules::RedactionRules(const std::vector<Source>& sources) {
  for (const auto& source : sources) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UTF mode requires valid UTF-8 subjects, UCP makes \w, \s and \b follow Unicode, and
    // DOLLAR_ENDONLY keeps "$" from matching before a final line feed.
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.pattern.data()), source.pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (code == nullptr) {
      std::fprintf(stderr, "valid redaction: pattern %.*s does not compile\n",
                   static_cast<int>(source.pattern.size()), source.pattern.data());
      // The patterns are constants of the program, so one that does not compile ends it instead of
      // leaving a rule out.
      std::abort();
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
    rules_.push_back(new RedactionRule{code, std::string(source.replacement)});
  }
}

RedactionRules::~RedactionRules() {
  for (auto* rule : rules_) {
    pcre2_code_free(rule->code);
    delete rule;
  }
}

// Repairs the text first, because PCRE2 refuses invalid UTF-8 in UTF mode. One failing rule
// replaces the entire text, not only the part it was meant for.
std::string RedactionRules::apply(std::string_view text) const {
  std::string current = valid_utf8(text);
  for (const auto* rule : rules_) {
    auto next = substitute(*rule, current);
    if (!next) return std::string(unreadable_placeholder);
    current = std::move(*next);
  }
  return current;
}

// Later rules also see earlier placeholders: "got authorization: bearer abc" first becomes "got
// authorization: <Zugangsdaten>" and then "got <Zugangsdaten>". A private key without its end line
// is replaced up to the end of the text, which covers a block split by the input limit.
const RedactionRules& build_credential_redaction_rules() {
  // Names whose values are secrets. Besides the usual token and password
  // names this covers PINs, TANs, bare "secret" and "key" values; an
  // authorisation value keeps its scheme word together with the credential
  // after it, so a short token behind an unknown scheme goes as well.
  static const RedactionRules rules({
      {R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?(?:-----END [A-Z ]*PRIVATE KEY-----|$))",
       "<Zugangsdaten>"},
      {R"((?im)^(?:authorization|proxy-authorization|cookie|set-cookie)\s*:[^\r\n]*)", "<Zugangsdaten>"},
      {R"((?i)\b(?:https?|moraven)://\S+)", "<URL>"},
      {R"((?i)\b(?:bearer|basic)\s+[A-Za-z0-9._~+/=-]+)", "<Zugangsdaten>"},
      {R"((?i)\b(?:(?:proxy-)?authorization\b["']?\s*[:=]\s*(?:"[^"\r\n]*"|'[^'\r\n]*'|(?:[A-Za-z][A-Za-z0-9_-]*[ \t]+)?[^\s,&;]+)|(?:access_token|refresh_token|id_token|token|code|code_verifier|client_secret|api[_-]?key|password|passwd|passwort|cookie|set-cookie|pin|tan|secret|key)\b["']?\s*[:=]\s*(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,&;]+)))",
       "<Zugangsdaten>"},
      {R"(\b[A-Za-z0-9_-]{48,}\b)", "<Zugangsdaten>"},
  });
  return rules;
}

// The path rule captures the character before the path and puts it back through ${1}. The
// quotation rules exclude "<", so quoted text that already holds a placeholder is not replaced
// again.
const RedactionRules& build_redaction_rules() {
  static const RedactionRules rules({
      {R"((?i)\b[\w.+-]+@[\w.-]+\.[a-z]{2,}\b)", "<E-Mail>"},
      {R"((?i)\b(?:file|content)://\S+)", "<Pfad>"},
      {"(?i)(^|[^\\w.~/\\\\-])" PATH_START "(?:" NAME EXT "|(?:[^" STOP "]*[/\\\\])?[^\\s" STOP "]*)",
       "${1}<Pfad>"},
      {R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}\b)",
       "<ID>"},
      {"(?i)[^\\s" STOP ".]" NAME EXT, "<Datei>"},
      {"\u201E[^\u201C\u201D<]*(?:[\u201C\u201D]|$)|\u00AB[^\u00BB<]*(?:\u00BB|$)|\u201C[^\u201D<]*\u201D|\"["
       "^\"<]*\"",
       "\u201E<Name>\u201C"},
      {"(^|\\s)\u201C[^\u201D<]*$", "${1}\u201E<Name>\u201C"},
  });
  return rules;
}

std::string redact_diagnostic_message(std::string_view message) {
  std::string text = valid_utf8(message);
  return finish(build_credential_redaction_rules().apply(first_characters(text, prepared_input_characters)));
}

std::string redact_for_support(std::string_view message) {
  std::string prepared = redact_diagnostic_message(message);
  return finish(build_redaction_rules().apply(prepared));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Each byte that starts no valid sequence becomes its own U+FFFD, so a three-byte character cut
// after two bytes gives two of them.
std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i);
    if (n == 0) {
      out += "\uFFFD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Counts code points, not bytes, and never splits one: two characters of "äbc" are three bytes.
// The result points into text and must not outlive it.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    std::uint32_t cp = decode(text, i);
    if (is_white_space(cp)) {
      pending_space = !out.empty();
      continue;
    }
    // A space is written only once another visible character follows, so " a \n b " becomes "a b"
    // with nothing left at either end.
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace moraven::diagnostics
