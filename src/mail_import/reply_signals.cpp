/*
 * Turns the raw bytes of one incoming mail into at most one signal. bounced_message_ids parses the
 * mail with GMime, and scan_part gathers into one ReportScan the first report of a failed delivery
 * and the first own token found in a returned message or its headers. Both together make a Bounce;
 * if either is missing, the headers go to classify_reply, which drops automatic mails and ignored
 * senders, then tries a quote decision and last a reply. Absent or unreadable pieces travel as
 * empty optionals, not as errors.
 */
#include "mail_import/reply_signals.hpp"

#include <gmime/gmime.h>

#include <algorithm>

#include "mail_message/mailbox.hpp"
#include "mail_message/mime_message.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::mail_import {

namespace {

// Touches A to Z only, whatever the locale, so the bytes of a UTF-8 character such as "Ü" pass
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// A std::string must not be built from a null pointer, hence the test.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// An absent header and one that cannot be parsed both give none, so callers have a single test for
// a usable date.
std::optional<std::string> date_text(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  const auto date = mail_signals::parse_mail_date(*header);
  if (!date) return std::nullopt;
  return mail_signals::utc_seconds_text(*date);
}

// --- Delivery reports.

struct Field {
  std::string name;  // lower case
  std::string value;
};

// The groups of a delivery-status text, each its fields in order.
std::vector<std::vector<Field>> status_groups(std::string text) {
  // CRLF becomes LF first, so that a blank line is "\n\n" in either style and one search finds the
  // group ends.
  std::string unix;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) unix += text[i];
  std::vector<std::vector<Field>> groups;
  std::size_t at = 0;
  // With `<=`, an empty text or one ending in a blank line yields a last group without fields,
  // which does no harm: read_report finds no action in it.
  while (at <= unix.size()) {
    std::size_t end = unix.find("\n\n", at);
    if (end == std::string::npos) end = unix.size();
    std::vector<Field> fields;
    std::string_view group(unix.data() + at, end - at);
    while (!group.empty()) {
      const std::size_t line_end = group.find('\n');
      std::string_view line = group.substr(0, line_end);
      group = line_end == std::string_view::npos ? std::string_view() : group.substr(line_end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // A line that starts with a space or tab continues the field before it and is joined to it
      // by one space; before the first field it is dropped.
      if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!fields.empty()) fields.back().value += " " + std::string(tax::trim_white_space(line));
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      fields.push_back({lower(tax::trim_white_space(line.substr(0, colon))),
                        std::string(tax::trim_white_space(line.substr(colon + 1)))});
    }
    groups.push_back(std::move(fields));
    at = end + 2;
  }
  return groups;
}

// Expects `name` in lower case, as status_groups stores names. The pointer refers into `fields`
// and is valid only as long as that vector is unchanged.
const Field* first_field(const std::vector<Field>& fields, std::string_view name) {
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
  return found == fields.end() ? nullptr : &*found;
}

// Drops the type before an address or a diagnostic: "smtp; 550 Unknown" gives " 550 Unknown", the
// space still in front. A value without a semicolon comes back whole.
std::string after_semicolon(const std::string& value) {
  const std::size_t at = value.find(';');
  return at == std::string::npos ? value : value.substr(at + 1);
}

struct Report {
  std::string detail;
  std::vector<std::string> recipients;
};

// None unless at least one group has an action starting with "failed", in any case; the prefix
// test also accepts a remark after the word. Groups for delayed or delivered recipients add
// nothing.
std::optional<Report> read_report(const std::string& text) {
  std::optional<Report> report;
  for (const auto& group : status_groups(text)) {
    const Field* action = first_field(group, "action");
    if (!action) continue;
    const std::string verdict = lower(action->value);
    if (verdict.size() < 6 || !verdict.starts_with("failed")) continue;
    // The first failed group alone sets the detail; later ones only add their recipients.
    if (!report) {
      report.emplace();
      const Field* diagnostic = first_field(group, "diagnostic-code");
      const std::string code =
          diagnostic ? std::string(tax::trim_white_space(after_semicolon(diagnostic->value))) : std::string();
      const Field* status = first_field(group, "status");
      // The diagnostic text is preferred, then the status code, then an empty detail: a failure
      // without an explanation is still a report.
      report->detail = !code.empty() ? code : status ? status->value : std::string();
      report->detail = std::string(tax::leading_characters(report->detail, 200));
    }
    if (const Field* recipient = first_field(group, "final-recipient"))
      report->recipients.push_back(mail_message::angle_bracket_content(after_semicolon(recipient->value)));
  }
  return report;
}

// Writing through the data wrapper undoes the transfer encoding, so a base64 part comes out as
// plain text.
std::string content_of(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  // The byte array belongs to the stream, so it is copied before the stream is released.
  std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(out);
  return text;
}

// The caller owns the returned message and must unref it; it is null when parsing fails. The
// parser holds its own reference to the stream, so both are released here.
GMimeMessage* parse_message(std::string_view bytes) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  return message;
}

std::optional<std::string> own_token_of(GMimeMessage* message) {
  if (!message) return std::nullopt;
  const char* id = g_mime_object_get_header(GMIME_OBJECT(message), "Message-ID");
  return id ? mail_message::own_message_id_token(id) : std::nullopt;
}

struct ReportScan {
  std::optional<std::string> token;
  std::optional<Report> report;
};

// Called once per part with the shared ReportScan. It judges by subtype alone and fills each slot
// once: a part that yields no token or no failed report leaves its slot empty for a later part to
// fill.
void scan_part(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  auto* scan = static_cast<ReportScan*>(data);
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const std::string subtype = lower(text_or_empty(type ? g_mime_content_type_get_media_subtype(type) : nullptr));
  if ((subtype == "rfc822" || subtype == "global") && !scan->token) {
    // GMime may hold the returned mail as a parsed message or as a plain part; the plain one has
    // to be decoded and parsed here. Only the message made here is unreffed, the other stays with
    // its part.
    if (GMIME_IS_MESSAGE_PART(part)) {
      scan->token = own_token_of(g_mime_message_part_get_message(GMIME_MESSAGE_PART(part)));
    } else if (GMIME_IS_PART(part)) {
      GMimeMessage* embedded = parse_message(content_of(GMIME_PART(part)));
      scan->token = own_token_of(embedded);
      if (embedded) g_object_unref(embedded);
    }
  } else if ((subtype == "rfc822-headers" || subtype == "global-headers") && !scan->token && GMIME_IS_PART(part)) {
    // The added line ends close the header block, even if the part stops right after its last
    // header.
    GMimeMessage* headers = parse_message(content_of(GMIME_PART(part)) + "\r\n\r\n");
    scan->token = own_token_of(headers);
    if (headers) g_object_unref(headers);
  } else if ((subtype == "delivery-status" || subtype == "global-delivery-status") && !scan->report &&
             GMIME_IS_PART(part)) {
    scan->report = read_report(content_of(GMIME_PART(part)));
  }
}

}  // namespace

std::vector<std::string> subject_words(std::string_view subject) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    const std::string l = lower(word);
    // Prefixes are skipped as long as no word has been kept, so "AW: Re: Angebot" loses both,
    // while "Re:Angebot" is one word and stays.
    if (!(words.empty() && (l == "re:" || l == "aw:"))) words.push_back(word);
    word.clear();
  };
  while (!subject.empty()) {
    const std::size_t space = tax::white_space_length(subject);
    if (space > 0) {
      flush();
      subject.remove_prefix(space);
    } else {
      word += subject.front();
      subject.remove_prefix(1);
    }
  }
  flush();
  return words;
}

std::optional<mail_signals::MailSignal> classify_reply(const HeaderReader& headers,
                                                       const std::vector<std::string>& ignored_senders) {
  // "Auto-Submitted: no" marks a mail written by a person, so it alone passes; every other value
  // ends the search.
  if (const auto automatic = headers("Auto-Submitted"); automatic && lower(*automatic) != "no") return std::nullopt;
  for (std::string_view name : {"X-Autoreply", "X-Autorespond", "X-Autogenerated"})
    if (headers(name)) return std::nullopt;
  if (const auto precedence = headers("Precedence")) {
    const std::string p = lower(*precedence);
    if (p == "auto_reply" || p == "bulk" || p == "junk") return std::nullopt;
  }
  const auto from_header = headers("From");
  const std::optional<std::string> from =
      from_header ? std::optional(mail_message::angle_bracket_content(*from_header)) : std::nullopt;
  // A mail without a sender cannot match the list and goes on; it may still be a reply, but not a
  // decision.
  if (from && std::find(ignored_senders.begin(), ignored_senders.end(), *from) != ignored_senders.end())
    return std::nullopt;
  const auto date = date_text(headers("Date"));

  if (const auto subject = headers("Subject")) {
    const auto words = subject_words(*subject);
    // "Angebot AN-17 angenommen" gives number "AN-17" and decision "accepted". The number keeps
    // its case, since only the outer words are lowered. If anything does not fit, the mail is
    // still tried as a reply.
    if (words.size() == 3) {
      const std::string first = lower(words[0]), third = lower(words[2]);
      std::string decision;
      if (third == "angenommen" || third == "accepted") decision = "accepted";
      if (third == "abgelehnt" || third == "declined") decision = "rejected";
      if ((first == "angebot" || first == "quote") && !decision.empty() && from && date)
        return mail_signals::QuoteDecision{.number = words[1], .from = *from, .at = *date, .decision = decision};
    }
  }

  // A message named in both headers is kept once, at its first place, so In-Reply-To comes before
  // References.
  std::vector<std::string> tokens;
  for (std::string_view name : {"In-Reply-To", "References"}) {
    if (const auto value = headers(name))
      for (auto& token : mail_signals::own_message_tokens(*value))
        if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) tokens.push_back(std::move(token));
  }
  if (!tokens.empty() && date) return mail_signals::Reply{.tokens = std::move(tokens), .at = *date};
  return std::nullopt;
}

std::optional<mail_signals::MailSignal> bounced_message_ids(std::string_view mail,
                                                            const std::vector<std::string>& ignored_senders) {
  mail_message::ensure_gmime();
  GMimeMessage* message = parse_message(mail);
  if (!message) return std::nullopt;
  ReportScan scan;
  if (GMimeObject* top = g_mime_message_get_mime_part(message)) {
    // The foreach visits the children of a multipart but not the top part, which is therefore
    // scanned first; this also covers a mail that is a single part.
    scan_part(nullptr, top, &scan);
    if (GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), scan_part, &scan);
  }
  std::optional<mail_signals::MailSignal> signal;
  // A report without an own token concerns some other mail, and a token without a failure is no
  // bounce. The ignored senders play no role for a bounce.
  if (scan.report && scan.token) {
    signal = mail_signals::Bounce{.token = *scan.token, .reason = scan.report->detail,
                                  .recipients = scan.report->recipients};
  } else {
    // Reads from `message`, so it must not be called after the unref below. Values that are blank
    // after trimming count as absent.
    const HeaderReader headers = [&](std::string_view name) -> std::optional<std::string> {
      // The subject with its encoded words decoded; the others as they stand.
      const char* value = name == "Subject" ? g_mime_message_get_subject(message)
                                            : g_mime_object_get_header(GMIME_OBJECT(message), std::string(name).c_str());
      if (!value) return std::nullopt;
      std::string trimmed(tax::trim_white_space(value));
      if (trimmed.empty()) return std::nullopt;
      return trimmed;
    };
    signal = classify_reply(headers, ignored_senders);
  }
  g_object_unref(message);
  return signal;
}

}  // namespace moraven::mail_import
