/*
 * Fetches pre-filled tax data and handles the permissions it needs. The three tasks at the end
 * share run_retrieval_task, which gathers certificate, notice, sender and transfer settings and
 * then runs the task's operation inside one retrieval context. The operation builds a request with
 * one of the public builders, sends it through retrieve and reads the answer. The builders escape
 * the values they insert, and failures come back as a Result whose error text can decide the next
 * step.
 */
#include "elster_filing/data_retrieval.hpp"

#include <fmt/format.h>

#include "elster/data_retrieval.hpp"
#include "elster/xml_text.hpp"
#include "elster_filing/readiness.hpp"
#include "elster_filing/vast_answers.hpp"
#include "eric/processing.hpp"
#include "i18n/translate.hpp"
#include "income_tax/permission_message.hpp"
#include "tax/unicode_text.hpp"
#include "xml/limits.hpp"

namespace moraven::elster_filing {

namespace {

using elster::escape_xml_text;

// Ready-made XML that goes into the envelope unchanged. It names the same right, AbrufEBelege, as
// the permission request below.
constexpr std::string_view kParticipation =
    R"(<SpezRechtTeilnahme version="1"><Recht>AbrufEBelege</Recht></SpezRechtTeilnahme>)";

// The data kind version has to match the XML, which is why both travel in one DeclarationData:
// "ElsterVaStDaten_32" for the data queries, the bare kind for the permission envelopes.
Result<std::string> retrieve(const eric::RetrievalContext& context, const elster::DeclarationData& request) {
  return eric::eric_retrieve(context, request.xml, request.dataKindVersion);
}

// Kept apart from the fetch because it may run twice. A refused request returns its error text
// unchanged, and the caller examines that text.
Result<std::vector<ProvidedItem>> request_vast_data(const eric::RetrievalContext& context,
                                                    const PrefilledDataRequest& request, const elster::Sender& sender,
                                                    const elster::TransferSettings& settings) {
  const std::string answer = TRY(retrieve(context, build_vast_query(request.idNumber, request.year, sender, settings)));
  return parse_vast_list(answer);
}

Result<std::vector<FetchedDocument>> fetch_prefilled_data(const PrefilledDataRequest& request,
                                                          const elster::Sender& sender,
                                                          const elster::TransferSettings& settings,
                                                          const eric::RetrievalContext& context) {
  auto items = request_vast_data(context, request, sender, settings);
  // Participation is requested when the caller allowed it and the error text speaks of a missing
  // right. Other errors, such as a timeout, go straight to the return below, as does a refusal
  // when participation is not allowed.
  if (!items && request.participationAllowed && income_tax::is_permission_message(items.error())) {
    // If the participation request itself fails, its own error is returned in place of the first
    // refusal.
    TRY(retrieve(context, build_permission_envelope("SpezRechtTeilnahme", kParticipation, sender, settings)));
    // The list is requested one more time and not in a loop, so a second refusal ends the fetch
    // with that error.
    items = request_vast_data(context, request, sender, settings);
  }
  if (!items) return fail(items.error());
  std::vector<FetchedDocument> documents;
  for (const auto& item : *items) {
    // The list gives just identifiers and kinds, so every item needs a retrieval of its own. One
    // failure ends the fetch, and the documents gathered so far are dropped.
    const std::string answer =
        TRY(retrieve(context, build_vast_retrieval(item.id, request.idNumber, request.year, sender, settings)));
    // An answer can hold several packets. An item "i1" with two packets becomes two documents that
    // share the id "i1" and its kind, while an answer without packets adds none.
    for (const auto& packet : TRY(parse_data_packets(answer))) {
      // Packets arrive encoded and are decoded with the context of the running retrieval, so this
      // has to happen before that context ends.
      documents.push_back({item.id, item.kind, TRY(eric::eric_decode_data(context, packet))});
    }
  }
  return documents;
}

// Certificate, notice, sender and date, then the operation inside one run.
template <class T>
Result<T> run_retrieval_task(const records::AppSettings& settings, const std::optional<std::string>& pin,
                             const std::function<Result<T>(const elster::Sender&, const elster::TransferSettings&,
                                                           const eric::RetrievalContext&)>& operation) {
  // The checks run before the retrieval starts: a missing certificate, an unaccepted notice or
  // unusable sender data returns here and nothing is sent. The library comes from the notice step,
  // so the sender check cannot move above it.
  const auto certificate = TRY(load_elster_certificate(pin));
  const eric::CertificateSource source = certificate_source(certificate, pin);
  const eric::EricLibrary library = TRY(read_notice_acceptance());
  const elster::Sender sender = TRY(check_sender_data(settings, library));
  const elster::TransferSettings transfer = transfer_settings(false, false);
  // The lambda refers to locals of this function, so it must not be kept beyond the call.
  return eric::with_retrieval<T>(library, source, [&](const eric::RetrievalContext& context) {
    return operation(sender, transfer, context);
  });
}

}  // namespace

// The content is inserted as XML without escaping, so callers must escape the values in it first.
// The data kind is used twice, in the header and as the version given to the library.
elster::DeclarationData build_permission_envelope(std::string_view data_kind, std::string_view content,
                                                  const elster::Sender& sender,
                                                  const elster::TransferSettings& settings) {
  const elster::EnvelopeHeader header{"ElsterBRM", std::string(data_kind), "L", "CS", "CS"};
  return {elster::build_elster_envelope(header, sender, settings, content), std::string(data_kind)};
}

// The identifier is free text and is escaped, so "1&2" becomes idnr="1&amp;2". The year is a
// number and needs no escaping.
elster::DeclarationData build_vast_query(std::string_view id_number, std::int32_t year, const elster::Sender& sender,
                                         const elster::TransferSettings& settings) {
  return elster::build_data_retrieval(
      "ElsterVaStDaten",
      fmt::format(R"(<Anfrage idnr="{}" veranlagungsjahr="{}"/>)", escape_xml_text(id_number), year), sender,
      settings);
}

// The item id comes from the parsed list, where entities are already resolved, so it has to be
// escaped again before it goes into an attribute.
elster::DeclarationData build_vast_retrieval(std::string_view item_id, std::string_view id_number, std::int32_t year,
                                             const elster::Sender& sender, const elster::TransferSettings& settings) {
  return elster::build_data_retrieval("ElsterVaStDaten",
                                      fmt::format(R"(<Abholung id="{}" idnr="{}" veranlagungsjahr="{}"/>)",
                                                  escape_xml_text(item_id), escape_xml_text(id_number), year),
                                      sender, settings);
}

elster::DeclarationData build_permission_request(std::string_view id_number, std::string_view birth_date,
                                                 std::string_view ordering_term, const elster::Sender& sender,
                                                 const elster::TransferSettings& settings) {
  // The adjacent literals form one format string whose three placeholders are filled in the order
  // identifier, birth date, ordering term. The end date 9999-12-31 and Unbeschraenkt leave the
  // right unlimited in time and in assessment years.
  const std::string content = fmt::format(
      R"(<SpezRechtAntrag version="3"><DateninhaberIdNr>{}</DateninhaberIdNr><DateninhaberGeburtstag>{})"
      "</DateninhaberGeburtstag><Recht>AbrufEBelege</Recht><GueltigBis>9999-12-31</GueltigBis>"
      "<DateninhaberOrdnungsbegriff>{}</DateninhaberOrdnungsbegriff><Veranlagungszeitraum><Unbeschraenkt>true"
      "</Unbeschraenkt></Veranlagungszeitraum></SpezRechtAntrag>",
      escape_xml_text(id_number), escape_xml_text(birth_date), escape_xml_text(ordering_term));
  return build_permission_envelope("SpezRechtAntrag", content, sender, settings);
}

elster::DeclarationData build_permission_unlock(std::string_view request_id, std::string_view code,
                                                const elster::Sender& sender,
                                                const elster::TransferSettings& settings) {
  // The request id fills the first placeholder and the code the second. Both are text, so swapping
  // them would still compile.
  const std::string content = fmt::format(
      R"(<SpezRechtFreischaltung version="1"><AntragsID>{}</AntragsID><Freischaltcode>{}</Freischaltcode>)"
      "</SpezRechtFreischaltung>",
      escape_xml_text(request_id), escape_xml_text(code));
  return build_permission_envelope("SpezRechtFreischaltung", content, sender, settings);
}

// Compares the local name, so a namespace prefix does not matter. An answer that cannot be parsed
// gives no id, the same as one without the element.
std::optional<std::string> read_request_id(std::string_view answer) {
  auto document = xml::parse_limited_xml(answer);
  if (!document) return std::nullopt;
  for (const auto* element : xml::elements_in_order(document->root)) {
    if (element->localName != "AntragsID") continue;
    if (auto text = element->text()) return std::string(*text);
    // The first AntragsID decides: if it is empty the search stops, even when a later one has
    // text.
    return std::nullopt;
  }
  return std::nullopt;
}

Result<std::vector<FetchedDocument>> prefilled_data_task(const records::AppSettings& settings,
                                                         const std::optional<std::string>& pin,
                                                         const PrefilledDataRequest& request) {
  return run_retrieval_task<std::vector<FetchedDocument>>(
      settings, pin, [&](const auto& sender, const auto& transfer, const auto& context) {
        return fetch_prefilled_data(request, sender, transfer, context);
      });
}

Result<std::string> permission_request_task(const records::AppSettings& settings, const std::optional<std::string>& pin,
                                            const PermissionRequest& request) {
  return run_retrieval_task<std::string>(
      settings, pin, [&](const auto& sender, const auto& transfer, const auto& context) -> Result<std::string> {
        // Each name is trimmed before joining, so " Anna " and "Muster " give "Anna Muster".
        const std::string ordering_term = std::string(tax::trim_white_space(request.firstName)) + " " +
                                          std::string(tax::trim_white_space(request.lastName));
        const std::string answer = TRY(retrieve(
            context, build_permission_request(request.idNumber, request.birthDate, ordering_term, sender, transfer)));
        auto id = read_request_id(answer);
        // The transfer can succeed and still bring no id. That counts as a failure, because the
        // unlock needs the id later.
        if (!id) return fail(i18n::translate("core-accounting.partnerRequestUnanswered"));
        return *id;
      });
}

Status permission_unlock_task(const records::AppSettings& settings, const std::optional<std::string>& pin,
                              const PermissionUnlock& unlock) {
  // The shared runner returns a Result of some type, so bool stands in for "no value". The true is
  // discarded, and just an error passes through TRY.
  TRY(run_retrieval_task<bool>(settings, pin,
                               [&](const auto& sender, const auto& transfer, const auto& context) -> Result<bool> {
                                 TRY(retrieve(context, build_permission_unlock(unlock.requestId, unlock.code, sender,
                                                                               transfer)));
                                 return true;
                               }));
  return {};
}

}  // namespace moraven::elster_filing
