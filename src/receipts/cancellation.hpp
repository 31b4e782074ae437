#pragma once
// Cancelling an issued invoice: a cancellation document repeats the invoice
// with the opposite sign. It is first stored as a draft without number and
// PDF for the interface to render, then checked against the invoice as it
// stands and issued through the shared last stage of issuing. The invoice's
// own row is never written; it counts as cancelled once the cancellation is
// issued.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

using records::Receipt;

inline constexpr std::size_t kMaxCancellationNumberBytes = 128;
inline constexpr std::size_t kMaxCancellationReasonCharacters = 2000;

// The cancellation of `original` with the number, the date (as invoice and
// due date) and the reason as its notes; validated.
[[nodiscard]] Result<Receipt> build_cancellation_draft(const Receipt& original, std::string_view number,
                                                       std::string_view date, std::string_view reason);

// Refuses with "core-receipts.cancellationMismatch" when the draft is no
// longer what the original gives with the draft's number, date and reason.
[[nodiscard]] Status check_cancellation_matches(const Receipt& draft, const Receipt& original);

// The live receipt, or "core-receipts.invoiceNotInBooks".
[[nodiscard]] Result<Receipt> load_booked_receipt(database::Connection& connection, std::string_view id);

// The unchanged, unlocked issued invoice that a cancellation may cancel.
[[nodiscard]] Result<Receipt> load_cancellable_original(database::Connection& connection,
                                                        const std::string& id,
                                                        const std::optional<std::string>& expected_event_id);

// The body of `prepare_invoice_cancellation`: the stored draft, logo inline.
[[nodiscard]] Result<Receipt> prepare_invoice_cancellation(
    storage::Storage& storage, const std::string& original_id,
    const std::optional<std::string>& expected_original_event_id, std::string_view issue_date,
    std::string_view reason);

struct CancellationIssue {
  std::string id;
  std::optional<std::string> expectedEventId;
  std::optional<std::string> expectedOriginalEventId;
  std::string invoiceNumber;
  std::string issueDate;
};

// The body of `issue_invoice_cancellation`: the issued cancellation, logo inline.
[[nodiscard]] Result<Receipt> issue_invoice_cancellation(storage::Storage& storage,
                                                         const CancellationIssue& issue,
                                                         std::string_view pdf);

}  // namespace moraven::receipts
