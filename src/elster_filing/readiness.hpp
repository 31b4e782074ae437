#pragma once
// What must hold before anything goes to ELSTER: the accepted
// data-protection notice, a signing certificate, and complete sender data.
// The set-up commands' work, and the preparation steps every check, send
// and retrieval takes before it builds form data.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "eric/library.hpp"
#include "records/json_form.hpp"
#include "records/workspace.hpp"

namespace moraven::app {
class Application;
}
namespace moraven::storage {
class Storage;
}

namespace moraven::elster_filing {

inline constexpr const char* kCertificateService = "de.moraven.elster";
inline constexpr const char* kCertificateAccount = "certificate";
inline constexpr std::string_view kNoticeFileName = "elster-notice.json";

struct ElsterSetup {
  bool available = false;
  std::string notice;
  bool noticeAccepted = false;
  bool certificate = false;
};

constexpr auto record_form(records::FormOf<ElsterSetup>) {
  return records::record("ElsterSetup", records::Strict, records::always("available", &ElsterSetup::available),
                         records::always("notice", &ElsterSetup::notice),
                         records::always("noticeAccepted", &ElsterSetup::noticeAccepted),
                         records::always("certificate", &ElsterSetup::certificate));
}

[[nodiscard]] Result<ElsterSetup> elster_setup_task();
[[nodiscard]] Status accept_notice_task();
// The picked certificate file: ".pfx" or ".p12", at most 1 MiB.
[[nodiscard]] Result<std::string> store_certificate_read_task(app::Application& app, storage::Storage& storage,
                                                              std::string_view path);
// Stores the file once it opened with the PIN; the PIN is not kept.
[[nodiscard]] Status store_certificate_task(const std::string& bytes, const std::string& pin);
[[nodiscard]] Status remove_certificate_task();

// The stored certificate's bytes when a PIN is given; none (an identity-card
// login) without one.
[[nodiscard]] Result<std::optional<std::string>> load_elster_certificate(const std::optional<std::string>& pin);
// How a send signs: the certificate with its PIN, or the identity card.
eric::CertificateSource certificate_source(const std::optional<std::string>& certificate,
                                           const std::optional<std::string>& pin);
// The library, once the notice was accepted.
[[nodiscard]] Result<eric::EricLibrary> read_notice_acceptance();
// Today's local date as YYYYMMDD.
std::string today_compact();
// The sender from the invoice profile, the tax number converted to its
// ELSTER form in a run of its own.
[[nodiscard]] Result<elster::Sender> check_sender_data(const records::AppSettings& settings,
                                                       const eric::EricLibrary& library);

// The envelope's settings of a check (test marker set) or a send.
elster::TransferSettings transfer_settings(bool check, bool corrected);

}  // namespace moraven::elster_filing
