/*
 * Carries a form through its check or its sending; what the form contains comes from a builder
 * function passed in. check_form only validates and keeps nothing. submit_form goes through
 * submit, which looks up an earlier filing of the same kind and period, lets send_form build and
 * transmit, and then records the result. The earlier filing decides whether the new one is built
 * as a correction, so the lookup has to come before the build.
 */
#include "elster_filing/filing_steps.hpp"

#include "database/query.hpp"
#include "elster_filing/readiness.hpp"
#include "i18n/translate.hpp"
#include "tax_calendar/filings.hpp"
#include "vault/filing_events.hpp"

namespace moraven::elster_filing {

namespace {

// Without settings the sender stays empty and unchecked; otherwise check_sender_data may refuse
// it.
Result<elster::Sender> sender_of(const records::AppSettings* settings, const eric::EricLibrary& library) {
  if (settings == nullptr) return elster::Sender{};
  return check_sender_data(*settings, library);
}

}  // namespace

Result<eric::CheckReply> check_form(const records::AppSettings* settings, bool corrected, const FormBuilder& build) {
  const eric::EricLibrary library = TRY(read_notice_acceptance());
  const elster::Sender sender = TRY(sender_of(settings, library));
  auto data = build(sender, transfer_settings(true, corrected));
  // A form that can't be built is a result of the check, so its message goes into the reply. A
  // failure of the two steps above fails the call itself.
  if (!data) return eric::CheckReply{{}, data.error()};
  return eric::check_reply_of(eric::check_filing(library, data->xml, data->dataKindVersion));
}

// Each step ends the function when it fails, and sending comes last, so nothing is transmitted
// without a certificate, an accepted notice, a valid sender and a finished form.
Result<SentForm> send_form(const records::AppSettings* settings, const std::optional<std::string>& pin,
                           bool corrected, const FormBuilder& build) {
  const auto certificate = TRY(load_elster_certificate(pin));
  const eric::EricLibrary library = TRY(read_notice_acceptance());
  const elster::Sender sender = TRY(sender_of(settings, library));
  const elster::DeclarationData data = TRY(build(sender, transfer_settings(false, corrected)));
  eric::SendResult sent =
      TRY(eric::send_filing(library, data.xml, data.dataKindVersion, certificate_source(certificate, pin)));
  // Hands back the same XML that was sent, so the recorded document matches the transmitted one.
  return SentForm{std::move(sent), data.xml};
}

// With several matches the first in the list wins, so the result depends on the order in which the
// filings were loaded.
std::optional<records::Filing> first_filing_of(const std::vector<records::Filing>& filings, std::string_view kind,
                                               std::string_view period) {
  for (const auto& filing : filings) {
    if (filing.kind == kind && filing.period == period) return filing;
  }
  return std::nullopt;
}

// Tells apart a failed load, which is an error, and no earlier filing, which is a good result
// holding nullopt. The period is compared as text, so "2026" and "2026-R" are different filings.
Result<std::optional<records::Filing>> previous_filing_task(storage::Storage& storage, std::string_view kind,
                                                            std::string_view period) {
  auto filings = vault::load_workspace_filings(storage);
  if (!filings) return fail(database::replace_disk_full_text(filings.error()));
  return first_filing_of(*filings, kind, period);
}

Result<records::Filing> submit_form(storage::Storage& storage, const Submission& submission,
                                    const records::AppSettings* settings, const std::optional<std::string>& pin,
                                    const FormBuilder& build) {
  return submit(storage, submission, [&](const std::optional<records::Filing>& previous) {
    // An earlier filing makes this one a correction; the caller doesn't choose.
    return send_form(settings, pin, previous.has_value(), build);
  });
}

Result<records::Filing> submit(storage::Storage& storage, const Submission& submission,
                               const std::function<Result<SentForm>(const std::optional<records::Filing>&)>& send) {
  const auto previous = TRY(previous_filing_task(storage, submission.kind, submission.period));
  // A failed send returns here, before anything is recorded.
  const SentForm sent = TRY(send(previous));
  tax_calendar::FilingRequest request{submission.kind,
                                      submission.period,
                                      sent.sent.transferTicket,
                                      sent.document,
                                      sent.sent.protocol,
                                      submission.reported,
                                      previous ? std::optional(previous->eventId) : std::nullopt,
                                      submission.revoked};
  auto recorded = tax_calendar::record_filing_locked(storage, request);
  // The filing has already been transmitted at this point and can't be taken back. The message
  // therefore carries the transfer ticket, and a caller must not read this failure as "not sent".
  if (!recorded) {
    return fail(database::replace_disk_full_text(i18n::translate(
        "core-accounting.elsterSentNotKept", {{"ticket", sent.sent.transferTicket}, {"error", recorded.error()}})));
  }
  return recorded;
}

}  // namespace moraven::elster_filing
