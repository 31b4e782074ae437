/*
 * Scans the raw bytes of a mail for embedded messages and, if there are not too many, has GMime
 * parse it into MailFacts. The scan works on lines and blank lines instead of the MIME structure,
 * and it refuses a mail when in doubt. One counter runs through the nested levels, including those
 * decoded from base64. Parsing begins with this scan, so GMime gets only mails that passed it.
 * After that the text body is found first and the other parts are collected second, because the
 * second walk has to know what to leave out.
 */
#include "intake/mail_file.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"

namespace moraven::intake {

namespace {

bool is_scan_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// Unlike is_scan_space this leaves out the line feed, so a header name cannot match across two
// lines of a folded header.
bool is_name_gap(char c) { return c == '\t' || c == '\f' || c == '\r' || c == ' '; }
// Changes ASCII capitals only, so the bytes of UTF-8 characters stay as they are whatever the
// locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The value split at every character that is not an ASCII letter or digit.
std::set<std::string> tokens_of(std::string_view value) {
  // Expects small letters, as a capital would split a token. "message/rfc822; x=1" gives
  // "message", "rfc822", "x" and "1".
  std::set<std::string> tokens;
  std::string token;
  for (char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      token += c;
    } else if (!token.empty()) {
      tokens.insert(std::move(token));
      // A moved-from string has no guaranteed content, so it is cleared before the next token.
      token.clear();
    }
  }
  if (!token.empty()) tokens.insert(std::move(token));
  return tokens;
}

// MIME base64: anything outside the alphabet is skipped, "=" ends the data.
std::string decode_mime_base64(std::string_view text) {
  // Each digit adds 6 bits, and a byte is taken once 8 are there. Four digits leave 6, 4, 2 and 0
  // bits over and so give three bytes. Older bits stay in the variable, but the mask keeps them
  // out of the result.
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int digit = app::base64_digit(c);
    if (digit < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// What one level of the scan collects, by block (block k+1 starts after the
// k-th blank line).
struct LevelScan {
  bool digest = false;
  // Block 0 starts at offset 0, so entry k is where block k begins and entry k+1 is where the text
  // after its blank line begins.
  std::vector<std::size_t> blockStarts{0};
  // One block may be in several of these sets; the refusals depend on which sets share a block.
  std::set<std::size_t> nested, quotedPrintable, base64, whiteSpace;
};

void note_nested_part_header(std::string_view line, std::size_t block, LevelScan& scan,
                             std::uint64_t& nested) {
  if (auto type = find_mail_header(line, "content-type")) {
    const auto tokens = tokens_of(lower_text(*type));
    if (tokens.contains("multipart") && tokens.contains("digest")) {
      // The parts of a digest are messages even without a Content-Type of their own, so the digest
      // itself is counted here and its flag makes the later check stricter.
      ++nested;
      scan.digest = true;
      // The words count wherever they stand in the value, even in a parameter such as a file name.
      // This can refuse a harmless mail but does not overlook an oddly written type.
      scan.nested.insert(block);
    } else if (tokens.contains("message") && (tokens.contains("rfc822") || tokens.contains("global"))) {
      ++nested;
      scan.nested.insert(block);
    }
  }
  if (auto encoding = find_mail_header(line, "content-transfer-encoding")) {
    const std::string value = lower_text(*encoding);
    // An encoded word ("=?") is not decoded here, so the encoding it names is unknown and is
    // treated like quoted-printable.
    if (value.find("quoted-printable") != std::string::npos || value.find("=?") != std::string::npos) {
      scan.quotedPrintable.insert(block);
    } else if (value.find("base64") != std::string::npos) {
      scan.base64.insert(block);
    }
  }
}

bool share_a_block(const std::set<std::size_t>& a, const std::set<std::size_t>& b) {
  return std::any_of(a.begin(), a.end(), [&](std::size_t k) { return b.contains(k); });
}

std::unexpected<std::string> refused() { return fail(i18n::translate("core-mail.nestedMessages")); }

// GMime objects are reference counted; this gives up the one reference the pointer holds.
// unique_ptr does not call it for null.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Keeps a missing text (null) apart from an empty one, and copies it so that it outlives the GMime
// object.
std::optional<std::string> text_or_none(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The first mailbox of the list, looking into groups in their order.
InternetAddressMailbox* first_mailbox(InternetAddressList* list) {
  // The mailbox returned still belongs to the list and may be used only while the message lives. A
  // group without a mailbox is passed over and the search goes on behind it.
  if (list == nullptr) return nullptr;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) return INTERNET_ADDRESS_MAILBOX(address);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      if (auto* member = first_mailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address))))
        return member;
    }
  }
  return nullptr;
}

void find_text_body(GMimeObject*, GMimeObject* part, gpointer data) {
  auto* found = static_cast<GMimeObject**>(data);
  // The walk cannot be stopped early, so once a body is found the remaining calls return at once
  // and the first one stays.
  if (*found != nullptr || !GMIME_IS_TEXT_PART(part)) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (type == nullptr || !g_mime_content_type_is_type(type, "text", "plain")) return;
  // An attached .txt file is also text/plain but must not be taken for the body.
  if (g_mime_part_is_attachment(GMIME_PART(part))) return;
  *found = part;
}

}  // namespace

std::optional<std::string_view> find_mail_header(std::string_view line, std::string_view name) {
  // An empty name would match at every position.
  if (name.empty()) return std::nullopt;
  // Tries each position as the start, so a name behind a prefix is found too: for "content-type",
  // "X-Content - Type : a" gives " a". The result points into the line and is valid only as long
  // as its bytes.
  for (std::size_t start = 0; start < line.size(); ++start) {
    std::size_t i = start;
    std::size_t matched = 0;
    bool ran_out = false;
    while (matched < name.size()) {
      // Gaps are skipped only between letters of the name; a blank in front of it is passed by the
      // outer loop.
      if (matched > 0)
        while (i < line.size() && is_name_gap(line[i])) ++i;
      if (i >= line.size()) {
        ran_out = true;
        break;
      }
      if (ascii_lower(line[i]) != ascii_lower(name[matched])) break;
      ++i;
      ++matched;
    }
    if (ran_out || matched < name.size()) continue;
    while (i < line.size() && is_name_gap(line[i])) ++i;
    if (i < line.size() && line[i] == ':') return line.substr(i + 1);
  }
  return std::nullopt;
}

Status check_nested_messages(std::string_view bytes, std::uint64_t& nested) {
  // The counter is not reset, so the caller decides where counting starts and nested levels add to
  // the same total.
  LevelScan scan;
  std::size_t block = 0;
  std::size_t logical_start = 0;
  std::size_t logical_end = 0;
  bool open = false;
  // Hands on a header line together with its folded continuation lines, as a type may stand on a
  // later line. Clearing the flag keeps it from being counted twice.
  const auto hand_over = [&] {
    if (open)
      note_nested_part_header(bytes.substr(logical_start, logical_end - logical_start), block, scan, nested);
    open = false;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    // The last line may lack a line feed. A line holds at least one byte, so front() below is
    // valid.
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    const std::string_view line = bytes.substr(at, end - at);
    const bool all_space = std::all_of(line.begin(), line.end(), is_scan_space);
    const bool indented = line.front() == '\t' || line.front() == ' ';
    if (all_space && !indented) {
      // Has to come before the block number goes up, or the last header line would be noted under
      // the next block.
      hand_over();
      scan.blockStarts.push_back(end);
      ++block;
    } else if (indented) {
      // A line of blanks that starts with a space or tab does not end the header here. It is
      // noted, because such a line in the header of an embedded message gets the mail refused.
      if (all_space) scan.whiteSpace.insert(block);
      // Right after a blank line there is nothing to continue, so the indented line starts a
      // logical line of its own.
      if (!open) logical_start = at;
      open = true;
      logical_end = end;
    } else {
      hand_over();
      logical_start = at;
      logical_end = end;
      open = true;
    }
    at = end;
  }
  // The last header line has no line after it that would hand it over.
  hand_over();

  // Checked before base64 bodies are decoded. A level goes deeper only after adding at least one
  // to the counter, so this limit also ends the recursion.
  if (nested > kMaxNestedMessages) return refused();
  // In a digest a part can be a message without saying so, hence an encoding in any block is
  // enough and no shared block is asked for.
  if (scan.digest && (!scan.quotedPrintable.empty() || !scan.base64.empty())) return refused();
  if (share_a_block(scan.nested, scan.quotedPrintable)) return refused();
  if (share_a_block(scan.nested, scan.whiteSpace)) return refused();
  for (std::size_t k : scan.nested) {
    if (!scan.base64.contains(k)) continue;
    std::string_view body;
    // Without a blank line after the header there is no body, and the empty text passes.
    if (k + 1 < scan.blockStarts.size()) {
      body = bytes.substr(scan.blockStarts[k + 1]);
      // Base64 has no hyphen, so the first "--" marks the next boundary. If there is none, the
      // rest of the mail is taken.
      body = body.substr(0, body.find("--"));
    }
    TRY(check_nested_messages(decode_mime_base64(body), nested));
  }
  return {};
}

Status check_nested_messages(std::string_view bytes) {
  std::uint64_t nested = 0;
  return check_nested_messages(bytes, nested);
}

namespace {

std::string stream_bytes(GMimeStream* stream) {
  // The array belongs to the stream, so its bytes are copied before the stream is released.
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return array ? std::string(reinterpret_cast<const char*>(array->data), array->len) : std::string();
}

std::string decoded_content(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
  // Writing the content wrapper undoes the transfer encoding, so the result is the file's own
  // bytes.
  g_mime_data_wrapper_write_to_stream(content, out.get());
  return stream_bytes(out.get());
}

std::string object_source(GMimeObject* object) {
  GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
  // Writes the message with its headers, so an attached mail can be kept as a mail file.
  g_mime_object_write_to_stream(object, nullptr, out.get());
  return stream_bytes(out.get());
}

void collect_addresses(InternetAddressList* list, std::vector<std::string>& out) {
  if (list == nullptr) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))) out.emplace_back(addr);
    } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
      // The members of a group are added one by one; the group's name is dropped.
      collect_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    }
  }
}

struct PartWalk {
  // Stays null when the mail has no plain text body; then no part is held back on its account.
  // Both pointers are borrowed.
  GMimeObject* body = nullptr;
  std::vector<MailPart>* parts = nullptr;
};

// Every leaf of the tree that is not the text body is a part: attached
// mails whole, other parts decoded.
void collect_part(GMimeObject*, GMimeObject* object, gpointer data) {
  auto* walk = static_cast<PartWalk*>(data);
  // Containers hold no content of their own, and the walk visits their children anyway.
  if (object == walk->body || GMIME_IS_MULTIPART(object)) return;
  MailPart part;
  if (const char* disposition = g_mime_object_get_disposition(object)) part.disposition = disposition;
  if (GMimeContentType* type = g_mime_object_get_content_type(object)) {
    const char* media = g_mime_content_type_get_media_type(type);
    const char* sub = g_mime_content_type_get_media_subtype(type);
    part.contentType = lower_text(std::string(media ? media : "") + "/" + (sub ? sub : ""));
  }
  part.hasContentId = g_mime_object_get_content_id(object) != nullptr;
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    // A message part without a readable message adds no entry.
    if (inner == nullptr) return;
    part.message = true;
    part.bytes = object_source(GMIME_OBJECT(inner));
  } else if (GMIME_IS_PART(object)) {
    if (const char* name = g_mime_part_get_filename(GMIME_PART(object))) part.fileName = name;
    // Other texts of the mail (its HTML form) are no files.
    if (part.contentType.starts_with("text/") && !part.fileName && !g_mime_part_is_attachment(GMIME_PART(object)))
      return;
    part.bytes = decoded_content(GMIME_PART(object));
  } else {
    return;
  }
  walk->parts->push_back(std::move(part));
}

}  // namespace

std::optional<std::string> MailFacts::header(std::string_view name) const {
  const std::string wanted = lower_text(name);
  // Searches from the end, so the last of several equal names wins: with "X: 1" and then "X: 2"
  // the result is "2".
  for (auto it = headers.rbegin(); it != headers.rend(); ++it)
    if (lower_text(it->first) == wanted) return it->second;
  return std::nullopt;
}

std::optional<MailFacts> parse_mail_message(std::string_view bytes) {
  if (!check_nested_messages(bytes)) return std::nullopt;
  static std::once_flag gmime;
  // GMime has to be initialised before its first use, and call_once does that a single time even
  // when several threads parse mails.
  std::call_once(gmime, [] { g_mime_init(); });
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return std::nullopt;
  MailFacts facts;
  // The name and address belong to the message, so they are copied into the facts before it is
  // released.
  if (InternetAddressMailbox* from = first_mailbox(g_mime_message_get_from(message.get()))) {
    facts.fromName = text_or_none(internet_address_get_name(INTERNET_ADDRESS(from)));
    facts.fromAddress = text_or_none(internet_address_mailbox_get_addr(from));
  }
  // Recipients from "To" come before those from "Cc", and an address named in both appears twice.
  collect_addresses(g_mime_message_get_to(message.get()), facts.recipients);
  collect_addresses(g_mime_message_get_cc(message.get()), facts.recipients);
  facts.subject = text_or_none(g_mime_message_get_subject(message.get()));
  if (GDateTime* date = g_mime_message_get_date(message.get())) facts.date = g_date_time_to_unix(date);
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  const int header_count = headers ? g_mime_header_list_get_count(headers) : 0;
  for (int i = 0; i < header_count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(header);
    const char* value = g_mime_header_get_value(header);
    // A header without a value is kept as an empty text, so its presence can still be seen.
    if (name != nullptr) facts.headers.emplace_back(name, value ? value : "");
  }
  GMimeObject* body = nullptr;
  g_mime_message_foreach(message.get(), find_text_body, &body);
  if (body != nullptr) {
    // Returns a newly allocated text converted to UTF-8, which has to be freed once it is copied.
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
    facts.textBody = text_or_none(text);
    g_free(text);
  }
  // Built only after the first walk, since it passes on the body found there.
  PartWalk walk{.body = body, .parts = &facts.parts};
  g_mime_message_foreach(message.get(), collect_part, &walk);
  return facts;
}

std::optional<std::string> mail_body_text(std::string_view bytes) {
  auto facts = parse_mail_message(bytes);
  // A refused mail, an unreadable one and one without a text body look the same to the caller.
  if (!facts || !facts->textBody) return std::nullopt;
  std::string text = master_data::trim_text(*facts->textBody);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace moraven::intake
