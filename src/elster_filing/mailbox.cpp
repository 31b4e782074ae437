/*
 * Brings new tax notices from the ELSTER mailbox into the workspace. fetch_notices asks for the
 * offerings, parses the answer into notices, downloads their files and keeps those that hold a
 * PDF. The PDFs are written first, then the pending list is saved, and the ids are confirmed last,
 * so a failure on the way leaves the offerings unconfirmed and the fetch can be repeated. A repeat
 * adds no second entry, because a document is named by the hash of its bytes and one already
 * pending or recorded in a tax event is skipped.
 */
#include "elster_filing/mailbox.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "database/query.hpp"
#include "elster/data_retrieval.hpp"
#include "elster/xml_text.hpp"
#include "elster_filing/build_settings.hpp"
#include "elster_filing/readiness.hpp"
#include "eric/otto.hpp"
#include "eric/processing.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "tax/unicode_text.hpp"
#include "vault/apply.hpp"
#include "workspace/settings.hpp"
#include "xml/limits.hpp"

namespace moraven::elster_filing {

namespace fs = std::filesystem;

namespace {

// dataKind is compared exactly with the answer's name attribute and goes into the request
// unescaped, so it must hold no XML special characters. tax is the value stored with the notice.
struct MailboxKind {
  std::string_view dataKind;
  std::string_view tax;
};
// One table drives both the request and the reading of the answer, so a kind added here is asked
// for and accepted together.
constexpr std::array<MailboxKind, 2> kKinds{{{"DivaBescheidESt", "income"}, {"DivaBescheidGewSt", "trade-measure"}}};

// Copies the trimmed part, so the result outlives the text it was cut from.
std::string trimmed(std::string_view text) { return std::string(tax::trim_white_space(text)); }

// The first match in document order wins and a repeated name is ignored. The pointer refers into
// the parsed document and must not outlive it.
const xml::XmlElement* first_meta(const xml::XmlElement& offering, std::string_view name) {
  for (const auto* element : xml::elements_in_order(offering)) {
    if (element->localName == "Meta" && element->attribute("name") == name) return element;
  }
  return nullptr;
}

// Tells a missing Meta (nullopt) from one without text (empty string). creation_date and
// assessment_year turn both into nullopt.
std::optional<std::string> meta_text(const xml::XmlElement& offering, std::string_view name) {
  const auto* meta = first_meta(offering, name);
  if (meta == nullptr) return std::nullopt;
  const auto text = meta->text();
  return trimmed(text.value_or(""));
}

// Turns exactly eight ASCII digits into a dashed date: "20250315" becomes "2025-03-15". Length and
// digits are checked, not the calendar; other shapes give nullopt instead of failing the notice.
std::optional<std::string> creation_date(const std::optional<std::string>& text) {
  if (!text || text->size() != 8 || !std::ranges::all_of(*text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return text->substr(0, 4) + "-" + text->substr(4, 2) + "-" + text->substr(6, 2);
}

std::optional<std::int32_t> assessment_year(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // std::from_chars takes no plus sign, so "+2024" would be rejected without this.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int32_t year = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  // The whole text has to be a number: "2024/25" stops at the slash and gives nullopt, as does a
  // value too large for 32 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return year;
}

// Owns a copy of the PDF bytes, because the downloaded documents are gone once fetch_notices_task
// returns.
struct KeptNotice {
  MailboxNotice notice;
  std::string pdf;
};

// leftOut tells an empty mailbox from one whose offerings gave no PDF. The sender travels along so
// that the confirmation goes out under the same one as the request.
struct Fetched {
  std::vector<KeptNotice> kept;
  bool leftOut = false;
  elster::Sender sender;
};

// The retrieval of one request inside its own run with the certificate.
Result<std::string> retrieve(const eric::EricLibrary& library, const eric::CertificateSource& source,
                             const elster::DeclarationData& request) {
  return eric::with_retrieval<std::string>(library, source, [&](const eric::RetrievalContext& context) {
    return eric::eric_retrieve(context, request.xml, request.dataKindVersion);
  });
}

// The first failing step ends the fetch, but a notice whose documents are missing or hold no PDF
// is merely left out and the others go on.
Result<Fetched> fetch_notices_task(const workspace::WorkspaceSettings& settings, const eric::CertificateSource& source) {
  const eric::EricLibrary library = TRY(read_notice_acceptance());
  elster::Sender sender = TRY(check_sender_data(settings, library));
  const std::string answer = TRY(retrieve(library, source, build_mailbox_request(sender, transfer_settings(false, false))));
  const std::vector<MailboxNotice> notices = TRY(parse_notices(answer));
  // One entry per notice, even when it has no files, because documents is read below by the
  // notice's index.
  std::vector<std::vector<std::string>> files;
  for (const auto& notice : notices) files.push_back(notice.files);
  const auto documents = TRY(eric::download_notice_files(files, source, library.work_folder(), kManufacturerId));
  Fetched fetched{.sender = std::move(sender)};
  for (std::size_t i = 0; i < notices.size(); ++i) {
    const std::string* pdf = nullptr;
    if (documents[i]) {
      // The first document that begins with the PDF signature is taken, so other files offered
      // before it do no harm.
      for (const auto& document : *documents[i]) {
        if (document.size() >= 4 && document.starts_with("%PDF")) {
          pdf = &document;
          break;
        }
      }
    }
    if (pdf == nullptr) {
      // A notice skipped here never reaches the id list, so it is not confirmed to the mailbox.
      fetched.leftOut = true;
      continue;
    }
    fetched.kept.push_back({notices[i], *pdf});
  }
  return fetched;
}

// Returns one entry per kept notice in the same order. Two notices with identical PDFs get the
// same file name, and the second finds the file already there.
Result<std::vector<tax_events::FetchedNotice>> store_notice_documents(storage::Storage& storage,
                                                                      const std::vector<KeptNotice>& kept) {
  std::vector<tax_events::FetchedNotice> stored;
  for (const auto& notice : kept) {
    const std::string document = storage::sha256_hex(notice.pdf) + ".pdf";
    auto read = TRY(storage.read_workspace());
    const fs::path folder = vault::synced_originals_dir(read.root());
    std::error_code error;
    // An existing file of this name has the same content, so it is not rewritten. If the existence
    // test itself fails it counts as absent, and create_directories then sets the error anew.
    if (!fs::exists(folder / document, error)) {
      fs::create_directories(folder, error);
      if (error) return fail(database::describe_io_error(error));
      TRY(storage::write_file_atomically(folder / document, notice.pdf));
    }
    stored.push_back({notice.notice.tax, notice.notice.year, notice.notice.created, document});
  }
  return stored;
}

// pending grows inside the loop, so two fresh notices with the same PDF also end up as one entry.
Status merge_pending_notices(storage::Storage& storage, const std::vector<tax_events::FetchedNotice>& fresh) {
  std::vector<tax_events::FetchedNotice> pending = TRY(tax_events::load_pending_notices(storage));
  std::unordered_set<std::string> recorded;
  {
    // The connection lock ends with this block, before save_pending_notices is handed the storage.
    auto guard = TRY(storage.lock_workspace_connection());
    recorded = TRY(database::query_row_set(
        guard.connection(),
        "SELECT json_extract(payload_json, '$.assessment.document') FROM tax_events "
        "WHERE json_extract(payload_json, '$.assessment.document') IS NOT NULL"));
  }
  for (const auto& notice : fresh) {
    const bool listed = std::ranges::any_of(pending, [&](const auto& p) { return p.document == notice.document; });
    if (!listed && !recorded.contains(notice.document)) pending.push_back(notice);
  }
  return tax_events::save_pending_notices(storage, pending);
}

// The answer's text is dropped; what counts is whether the retrieval succeeded.
Status confirm_notices_task(const std::vector<std::string>& ids, const elster::Sender& sender,
                            const eric::CertificateSource& source) {
  const eric::EricLibrary library = TRY(read_notice_acceptance());
  TRY(retrieve(library, source, build_mailbox_confirmation(ids, sender, transfer_settings(false, false))));
  return {};
}

// Passes a success through and rewrites an error's text where it speaks of a full disk.
// fetch_notices wraps its workspace steps in it.
template <class T>
Result<T> mended(Result<T> result) {
  if (!result) return fail(database::replace_disk_full_text(result.error()));
  return result;
}

}  // namespace

elster::DeclarationData build_mailbox_request(const elster::Sender& sender, const elster::TransferSettings& settings) {
  std::string content = R"(<PostfachAnfrage einschraenkung="neue" max="100">)";
  for (const auto& kind : kKinds) content += fmt::format(R"(<DatenartBereitstellung name="{}"/>)", kind.dataKind);
  content += "</PostfachAnfrage>";
  return elster::build_data_retrieval("PostfachAnfrage", content, sender, settings);
}

// The ids come from the mailbox's answer and are escaped before they go into an attribute: "b&c"
// is written as "b&amp;c".
elster::DeclarationData build_mailbox_confirmation(const std::vector<std::string>& ids, const elster::Sender& sender,
                                                   const elster::TransferSettings& settings) {
  std::string content = "<PostfachBestaetigung><Bereitstellungen>";
  for (const auto& id : ids) content += fmt::format(R"(<Bereitstellung id="{}"/>)", elster::escape_xml_text(id));
  content += "</Bereitstellungen></PostfachBestaetigung>";
  return elster::build_data_retrieval("PostfachBestaetigung", content, sender, settings);
}

// Goes from data kind to offering to file reference. Unreadable XML is the one error; unknown
// kinds are skipped, and bad metadata just leaves created or year empty. No matches give an empty
// list, which is a success.
Result<std::vector<MailboxNotice>> parse_notices(std::string_view answer) {
  auto document = xml::parse_limited_xml(answer);
  if (!document) return fail(document.error().message);
  std::vector<MailboxNotice> notices;
  for (const auto* kind_element : xml::elements_in_order(document->root)) {
    if (kind_element->localName != "DatenartBereitstellung") continue;
    const auto name = kind_element->attribute("name");
    const auto kind = std::ranges::find_if(kKinds, [&](const MailboxKind& k) { return name == k.dataKind; });
    if (kind == kKinds.end()) continue;
    for (const auto* offering : xml::elements_in_order(*kind_element)) {
      if (offering->localName != "Bereitstellung") continue;
      const auto id = offering->attribute("id");
      // The id is what a confirmation names, so an offering without one could not be confirmed.
      if (!id) continue;
      MailboxNotice notice{.id = std::string(*id), .tax = std::string(kind->tax)};
      for (const auto* file : xml::elements_in_order(*offering)) {
        // Both element names feed one list in document order, which later decides which PDF is
        // found first.
        if (file->localName != "ReferenzId" && file->localName != "DateiReferenzId") continue;
        if (auto text = file->text()) notice.files.push_back(trimmed(*text));
      }
      notice.created = creation_date(meta_text(*offering, "erstelldatum"));
      notice.year = assessment_year(meta_text(*offering, "veranlagungsjahr"));
      notices.push_back(std::move(notice));
    }
  }
  return notices;
}

// A missing pin is passed on to the certificate steps as it is.
Result<std::vector<tax_events::FetchedNotice>> fetch_notices(storage::Storage& storage,
                                                             const std::optional<std::string>& pin) {
  workspace::WorkspaceSettings settings;
  {
    auto read = TRY(mended(storage.read_workspace()));
    auto guard = TRY(mended(storage.lock_workspace_connection()));
    settings = TRY(mended(workspace::load_workspace_state(guard.connection(), read.root())));
  }
  const auto certificate = TRY(load_elster_certificate(pin));
  const eric::CertificateSource source = certificate_source(certificate, pin);
  const Fetched fetched = TRY(fetch_notices_task(settings, source));
  // An empty mailbox is a success and answers the existing pending list. It is an error when there
  // were offerings but none gave a PDF; if at least one did, the left-out ones go unreported.
  if (fetched.kept.empty() && fetched.leftOut) return fail(i18n::translate("core-accounting.noticesUnfetched"));
  std::vector<std::string> ids;
  for (const auto& kept : fetched.kept) ids.push_back(kept.notice.id);
  const auto stored = TRY(mended(store_notice_documents(storage, fetched.kept)));
  TRY(mended(merge_pending_notices(storage, stored)));
  // Stays behind the two saving steps, since a notice confirmed before it was kept could be lost.
  // If the confirmation fails the call fails, yet the notices are already pending; a repeat skips
  // them in the list and sends the ids again.
  if (!ids.empty()) TRY(confirm_notices_task(ids, fetched.sender, source));
  return mended(tax_events::load_pending_notices(storage));
}

}  // namespace moraven::elster_filing
