/*
 * Drives a statement fetch from login to result. When the access lacks system id, method or TAN
 * version, a synchronisation dialog comes first; the working dialog then sends HKTAN along with
 * its initialisation. What the bank tells is gathered in the FintsDialog, which also carries a
 * pending challenge from run_fints_step to continue_fints_step. The continuation picks up at the
 * place the challenge's origin names. The last functions turn the gathered state into text.
 */
#include "fints/flow.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "fints/parameters.hpp"
#include "fints/tan.hpp"
#include "i18n/translate.hpp"

namespace moraven::fints {

namespace {

std::string unsupported() { return i18n::translate("core-receipts.fintsUnsupported"); }

// The synchronisation dialog; a method choice when the user has to pick one.
Result<std::optional<FintsStep>> synchronise(FintsDialog& dialog) {
  // Without an id the envelope sends "0". Clearing the old one also means that the check further
  // down passes only with an id from this answer.
  dialog.access.systemId.reset();
  // The one-step function, because no two-step method has been agreed on at this point.
  dialog.security_function = "999";
  auto segments = fints_init_segments(dialog);
  segments.push_back(fints_sync_segment());
  const auto answer = TRY(send_fints_message(dialog, segments));
  // Has to come before the checks below, which rely on hktan_version and tan_methods.
  read_bank_parameters(dialog, answer);
  for (const auto& segment : answer)
    if (segment.name == "HISYN") {
      if (auto id = segment_element(segment, 0, 0)) dialog.access.systemId = std::move(*id);
      break;
    }
  dialog.allowed_functions.clear();
  // The parameters of 3920 name the functions this user may use: "3920::Text:921:942" gives 921
  // and 942.
  for (const auto& value : answer_return_values(answer))
    if (value.code == 3920)
      for (const auto& parameter : value.parameters) dialog.allowed_functions.push_back(parameter);
  // Ended before the results are judged, so the unsupported and the choice path leave through here
  // as well.
  end_fints_dialog(dialog);
  if (!dialog.access.systemId || dialog.hktan_version == 0) return fail(unsupported());
  std::vector<BankTanMethod> offered;
  for (const auto& method : dialog.tan_methods)
    if (std::ranges::find(dialog.allowed_functions, method.function) != dialog.allowed_functions.end())
      offered.push_back(method);
  // Decoupled methods move to the front, and within both groups the order stays as it was: 921,
  // 942 becomes 942, 921 when 942 is decoupled.
  std::ranges::stable_partition(offered, [](const BankTanMethod& m) { return m.decoupled; });
  // Stored before the choice is made, so the access holds the offered list even when the step ends
  // in a question.
  dialog.access.methods.clear();
  for (const auto& method : offered) dialog.access.methods.push_back(method.function);
  // A method already set is kept. Otherwise a single offer is taken without asking, and several go
  // back to the user with the method still unset.
  if (!dialog.access.method) {
    if (offered.empty()) return fail(unsupported());
    if (offered.size() > 1) return std::optional<FintsStep>(MethodChoice{std::move(offered)});
    dialog.access.method = offered.front().function;
  }
  // An empty result tells run_fints_step to go on with the working dialog.
  return std::optional<FintsStep>();
}

}  // namespace

// Members not passed in keep their defaults, among them security function "999", dialog id "0" and
// message number 1.
FintsDialog new_fints_dialog(std::string product_id, records::Access access, std::string iban,
                             std::string from_date, std::string to_date,
                             std::shared_ptr<const platform::http::Client> client) {
  FintsDialog dialog;
  dialog.product_id = std::move(product_id);
  dialog.access = std::move(access);
  dialog.account_iban = std::move(iban);
  dialog.from_date = std::move(from_date);
  dialog.to_date = std::move(to_date);
  dialog.client = std::move(client);
  return dialog;
}

// Errors of each stage leave through TRY; a method choice or a TAN question ends the step early,
// and reading the accounts carries the fetch on.
Result<FintsStep> run_fints_step(FintsDialog& dialog) {
  const auto& access = dialog.access;
  if (!access.systemId || !access.method || !access.tanVersion) {
    if (auto choice = TRY(synchronise(dialog))) return std::move(*choice);
  }
  // The method is set here: either the access already had one, or synchronise returned without a
  // choice, which it does only with a method in place.
  dialog.security_function = *dialog.access.method;
  dialog.hktan_version = dialog.access.tanVersion.value_or(0);
  auto segments = fints_init_segments(dialog);
  segments.push_back(fints_tan_segment(dialog, "HKIDN"));
  const auto answer = TRY(send_fints_message(dialog, segments));
  read_bank_parameters(dialog, answer);
  // Checked before any account is read. On this path the bank's dialog isn't ended, since
  // continue_fints_step answers within it.
  if (auto challenge = read_tan_challenge(dialog, answer, ChallengeOrigin::initialisation))
    return TanNeeded{std::move(*challenge)};
  return read_fints_accounts(dialog);
}

// For a decoupled challenge the given TAN is ignored and a status question is sent. Otherwise the
// trimmed TAN goes along, and an empty one is refused before anything is sent, so the challenge
// stays pending for another try.
Result<FintsStep> continue_fints_step(FintsDialog& dialog, const std::optional<std::string>& tan) {
  if (!dialog.pending_challenge) return fail(i18n::translate("core-receipts.fintsSessionGone"));
  // A copy, because pending_challenge is reset before the origin is looked at.
  const auto challenge = *dialog.pending_challenge;
  const bool decoupled = challenge.shown.decoupled;
  std::optional<std::string> sent_tan;
  if (!decoupled) {
    std::string trimmed = tan.value_or("");
    const auto first = trimmed.find_first_not_of(" \t\r\n\f\v");
    // For " 123456 " the first other character is at 1 and the last at 6, so six characters are
    // kept.
    trimmed = first == std::string::npos ? std::string() : trimmed.substr(first, trimmed.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (trimmed.empty()) return fail(i18n::translate("core-receipts.fintsTanMissing"));
    sent_tan = std::move(trimmed);
  }
  // For the reference REF-INIT a status question reads "S++++REF-INIT+N": the process, three empty
  // elements, the reference and the N. The reference came from the bank and may hold syntax
  // characters, hence the escaping.
  const std::string body =
      std::string(decoupled ? "S" : "2") + "++++" + escape_fints_value(challenge.order_reference) + "+N";
  const auto answer = TRY(send_fints_message(dialog, {{"HKTAN", dialog.hktan_version, body}}, sent_tan));
  // 3956 means the approval is still open, so the challenge stays pending and is shown once more.
  if (decoupled && has_return_code(answer, 3956)) {
    dialog.pending_challenge->shown.again = true;
    return TanNeeded{dialog.pending_challenge->shown};
  }
  dialog.pending_challenge.reset();
  if (challenge.origin == ChallengeOrigin::statements) {
    // This answer belongs to the statement order itself, so it is taken in before more is fetched.
    absorb_statement_answer(dialog, answer);
    return fetch_fints_statements(dialog);
  }
  // From here an approved initialisation goes the same way as one that needed no TAN in
  // run_fints_step.
  read_bank_parameters(dialog, answer);
  return read_fints_accounts(dialog);
}

std::optional<std::string> join_bank_messages(const FintsDialog& dialog) {
  if (dialog.bank_messages.empty()) return std::nullopt;
  std::string out;
  for (const auto& message : dialog.bank_messages) out += (out.empty() ? "" : " ") + message.text;
  return out;
}

// Codes are padded to four digits, so 30 appears as 0030. The access isn't part of the line, which
// keeps user and PIN out of it.
std::string fints_fetch_summary(const FintsDialog& dialog) {
  std::vector<std::string> formats, methods, messages;
  if (dialog.camt_format) formats.push_back(*dialog.camt_format);
  if (dialog.mt940_version) formats.push_back("HKKAZ:" + std::to_string(*dialog.mt940_version));
  for (const auto& method : dialog.tan_methods) methods.push_back(method.function + " " + method.name);
  for (const auto& message : dialog.bank_messages) messages.push_back(fmt::format("{:04} {}", message.code, message.text));
  return fmt::format("FinTS {} ({}), TAN {} of [{}] allowed [{}], {} pages, {} camt, {} MT940 bytes: {}",
                     dialog.request_label, fmt::join(formats, ", "), dialog.security_function,
                     fmt::join(methods, ", "), fmt::join(dialog.allowed_functions, ", "), dialog.pages,
                     dialog.camt_documents.size(), dialog.mt940_text.size(), fmt::join(messages, "; "));
}

std::string fints_date_to_iso(const FintsDialog& dialog) {
  const auto& from = dialog.from_date;
  // Shorter text is returned unchanged; cutting it up could start behind its end, where substr
  // throws.
  if (from.size() < 8) return from;
  return from.substr(0, 4) + "-" + from.substr(4, 2) + "-" + from.substr(6, 2);
}

}  // namespace moraven::fints
