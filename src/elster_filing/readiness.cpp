/*
 * Handles what ELSTER work needs first: the notice, the certificate and the sender data. Nothing
 * is kept in memory: the notice is a file in the app data folder, the certificate a Base64 text in
 * the credential store. read_notice_acceptance is the gate that opens the library only once that
 * file exists; store_certificate_task passes through it, and check_sender_data takes the library
 * as an argument. For signing, load_elster_certificate turns an optional PIN into optional bytes,
 * and certificate_source picks the signing method from the two.
 */
#include "elster_filing/readiness.hpp"

#include <ctime>
#include <system_error>

#include "app/payload_bytes.hpp"
#include "database/query.hpp"
#include "elster_filing/build_settings.hpp"
#include "eric/tax_offices.hpp"
#include "i18n/translate.hpp"
#include "storage/credential_store.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::elster_filing {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCertificateLimit = 1'048'576;

// Only the file's presence counts; its content is not read. A directory of that name, a missing
// path or a failed lookup gives false, as the error_code overload does not throw.
bool notice_accepted_at(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Changes A to Z only, whatever the locale, so the bytes of multi-byte characters stay intact.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Now in local time, RFC 3339 with the local offset, whole seconds.
std::string local_now_rfc3339() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out(text);
  // strftime writes the offset as +0100; a colon before the last two characters makes it +01:00.
  out.insert(out.size() - 2, ":");
  return out;
}

// Follows the keys down nested objects. A missing key, a value that is not text and a blank text
// all come back as "", so callers need to test for empty only.
std::string profile_text(const records::Value& profile, std::initializer_list<std::string_view> path) {
  const records::Value* at = &profile;
  for (auto key : path) {
    at = at->find(key);
    if (at == nullptr) return "";
  }
  return at->is_string() ? std::string(tax::trim_white_space(at->as_string())) : "";
}

}  // namespace

// Works before the notice is accepted and without opening the library. A missing program folder
// merely leaves available false, while a failing data folder or credential store fails the whole
// call.
Result<ElsterSetup> elster_setup_task() {
  ElsterSetup setup;
  if (auto folder = eric::executable_folder()) {
    std::error_code error;
    setup.available = fs::is_directory(*folder, error);
  }
  setup.notice = std::string(kNoticeText);
  const fs::path data = TRY(eric::app_data_folder());
  setup.noticeAccepted = notice_accepted_at(data / kNoticeFileName);
  const auto stored = TRY(storage::get_credential(kCertificateService, kCertificateAccount));
  // Presence only: the entry is not decoded, so damaged content shows up later, in
  // load_elster_certificate.
  setup.certificate = stored.has_value();
  return setup;
}

Status accept_notice_task() {
  const fs::path data = TRY(eric::app_data_folder());
  std::error_code error;
  // The folder may not exist before the first acceptance; one that is already there is no error.
  fs::create_directories(data, error);
  if (error) return fail(error.message());
  return storage::write_file_atomically(data / kNoticeFileName,
                                        R"({"confirmed":")" + local_now_rfc3339() + R"("})");
}

Result<std::string> store_certificate_read_task(app::Application& app, storage::Storage& storage,
                                                std::string_view path) {
  const storage::PickedFileProfile profile{
      [](const fs::path& file) {
        // Lower-casing first lets a name such as ZERTIFIKAT.P12 pass.
        const std::string extension = lower_ascii(file.extension().string());
        return extension == ".pfx" || extension == ".p12";
      },
      "core-storage.unsupportedCertificateFile", kCertificateLimit};
  auto bytes = storage::read_picked_file(app, storage, path, profile);
  if (!bytes) return fail(database::replace_disk_full_text(bytes.error()));
  return bytes;
}

// The order matters: notice, trial opening, then storing. A wrong PIN returns before
// put_credential, so an entry stored earlier stays as it was.
Status store_certificate_task(const std::string& bytes, const std::string& pin) {
  const eric::EricLibrary library = TRY(read_notice_acceptance());
  TRY(eric::with_eric<bool>(library, [&]() -> Result<bool> {
    // The callback does nothing with its argument; that the certificate opened with this PIN is
    // the whole result.
    return eric::with_certificate<bool>(library, eric::CertificateFile{bytes, pin},
                                        [](std::uint32_t) -> Result<bool> { return true; });
  }));
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return storage::put_credential(kCertificateService, kCertificateAccount, app::encode_base64(raw));
}

Status remove_certificate_task() { return storage::delete_credential(kCertificateService, kCertificateAccount); }

// No PIN is a success with an empty optional. With a PIN, a missing entry and one that is not
// valid Base64 are separate errors. An empty PIN text still counts as a PIN.
Result<std::optional<std::string>> load_elster_certificate(const std::optional<std::string>& pin) {
  if (!pin) return std::optional<std::string>();
  const auto stored = TRY(storage::get_credential(kCertificateService, kCertificateAccount));
  if (!stored) return fail(i18n::translate("core-accounting.elsterNoCertificate"));
  const auto bytes = app::decode_base64_strict(*stored);
  if (!bytes) return fail(storage::credential_damaged_error("ELSTER"));
  return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
}

eric::CertificateSource certificate_source(const std::optional<std::string>& certificate,
                                           const std::optional<std::string>& pin) {
  if (certificate && pin) return eric::CertificateFile{*certificate, *pin};
  return eric::IdCard{false};
}

// Looks at the file anew on each call, so removing it closes the gate again for the next one.
Result<eric::EricLibrary> read_notice_acceptance() {
  const fs::path data = TRY(eric::app_data_folder());
  if (!notice_accepted_at(data / kNoticeFileName)) return fail(i18n::translate("core-accounting.elsterNoticeMissing"));
  return eric::open_eric();
}

std::string today_compact() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

Result<elster::Sender> check_sender_data(const records::AppSettings& settings, const eric::EricLibrary& library) {
  const auto& office = settings.accountingProfile.taxOffice;
  if (!office) return fail(i18n::translate("core-accounting.elsterTaxOfficeMissing"));
  const records::Value empty;
  const records::Value& profile = settings.invoiceProfile ? *settings.invoiceProfile : empty;
  elster::Sender sender{profile_text(profile, {"sender", "name"}), profile_text(profile, {"sender", "street"}),
                        profile_text(profile, {"sender", "postalCode"}), profile_text(profile, {"sender", "city"}),
                        profile_text(profile, {"taxNumber"}), ""};
  // A blank number skips the conversion, so the user gets the message about missing sender data
  // and not a conversion error.
  if (!sender.taxNumber.empty()) sender.taxNumber = TRY(eric::elster_tax_number(library, sender.taxNumber, *office));
  // Drops spaces and raises letters, so "de 123 456 789" becomes "DE123456789". The VAT ID may
  // stay empty; the completeness test below leaves it out.
  for (const char c : profile_text(profile, {"vatId"})) {
    if (c != ' ') sender.vatId += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (sender.name.empty() || sender.street.empty() || sender.postalCode.empty() || sender.city.empty() ||
      sender.taxNumber.empty()) {
    return fail(i18n::translate("core-accounting.elsterSenderMissing"));
  }
  return sender;
}

elster::TransferSettings transfer_settings(bool check, bool corrected) {
  // Filled by position, so the order must follow the fields of TransferSettings.
  return {std::string(kManufacturerId), "2.0.0", today_compact(), check, corrected};
}

}  // namespace moraven::elster_filing
