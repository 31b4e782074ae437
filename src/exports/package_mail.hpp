#pragma once
// The accounting package by mail: built in a temporary folder and read into
// memory, then either staged as a file for the user's own mail program or
// sent through one of the user's mail accounts, split into several mails
// when it is larger than the account takes. A split sending that broke off
// resumes with the plan digest of its answer.

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_registry.hpp"
#include "core/result.hpp"
#include "document-share/share.hpp"
#include "email/plain_mail.hpp"
#include "exports/package_archive.hpp"
#include "mail_accounts/account_store.hpp"
#include "records/replies.hpp"
#include "storage/storage.hpp"

namespace moraven::exports {

struct MailPackage {
  std::string bytes;
  PackageExport exported;
};

// Writes the package into a fresh temporary folder, reads it back and
// removes the folder on every path.
[[nodiscard]] Result<MailPackage> build_package_bytes(storage::Storage& storage, std::string_view period,
                                                      const MailRenderer& render_mail);

struct PreparePackageMailRequest {
  std::string period;
  std::string fileName;
  std::string recipient;
  std::optional<std::string> password;
};

// Builds and protects the package, stages it below "mail-drafts" and records
// it with the recipient as given; answers the staged file's path.
[[nodiscard]] asio::awaitable<Result<std::vector<std::string>>> prepare_accounting_package_mail(
    const app::Call& call, PreparePackageMailRequest request, storage::Storage& storage,
    const document_share::DocumentShare& share, MailRenderer render_mail);

// The name of part `part` of `parts`: the file name itself for a single
// mail, else "<name without .zip>-teil-<part>.zip".
std::string package_part_file_name(std::string_view file_name, std::uint32_t part, std::uint32_t parts);

// Sends the package from the part after `fromPart` on (when the plan digest
// matches) and records it once its last part is out. A part that fails to
// send is an answer, not a failure, so the page can offer to resume.
[[nodiscard]] asio::awaitable<Result<records::AccountingPackageResult>> send_accounting_package(
    const app::Call& call, email::SendAccountingPackageRequest request, storage::Storage& storage,
    mail_accounts::MailAccountLock& lock, MailRenderer render_mail);

}  // namespace moraven::exports
