#pragma once
// The review of one accounting period (a fiscal year, a short fiscal year, a
// quarter or a month): it reads the profile, the live receipts and their
// payments once, decides which receipts belong to the period, books the
// period and its fiscal year, works out allowances, depreciation and the VAT
// statements of the fiscal year, and collects what keeps the period from
// going to the tax advisor. Findings never fail the review; only data that
// cannot be read or computed does.

#include <filesystem>
#include <string_view>

#include "accounting/period_review_record.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "settlements/replay.hpp"
#include "storage/storage.hpp"

namespace moraven::accounting {

// Whether the review checks the DATEV documents of the period's receipts and
// lists the originals the accounting package packs.
enum class DatevChecks { skip, run };

// Reviews the period `period_key` ("2025", "2025-R", "2025-Q1", "2025-03")
// over `connection`, a connection or an open transaction on the workspace
// database whose folder is `root`. Only reads.
[[nodiscard]] Result<PeriodReview> review_accounting_period(database::Connection& connection,
                                                            const std::filesystem::path& root,
                                                            std::string_view period_key, DatevChecks datev_checks);

// The same over the live receipts and settlement state given, read of the
// same books as `connection`: those readers share.
[[nodiscard]] Result<PeriodReview> review_accounting_period(database::Connection& connection,
                                                            const std::filesystem::path& root,
                                                            std::string_view period_key, DatevChecks datev_checks,
                                                            const settlements::LiveSettlements& live);

// The review over `snapshot`, a connection of its own inside a read
// transaction that has read nothing yet, with the settlement state readers
// share of the workspace connection: the snapshot is fixed while that
// connection is held, so both read the same books.
[[nodiscard]] Result<PeriodReview> review_accounting_snapshot(storage::Storage& storage,
                                                              database::Connection& snapshot,
                                                              const std::filesystem::path& root,
                                                              std::string_view period_key, DatevChecks datev_checks);

// The export review of a period as the interface asks for it: under the
// workspace read guard, on a connection of its own inside a transaction
// that is never committed.
[[nodiscard]] Result<ExportReview> accounting_export_review(storage::Storage& storage,
                                                            std::string_view period_key);

}  // namespace moraven::accounting
