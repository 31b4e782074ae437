#pragma once
// The accounting package for the tax advisor: one ZIP archive with the
// generated files of a reviewed period (DATEV batch, preparations, data and
// event logs), the period's originals with PDF copies of pictures and mails
// and the e-invoice files their PDFs embed, and "manifest.json" last. Every
// original is hashed while it is packed and must still be what the review
// saw. Each package handed over is recorded in accounting_exports.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/package_entries.hpp"
#include "accounting/period_review_record.hpp"
#include "core/result.hpp"
#include "receipts/opening.hpp"
#include "storage/storage.hpp"

namespace moraven::exports {

// A stored mail (.eml) as PDF bytes; none when it cannot be shown.
using receipts::MailRenderer;

// A written package: the review it was built from and the SHA-256 of the archive file.
struct PackageExport {
  accounting::PeriodReview review;
  std::string archiveHash;
};

// Writes the complete archive into the file at `file` (which exists and is
// replaced) and forces it to disk.
[[nodiscard]] Status write_accounting_package(const std::vector<accounting::PackageEntry>& generated,
                                              const accounting::PeriodReview& review,
                                              const MailRenderer& render_mail, const std::filesystem::path& file);

// Reviews the period on a connection of its own under the workspace read
// guard and writes its package to `target` through a temporary sibling.
[[nodiscard]] Result<PackageExport> write_accounting_export(storage::Storage& storage,
                                                            const std::filesystem::path& target,
                                                            std::string_view period, const MailRenderer& render_mail);

// Records the package in accounting_exports with `destination` (the file's
// path or the recipient's address) and answers the review with its export
// history brought up to date.
[[nodiscard]] Result<accounting::ExportReview> record_accounting_export(storage::Storage& storage,
                                                                        const PackageExport& exported,
                                                                        std::string_view destination);

}  // namespace moraven::exports
