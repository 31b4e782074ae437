#pragma once
// One FinTS fetch step: a synchronisation dialog when the login has no
// system id, method or TAN version yet, then the working dialog with strong
// customer authentication, TAN media, SEPA accounts and the statement. A
// step ends in a choice, a TAN question, the statement, or an error (the
// dialog's two flags tell the caller what the error means for the login).
// The continuation answers a pending TAN question in the still open dialog.

#include <optional>
#include <string>

#include "fints/statements.hpp"

namespace moraven::fints {

// Dates as YYYYMMDD.
[[nodiscard]] FintsDialog new_fints_dialog(std::string product_id, records::Access access, std::string iban,
                                           std::string from_date, std::string to_date,
                                           std::shared_ptr<const platform::http::Client> client);

[[nodiscard]] Result<FintsStep> run_fints_step(FintsDialog& dialog);

// Sends the TAN (or, for a decoupled challenge, the status question) of the
// pending challenge and carries the fetch on. An approval still open answers
// the same challenge again with `again` set, the dialog still open.
[[nodiscard]] Result<FintsStep> continue_fints_step(FintsDialog& dialog, const std::optional<std::string>& tan);

// The bank messages joined with blanks, or none.
[[nodiscard]] std::optional<std::string> join_bank_messages(const FintsDialog& dialog);
// The one diagnostics line of a fetch.
[[nodiscard]] std::string fints_fetch_summary(const FintsDialog& dialog);
// The dialog's from date as YYYY-MM-DD.
[[nodiscard]] std::string fints_date_to_iso(const FintsDialog& dialog);

}  // namespace moraven::fints
