/*
 * Sends one message of a dialog and judges the answer. The dialog's state goes into the envelope,
 * the bytes travel as base64, and the decoded answer is parsed before anything in the dialog
 * changes. Then the dialog id and message number are brought up to date, and only after that are
 * the return codes examined. Those set flags on the dialog and may turn the whole answer into one
 * translated error.
 */
#include "fints/dialog.hpp"

#include <algorithm>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"

namespace moraven::fints {

namespace {

namespace http = platform::http;

constexpr std::uint32_t kCredentialCodes[] = {3931, 3938, 9340, 9910, 9930, 9931, 9942};

bool refuses_credentials(std::uint32_t code) { return std::ranges::find(kCredentialCodes, code) != std::end(kCredentialCodes); }

// 3931 and 3938 lie below 9000 and are named here so that every code in kCredentialCodes also
// counts as an error. A code that sets the credentials flag thus yields an error text too.
bool is_error(std::uint32_t code) { return code >= 9000 || code == 3931 || code == 3938; }

std::string invalid() { return i18n::translate("core-receipts.fintsAnswerInvalid"); }

// Removes blanks and line ends, so a body wrapped into lines reaches the strict base64 decoder as
// one run.
std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

// Goes through all values before choosing a text, because a later value can still set a flag. A
// product code gives the product message, then 9380 the customer message, else the bank's own
// texts are joined; once credentials count as refused, the joined texts win over both hints.
std::optional<std::string> return_value_error(FintsDialog& dialog, bool initialisation,
                                              const std::vector<FintsReturnValue>& values) {
  // Looked up ahead of the loop: a product code anywhere in the answer must keep
  // initialisation_refused unset, even when it comes after other errors.
  const bool product_code = std::ranges::any_of(
      values, [](const FintsReturnValue& v) { return v.code == 9078 || v.code == 9079 || v.code == 9952; });
  std::vector<std::string> errors;
  bool customer_refused = false;
  for (const auto& value : values) {
    if (refuses_credentials(value.code)) dialog.credentials_refused = true;
    if (value.code == 9380) customer_refused = true;
    if (!is_error(value.code)) continue;
    if (initialisation && !product_code) dialog.initialisation_refused = true;
    // A code without text is shown as its number. Equal texts are listed once, so two errors that
    // both say "Abgelehnt" give one "Abgelehnt".
    auto text = value.text.empty() ? std::to_string(value.code) : value.text;
    if (std::ranges::find(errors, text) == errors.end()) errors.push_back(std::move(text));
  }
  if (errors.empty()) return std::nullopt;
  // The flag may stem from an earlier message of this dialog, since nothing here clears it.
  if (product_code && !dialog.credentials_refused) return i18n::translate("core-receipts.fintsProductUnknown");
  if (customer_refused && !dialog.credentials_refused) return i18n::translate("core-receipts.fintsCustomerRefused");
  std::string joined;
  for (const auto& text : errors) joined += (joined.empty() ? "" : " ") + text;
  return i18n::translate("core-receipts.fintsRefused", {{"message", joined}});
}

Result<std::vector<FintsSegment>> send_fints_message(FintsDialog& dialog,
                                                     const std::vector<FintsRequestSegment>& segments,
                                                     const std::optional<std::string>& tan) {
  const EnvelopeIdentity identity{dialog.access.bankCode,
                                  dialog.access.user,
                                  dialog.access.pin,
                                  dialog.access.systemId.value_or("0"),
                                  dialog.security_function,
                                  dialog.dialog_id,
                                  dialog.message_number};
  const auto message = build_fints_message(identity, segments, tan);
  const auto text = app::encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  if (!dialog.client) return fail(i18n::translate("core-receipts.fintsUnreachable"));
  auto request = http::Request(http::Method::post, dialog.access.url);
  request.header("Content-Type", "text/plain").body(text).limit(kMaxFintsAnswerBytes);
  auto answer = dialog.client->send(request);
  if (!answer) return fail(i18n::translate("core-receipts.fintsUnreachable"));
  if (answer->status < 200 || answer->status > 299)
    return fail(i18n::translate("core-receipts.fintsNoAnswer", {{"status", std::to_string(answer->status)}}));
  auto body = http::read_body_limited(std::move(*answer), kMaxFintsAnswerBytes);
  if (!body) return fail(invalid());
  const auto bytes = app::decode_base64_strict(without_white_space(*body));
  if (!bytes) return fail(invalid());
  auto parsed = TRY(parse_fints_answer(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  for (const auto& segment : parsed) {
    if (segment.name != "HNHBK") continue;
    // Element 2 of the header follows the length and the format version. If it is missing or
    // empty, the dialog keeps the id it had.
    if (auto id = segment_element(segment, 2, 0)) dialog.dialog_id = std::move(*id);
    break;
  }
  // Counted before the return codes are judged, so a refused message has used up its number as
  // well. A failure further up, such as status 500, leaves id and number as they were.
  ++dialog.message_number;
  // HKIDN among the sent segments marks the message as an initialisation; the answer isn't
  // consulted for this.
  const bool initialisation =
      std::ranges::any_of(segments, [](const FintsRequestSegment& s) { return s.name == "HKIDN"; });
  if (auto error = return_value_error(dialog, initialisation, answer_return_values(parsed))) return fail(*error);
  return parsed;
}

}  // namespace moraven::fints
