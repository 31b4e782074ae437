#pragma once
// One fetch of an account's lines from its stored connection into the bank
// event log, as the same change a statement file makes. A FinTS fetch may
// stop for the user (a TAN method or medium to choose, a TAN to give); its
// dialog then waits among the parked dialogs. What a failure does to the
// stored connections is decided here too: a refused login is forgotten, a
// refused initialisation rests the login, a connection that never worked
// goes (and the working one it replaced comes back).

#include <optional>
#include <string>

#include "core/result.hpp"
#include "diagnostics/log.hpp"
#include "fints/statements.hpp"
#include "records/bank.hpp"
#include "statement_files/statement.hpp"
#include "storage/storage.hpp"

namespace moraven::bank_fetch {

struct FetchContext {
  storage::Storage& storage;
  const diagnostics::Diagnostics* diagnostics = nullptr;
};

struct FetchStart {
  std::string from;  // YYYY-MM-DD
  std::optional<std::string> iban;
  std::string startDate;
};

[[nodiscard]] Result<FetchStart> fetch_start(storage::Storage& storage, const std::string& account_id,
                                             const std::optional<std::string>& bound);

[[nodiscard]] Result<records::BankStep> fetch_connection_lines(const std::string& account_id,
                                                               const FetchContext& context);

// The first fetch of a connection just stored: when it fails, the connection
// goes unless it has become a working FinTS access, and the connection it
// replaced is put back.
[[nodiscard]] Result<records::BankStep> first_fetch(const std::string& account_id, const records::Connection& fresh,
                                                    const FetchContext& context);

// After a FinTS dialog step ended (in a step or an error).
[[nodiscard]] Result<records::BankStep> finish_fints_step(fints::FintsDialog dialog,
                                                          Result<fints::FintsStep> step, const std::string& account_id,
                                                          const FetchContext& context);

// Stores a connection for the account, keeping a working connection it replaces aside.
[[nodiscard]] Status store_new_connection(const std::string& account_id, const records::Connection& connection);

[[nodiscard]] Status disconnect_account(const std::string& account_id);
[[nodiscard]] Status forget_bank_login(const std::string& account_id);
[[nodiscard]] Status forget_unproven_connection(const std::string& account_id);

[[nodiscard]] std::string challenge_image_url(std::string_view mime_type, std::string_view bytes);

}  // namespace moraven::bank_fetch
