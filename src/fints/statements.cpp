/*
 * Takes an initialised dialog from the choice of TAN medium to the parsed statement. The account
 * step runs straight on into the fetch, which sends one request per page and collects the answers
 * in the dialog. Page count, touchdown and collected data live there and not in locals, so a fetch
 * interrupted by a TAN challenge can be resumed. The answer that follows the TAN has to go through
 * absorb_statement_answer before the fetch is called again, because a missing touchdown after the
 * first page ends the loop.
 */
#include "fints/statements.hpp"

#include <algorithm>

#include "fints/latin1.hpp"
#include "fints/parameters.hpp"
#include "fints/tan.hpp"
#include "i18n/translate.hpp"
#include "statement_files/camt_statement.hpp"
#include "statement_files/mt940.hpp"

namespace moraven::fints {

namespace {

std::string part(const std::vector<std::string>& element, std::size_t index) {
  return index < element.size() ? latin1_to_utf8(element[index]) : std::string();
}

std::vector<std::string> read_media(const FintsDialog& dialog, const std::vector<FintsSegment>& answer) {
  // In version 5 the name stands one component later than in version 4.
  const std::size_t name_at = dialog.tan_media_version == 5 ? 13 : 12;
  std::vector<std::string> active, all;
  for (const auto& segment : answer) {
    if (segment.name != "HITAB") continue;
    // Media start at the second element; the first is skipped.
    for (std::size_t e = 1; e < segment.elements.size(); ++e) {
      const auto& element = segment.elements[e];
      if (element.size() < 2) continue;
      auto name = part(element, name_at);
      if (name.empty()) continue;
      if (element[1] == "1") active.push_back(name);
      all.push_back(std::move(name));
    }
  }
  // Inactive media are offered only when no active one has a name.
  return active.empty() ? all : active;
}

}  // namespace

// With a BIC, IBAN and BIC are enough. Without one its place stays empty and the national form
// follows: account 123 without a sub-account at bank 12030000 gives the IBAN, then
// "::123::280:12030000".
std::string international_account(const SepaAccount& account) {
  const auto iban = escape_fints_value(account.iban);
  if (!account.bic.empty()) return iban + ":" + escape_fints_value(account.bic);
  return iban + "::" + escape_fints_value(account.account_number) + ":" + escape_fints_value(account.sub_account) +
         ":280:" + escape_fints_value(account.bank_code);
}

std::string national_account(const SepaAccount& account) {
  return escape_fints_value(account.account_number) + ":" + escape_fints_value(account.sub_account) + ":280:" +
         escape_fints_value(account.bank_code);
}

Result<FintsStep> read_fints_accounts(FintsDialog& dialog) {
  const auto* method = current_tan_method(dialog);
  // The media are asked for only when the method needs one, none is chosen yet and the bank has
  // announced an HKTAB version.
  if (method != nullptr && method->medium_required && !dialog.access.medium && dialog.tan_media_version) {
    const auto answer = TRY(send_fints_message(dialog, {{"HKTAB", *dialog.tan_media_version, "0+A"}}));
    auto names = read_media(dialog, answer);
    // A single name is taken without asking, and with none the dialog goes on without a medium.
    // Several names end the dialog, so going on after the choice takes a new one.
    if (names.size() == 1) {
      dialog.access.medium = names.front();
    } else if (names.size() > 1) {
      end_fints_dialog(dialog);
      return MediumChoice{std::move(names)};
    }
  }
  const auto answer = TRY(send_fints_message(dialog, {{"HKSPA", 1, ""}}));
  std::vector<SepaAccount> accounts;
  for (const auto& segment : answer) {
    if (segment.name != "HISPA") continue;
    // Components 0 and 5 are not used, and those missing at the end of a short element become
    // empty strings.
    for (const auto& element : segment.elements)
      accounts.push_back({part(element, 1), part(element, 2), part(element, 3), part(element, 4), part(element, 6)});
  }
  // Filled before the lookup, so the IBANs are still at hand when the wanted account is not found.
  // Neighbouring accounts with the same IBAN are listed once.
  dialog.offered_ibans.clear();
  for (const auto& account : accounts)
    if (dialog.offered_ibans.empty() || dialog.offered_ibans.back() != account.iban)
      dialog.offered_ibans.push_back(account.iban);
  const auto found =
      std::ranges::find_if(accounts, [&](const SepaAccount& a) { return a.iban == dialog.account_iban; });
  if (found == accounts.end()) {
    end_fints_dialog(dialog);
    return fail(i18n::translate("core-receipts.fintsAccountUnknown", {{"iban", dialog.account_iban}}));
  }
  dialog.sepa_account = *found;
  return fetch_fints_statements(dialog);
}

void absorb_statement_answer(FintsDialog& dialog, const std::vector<FintsSegment>& answer) {
  for (const auto& segment : answer) {
    if (segment.name == "HICAZ" && segment.elements.size() >= 3) {
      // Each component is one XML document and is kept byte for byte, unlike the MT940 text below,
      // which is converted to UTF-8.
      for (const auto& document : segment.elements[2]) dialog.camt_documents.push_back(document);
    } else if (segment.name == "HIKAZ") {
      if (!segment.elements.empty() && !segment.elements[0].empty())
        dialog.mt940_text += latin1_to_utf8(segment.elements[0][0]);
      // Keeps the last line of one page from running into the first line of the next.
      dialog.mt940_text += "\n";
    }
  }
  // An answer without code 3040 must leave no touchdown behind, since its absence marks the last
  // page.
  dialog.touchdown.reset();
  bool touchdown_seen = false;
  for (auto& value : answer_return_values(answer)) {
    BankMessage message{value.code, value.text};
    // Banks repeat messages on each page; an equal code and text is stored once.
    if (std::ranges::find(dialog.bank_messages, message) == dialog.bank_messages.end())
      dialog.bank_messages.push_back(std::move(message));
    // Only the first 3040 counts. If it has no parameter, the touchdown stays empty and paging
    // ends.
    if (value.code == 3040 && !touchdown_seen) {
      touchdown_seen = true;
      if (!value.parameters.empty()) dialog.touchdown = value.parameters.front();
    }
  }
}

Result<FintsStep> fetch_fints_statements(FintsDialog& dialog) {
  if (!dialog.sepa_account) return fail(i18n::translate("core-receipts.fintsSessionGone"));
  std::string code, base;
  std::uint32_t version = 1;
  const auto period = "+N+" + dialog.from_date + "+" + dialog.to_date;
  if (dialog.camt_format) {
    code = "HKCAZ";
    base = international_account(*dialog.sepa_account) + "+" + escape_fints_value(*dialog.camt_format) + period;
    dialog.request_label = "HKCAZ:1 " + *dialog.camt_format;
  } else if (dialog.mt940_version) {
    code = "HKKAZ";
    version = *dialog.mt940_version;
    // Version 7 takes the international form, 5 and 6 the national one.
    base = (version == 7 ? international_account(*dialog.sepa_account) : national_account(*dialog.sepa_account)) +
           period;
    dialog.request_label = "HKKAZ:" + std::to_string(version);
  } else {
    end_fints_dialog(dialog);
    return fail(i18n::translate("core-receipts.fintsUnsupported"));
  }
  for (;;) {
    // The first request has no touchdown to wait for. Later rounds need one, and a touchdown still
    // present after 500 requests is an error, which stops a bank that never finishes.
    if (dialog.pages > 0) {
      if (!dialog.touchdown) break;
      if (dialog.pages >= kMaxStatementPages) {
        end_fints_dialog(dialog);
        return fail(i18n::translate("core-receipts.fintsAnswerInvalid"));
      }
    }
    ++dialog.pages;
    auto body = base;
    // The exchange empties the field, so a touchdown is sent once. The double plus leaves one
    // element empty between the end date and the touchdown.
    if (auto touchdown = std::exchange(dialog.touchdown, std::nullopt)) body += "++" + escape_fints_value(*touchdown);
    std::vector<FintsRequestSegment> segments{{code, version, std::move(body)}};
    if (dialog.tan_required_segments.contains(code)) segments.push_back(fints_tan_segment(dialog, code));
    const auto answer = TRY(send_fints_message(dialog, segments));
    // Checked before absorbing: this page is already counted, but its data comes only with the
    // answer after the TAN. The dialog stays open for that.
    if (auto challenge = read_tan_challenge(dialog, answer, ChallengeOrigin::statements))
      return TanNeeded{std::move(*challenge)};
    absorb_statement_answer(dialog, answer);
    // The sum covers all pages so far, not just this one, and is checked before the next request
    // goes out.
    std::size_t size = dialog.mt940_text.size();
    for (const auto& document : dialog.camt_documents) size += document.size();
    if (size > kMaxStatementBytes) {
      end_fints_dialog(dialog);
      return fail(i18n::translate("core-receipts.fintsAnswerInvalid"));
    }
  }
  // Ended before parsing, so a statement that cannot be parsed leaves no dialog open.
  end_fints_dialog(dialog);
  if (dialog.camt_format) return StatementReceived{TRY(statement_files::parse_fints_camt(dialog.camt_documents))};
  auto statement = TRY(statement_files::parse_mt940(dialog.mt940_text));
  statement_files::sort_statement(statement);
  return StatementReceived{std::move(statement)};
}

}  // namespace moraven::fints
