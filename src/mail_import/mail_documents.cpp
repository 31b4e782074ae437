/*
 * Decides which documents a parsed mail contributes. collect_mail_documents walks the parts,
 * filters them by media type, size and inline use, and goes through documents_of_attached_message
 * into attached mails, which comes back to it for the inner mail. Only when no part counted as a
 * document does classify_mail_message judge the mail's own text by keywords, amounts and total
 * labels. The text helpers expect lower-cased UTF-8, and the own addresses must be in the form
 * that angle_bracket_content returns. The compiled patterns are the only state kept between calls.
 */
#include "mail_import/mail_documents.hpp"

// Has to come before pcre2.h, which picks its function names by this width; 8 selects the
// functions for UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "i18n/labels.hpp"
#include "invoice_import/e_invoice.hpp"
#include "mail_message/mailbox.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_import {

namespace {

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters stay intact and the result does
// not depend on a locale. Used for media types, endings and header values; running text goes
// through i18n_lower.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string i18n_lower(std::string_view text) { return i18n::lower_case(text); }

// The comparison is exact after the address is taken out of its header form, so an entry of `own`
// with capitals or a display name may never match.
bool is_own(std::string_view address, const std::vector<std::string>& own) {
  const std::string normal = mail_message::angle_bracket_content(address);
  return std::find(own.begin(), own.end(), normal) != own.end();
}

// Owns one compiled expression, which is why it cannot be copied: two owners would free the same
// code. An expression that fails to compile leaves a null pointer and then matches nothing.
class Pattern {
 public:
  explicit Pattern(std::string_view source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With these options \w, \b and \d follow Unicode, so an umlaut counts as part of a word. Case
    // is not ignored, so callers pass lower-cased text.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP, &error,
                          &offset, nullptr);
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  [[nodiscard]] bool matches(std::string_view text) const {
    if (code_ == nullptr) return false;
    // Match data is written during a match, so each call makes its own and the shared pattern
    // stays unchanged.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    // Text that is not UTF-8 is matched as far as the check lets it: not at all.
    const int found = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
    pcre2_match_data_free(data);
    // PCRE2 reports both "no match" and errors as negative numbers, so an error counts as no
    // match.
    return found >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// Labels count only as whole words: "ust" is found in "19% ust" but not in "august". The \w* forms
// let compounds such as "rechnungsbetrag" through. The pattern is compiled at the first call and
// kept.
const Pattern& total_label_pattern() {
  static const Pattern pattern(
      R"(\b(?:gesamt(?:betrag|summe|preis|kosten)?|\w*summe|total|subtotal|\w*betrag|zu zahlen|amount due|balance due|mwst|mehrwertsteuer|umsatzsteuer|ust|vat|tax|brutto|netto)\b)");
  return pattern;
}

// A currency in front needs just one digit after it, as in "€ 5". A currency behind needs two
// decimals, so "19,99 €" and "1.234,56 eur" match while "5 €" does not.
const Pattern& amount_pattern() {
  static const Pattern pattern(R"((?:[€$£]|\b(?:eur|usd|gbp|chf))\s?\d|\d[\d.,\s]{0,11}[.,]\d{2}\s?(?:€|eur|usd|gbp|chf|£|\$))");
  return pattern;
}

// The views point into `text`, which must outlive them. Empty text gives one empty line, a final
// newline adds an empty last line, and a "\r" stays at the end of its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (true) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return lines;
    at = end + 1;
  }
}

// The first extension is the default one; an empty second entry means there is no alternative.
// `mediaType` is a view of the caller's text.
struct TypeRule {
  std::string_view mediaType;
  std::array<std::string_view, 2> extensions;
  std::string_view fallback;
};

// Any type not named here gets the JPEG rule, so callers must pass only accepted media types.
TypeRule rule_of(std::string_view media_type) {
  if (media_type == "application/pdf") return {media_type, {"pdf", ""}, "E-Mail-Anhang"};
  if (media_type == "application/xml") return {media_type, {"xml", ""}, "E-Mail-Anhang"};
  if (media_type == "image/png") return {media_type, {"png", ""}, "E-Mail-Anhang"};
  if (media_type == "image/webp") return {media_type, {"webp", ""}, "E-Mail-Anhang"};
  if (media_type == "message/rfc822") return {media_type, {"eml", ""}, "E-Mail-Beleg"};
  return {media_type, {"jpg", "jpeg"}, "E-Mail-Anhang"};
}

// Composes characters, so a "u" followed by a combining diaeresis becomes one "ü" and counts once
// towards the length limit. If ICU fails, the text is returned as it came.
std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString normal = normalizer->normalize(icu::UnicodeString::fromUTF8(std::string(text)), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

// A stem of nothing but these characters, such as "---", becomes empty, which leads
// mail_attachment_file_name to its fallback name.
std::string trim_stem(std::string_view stem) {
  const auto edge = [](char c) { return c == '.' || c == '-' || c == ' '; };
  while (!stem.empty() && edge(stem.front())) stem.remove_prefix(1);
  while (!stem.empty() && edge(stem.back())) stem.remove_suffix(1);
  return std::string(stem);
}

// The first `count` characters of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  // Counts code points rather than bytes or UTF-16 units, so the cut never splits a character.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  if (static_cast<std::size_t>(u.countChar32()) <= count) return text;
  const int32_t end = u.moveIndex32(0, static_cast<int32_t>(count));
  std::string out;
  u.tempSubString(0, end).toUTF8String(out);
  return out;
}

bool has_letter_or_digit(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  // Moves by code points, so a character outside the basic plane is tested whole and not as two
  // surrogates.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (u_isUAlphabetic(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) return true;
  }
  return false;
}

// The subject without its leading "[...]" tags.
std::string_view untagged_subject(std::string_view subject) {
  // Each round drops one tag: "[Shop] [Info] AW: Bestellung" ends as "AW: Bestellung". A bracket
  // that is never closed stays, which also ends the loop.
  while (true) {
    subject = tax::trim_white_space(subject);
    if (!subject.starts_with('[')) return subject;
    const auto close = subject.find(']');
    if (close == std::string_view::npos) return subject;
    subject.remove_prefix(close + 1);
  }
}

// A reply is never taken as a receipt; a forward keeps its quoted text and may carry In-Reply-To.
enum class SubjectKind { plain, reply, forward };

// Only the first prefix decides, so "WG: AW: Rechnung" is a forward. The word before the colon
// must equal a list entry, so "Rechnung: Mai" stays plain.
SubjectKind subject_kind(std::string_view subject) {
  const std::string_view rest = untagged_subject(subject);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return SubjectKind::plain;
  std::string_view prefix = rest.substr(0, colon);
  // Cuts a counter off the prefix, so "Re[2]: Rechnung" is still recognised as a reply.
  if (const auto bracket = prefix.find('['); bracket != std::string_view::npos) prefix = prefix.substr(0, bracket);
  const std::string word = i18n_lower(tax::trim_white_space(prefix));
  for (const std::string_view reply : {"re", "aw", "antw", "antwort", "sv", "vs", "réf", "odp"})
    if (word == reply) return SubjectKind::reply;
  for (const std::string_view forward : {"fwd", "fw", "wg", "wtr", "tr", "rv", "doorst"})
    if (word == forward) return SubjectKind::forward;
  return SubjectKind::plain;
}

// The text of a mail without the quoted mail it answers.
std::string unquoted_text(std::string_view body) {
  std::string kept;
  bool first = true;
  for (const std::string_view line : split_lines(body)) {
    const std::string test = i18n_lower(tax::trim_white_space(line));
    if (test.size() > 2) {
      // An introducing line such as "Am 1. Mai schrieb Anna:" ends the text, and everything below
      // it is dropped. The tests run on the lower-cased line, while the line kept is the original.
      const bool german = test.starts_with("am ") && test.find("schrieb") != std::string::npos && test.ends_with(":");
      const bool english = test.starts_with("on ") && test.find("wrote") != std::string::npos && test.ends_with(":");
      if (german || english || test.starts_with("-----original message") ||
          test.starts_with("-----ursprüngliche nachricht"))
        break;
    }
    // A quoted line is left out on its own, and reading goes on, so an answer written between
    // quotes is kept.
    if (test.starts_with(">")) continue;
    // `first` is used instead of kept.empty() so that an empty opening line still gets its
    // newline.
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return kept;
}

// Searches within words too, so "rechnungsnummer" counts. The text must already be lower-cased.
bool contains_keyword(std::string_view text) {
  for (const std::string_view word : {"rechnung", "invoice", "receipt", "quittung", "gutschrift"})
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

// The mere presence of either List header is enough. For such mails classify_mail_message demands
// a total with its amount, not just any amount.
bool is_list_mail(const intake::MailFacts& mail) {
  if (mail.header("List-Unsubscribe") || mail.header("List-Id")) return true;
  const auto precedence = mail.header("Precedence");
  if (!precedence) return false;
  const std::string value = ascii_lower(tax::trim_white_space(*precedence));
  return value == "bulk" || value == "list" || value == "junk";
}

}  // namespace

// Documents before `first` are neither examined nor removed. The XML has to parse as an e-invoice;
// with any other XML the PDFs stay. Once one parses, every PDF in the range goes.
void keep_e_invoice_over_pdf(std::vector<MailDocument>& documents, std::size_t first) {
  // The min keeps the iterator within the vector when `first` lies beyond its end.
  const auto begin = documents.begin() + static_cast<std::ptrdiff_t>(std::min(first, documents.size()));
  const bool e_invoice = std::any_of(begin, documents.end(), [](const MailDocument& d) {
    return d.mediaType == "application/xml" && invoice_import::parse_e_invoice(d.bytes, "xrechnung").has_value();
  });
  if (e_invoice)
    documents.erase(std::remove_if(begin, documents.end(),
                                   [](const MailDocument& d) { return d.mediaType == "application/pdf"; }),
                    documents.end());
}

// A known declared type wins over the name, so "scan" declared as image/jpeg is accepted. Any
// other type, such as application/octet-stream, leaves the decision to the ending, and without a
// known ending the part is refused.
std::optional<std::pair<std::string, std::string>> media_type_of_attachment(std::optional<std::string_view> file_name,
                                                                            std::string_view declared_type) {
  const std::string declared = ascii_lower(declared_type);
  std::string media;
  if (declared == "text/xml" || declared == "application/xml") {
    media = "application/xml";
  } else if (declared == "image/png" || declared == "image/webp" || declared == "application/pdf") {
    media = declared;
  } else if (declared == "image/jpg" || declared == "image/jpeg") {
    media = "image/jpeg";
  } else {
    const std::string name = ascii_lower(file_name.value_or(""));
    const std::pair<std::string_view, std::string_view> endings[] = {
        {".pdf", "application/pdf"}, {".xml", "application/xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},     {".webp", "image/webp"}};
    for (const auto& [ending, type] : endings)
      if (name.ends_with(ending)) media = type;
    if (media.empty()) return std::nullopt;
  }
  return std::pair{mail_attachment_file_name(file_name.value_or(""), media), media};
}

// Builds a name of at most 180 characters with an extension that fits the type. A fitting
// extension keeps its spelling ("foto.JPEG"), a missing one is added ("scan" becomes "scan.jpg"),
// and a name without letters or digits gives way to the fallback.
std::string mail_attachment_file_name(std::string_view name, std::string_view media_type) {
  const TypeRule rule = rule_of(media_type);
  // For an attached mail the name is its subject, where a slash is ordinary text: cutting
  // "Rechnung 5/2026" there would leave only "2026".
  if (media_type != "message/rfc822") {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
  }
  const std::string text = nfc(tax::trim_white_space(name));
  std::string stem = text;
  std::string extension(rule.extensions[0]);
  // What follows the last dot is removed only if it fits the type, so "Rechnung 2026.17" as a PDF
  // becomes "Rechnung 2026.17.pdf" and loses nothing.
  if (const auto dot = text.rfind('.'); dot != std::string::npos) {
    const std::string ending = text.substr(dot + 1);
    for (const std::string_view allowed : rule.extensions) {
      if (!allowed.empty() && ascii_lower(ending) == allowed) {
        stem = text.substr(0, dot);
        extension = ending;
      }
    }
  }
  stem = trim_stem(stem);
  // Leaves space for the dot and the extension: 179 - 3 = 176 characters for "pdf", 175 for
  // "jpeg". Allowed extensions are short, so the subtraction cannot wrap.
  const std::size_t room = 179 - icu::UnicodeString::fromUTF8(extension).countChar32();
  // Trimmed again because the cut can leave a space, dot or hyphen at the end.
  stem = trim_stem(first_characters(stem, room));
  if (!has_letter_or_digit(stem)) return std::string(rule.fallback) + "." + std::string(rule.extensions[0]);
  return stem + "." + extension;
}

// A picture of exactly 102,400 bytes still counts as small. A given disposition decides alone, so
// "attachment" beats a content id; the id matters only when there is no disposition.
bool is_inline_image(std::string_view media_type, std::optional<std::string_view> disposition, bool has_content_id,
                     std::uint64_t size) {
  if (media_type.size() <= 5 || !media_type.starts_with("image/") || size > 102'400) return false;
  if (disposition) return ascii_lower(tax::trim_white_space(*disposition)) == "inline";
  return has_content_id;
}

// One own address among the recipients makes this false, so mail between own accounts is read. An
// empty list needs its own check, because none_of would be true for it.
bool sent_from_own_to_others(std::optional<std::string_view> sender, const std::vector<std::string>& recipients,
                             const std::vector<std::string>& own_addresses) {
  if (!sender || !is_own(*sender, own_addresses) || recipients.empty()) return false;
  return std::none_of(recipients.begin(), recipients.end(),
                      [&](const std::string& r) { return is_own(r, own_addresses); });
}

bool is_own_outgoing_mail(const intake::MailFacts& mail, const std::vector<std::string>& own_addresses) {
  return sent_from_own_to_others(mail.fromAddress, mail.recipients, own_addresses);
}

bool is_own_address(std::string_view address, const std::vector<std::string>& own_addresses) {
  return is_own(address, own_addresses);
}

bool mentions_total_amount(std::string_view lower_text) {
  const auto lines = split_lines(lower_text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!total_label_pattern().matches(lines[i])) continue;
    // Looks at the label's line and the two after it, since totals often stand in a line of their
    // own: "gesamtbetrag:", an empty line, then "19,99 €" is found. The min stops at the last
    // line.
    for (std::size_t j = i; j < std::min(lines.size(), i + 3); ++j)
      if (amount_pattern().matches(lines[j])) return true;
  }
  return false;
}

std::optional<MailDocument> classify_mail_message(const intake::MailFacts& mail, std::string_view raw) {
  const std::string subject(tax::trim_white_space(mail.subject.value_or("")));
  const SubjectKind kind = subject_kind(subject);
  if (kind == SubjectKind::reply) return std::nullopt;
  // A forward may have been written as an answer, so In-Reply-To rules out only mails that are not
  // forwards.
  if (kind != SubjectKind::forward && mail.header("In-Reply-To")) return std::nullopt;
  if (!mail.textBody) return std::nullopt;
  // In a forward the receipt is the quoted part itself, so removing quotes would remove what is
  // being looked for.
  const std::string text = i18n_lower(kind == SubjectKind::forward ? *mail.textBody : unquoted_text(*mail.textBody));
  const std::string_view trimmed = tax::trim_white_space(text);
  // Counts characters, not bytes, after quotes and outer white space are gone: 59 are too few, 60
  // are enough.
  if (icu::UnicodeString::fromUTF8(std::string(trimmed)).countChar32() < 60) return std::nullopt;
  const std::string lower_subject = i18n_lower(subject);
  const bool in_subject = contains_keyword(lower_subject);
  const bool in_text = contains_keyword(trimmed);
  bool accept = false;
  // The weaker the hint, the more is asked: a keyword in the subject needs only some amount, a
  // keyword in the text alone needs a total label with an amount nearby, and a list mail needs
  // that total wherever its keyword stands.
  if (is_list_mail(mail)) {
    accept = (in_subject || in_text) && mentions_total_amount(trimmed);
  } else if (in_subject) {
    accept = amount_pattern().matches(trimmed) || (in_text && mentions_total_amount(trimmed));
  } else if (in_text) {
    accept = mentions_total_amount(trimmed);
  }
  if (!accept) return std::nullopt;
  return MailDocument{.fileName = mail_attachment_file_name(subject, "message/rfc822"),
                      .mediaType = "message/rfc822", .bytes = std::string(raw), .sourceId = std::nullopt};
}

// Returns the mail's own documents first, then those from attached mails. `skipped` is added to
// and never reset, so one counter can run across nested and successive calls.
std::vector<MailDocument> collect_mail_documents(const intake::MailFacts& mail, std::string_view raw,
                                                 const std::vector<std::string>& own_addresses,
                                                 bool message_text_allowed, std::uint64_t& skipped) {
  if (is_own_outgoing_mail(mail, own_addresses)) return {};
  std::vector<MailDocument> direct;
  std::vector<MailDocument> nested;
  // Records that the mail had a receipt attached, even one refused below for its size, so that its
  // covering text is not filed in its place.
  bool found = false;
  for (const auto& part : mail.parts) {
    if (part.message) {
      auto documents = documents_of_attached_message(part.bytes, own_addresses, skipped);
      if (!documents.empty()) found = true;
      std::move(documents.begin(), documents.end(), std::back_inserter(nested));
      continue;
    }
    const auto accepted = media_type_of_attachment(part.fileName, part.contentType);
    if (!accepted) {
      // A refused type is counted but does not set `found`, so the text of a mail with only a
      // .docx can still be judged.
      ++skipped;
      continue;
    }
    // Embedded logos are neither counted nor treated as found, so a confirmation with pictures can
    // still be taken by its text.
    if (is_inline_image(accepted->second, part.disposition, part.hasContentId, part.bytes.size())) continue;
    found = true;
    if (part.bytes.empty() || part.bytes.size() > kMaxMailDocumentBytes) {
      ++skipped;
      continue;
    }
    direct.push_back({.fileName = accepted->first, .mediaType = accepted->second, .bytes = part.bytes,
                      .sourceId = std::nullopt});
  }
  // Runs before the nested documents are added, so an e-invoice of this mail cannot remove the PDF
  // of an attached one. Attached mails went through the same step in their own call.
  keep_e_invoice_over_pdf(direct, 0);
  if (raw.size() <= kMaxMailDocumentBytes && message_text_allowed && !found) {
    if (auto itself = classify_mail_message(mail, raw)) direct.push_back(std::move(*itself));
  }
  std::move(nested.begin(), nested.end(), std::back_inserter(direct));
  return direct;
}

// Goes back into collect_mail_documents for the inner mail, always allowing its text to count, so
// a forwarded confirmation without attachments can become a document.
std::vector<MailDocument> documents_of_attached_message(std::string_view source,
                                                       const std::vector<std::string>& own_addresses,
                                                       std::uint64_t& skipped) {
  const auto inner = intake::parse_mail_message(source);
  if (!inner) {
    ++skipped;
    return {};
  }
  if (mail_message::references_own_message(inner->header("Message-ID"), inner->fromAddress, own_addresses)) return {};
  return collect_mail_documents(*inner, source, own_addresses, true, skipped);
}

}  // namespace moraven::mail_import
