#pragma once
// The steps every ELSTER form goes through: a check (notice, sender data,
// the form's data with the test marker, the library's check) and the
// submission sequence of a send (the previous filing of the same kind and
// period, the send, and recording what ELSTER accepted).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "eric/processing.hpp"
#include "records/filing.hpp"
#include "records/workspace.hpp"
#include "storage/storage.hpp"

namespace moraven::elster_filing {

// Builds a form's transfer document for a sender and the envelope settings.
using FormBuilder =
    std::function<Result<elster::DeclarationData>(const elster::Sender&, const elster::TransferSettings&)>;

// A failure before the form data exists fails; a failure of the builder or
// of the library's check is the reply's error. Without settings the form
// carries its own sender and no sender data are read.
[[nodiscard]] Result<eric::CheckReply> check_form(const records::AppSettings* settings, bool corrected,
                                                  const FormBuilder& build);

struct SentForm {
  eric::SendResult sent;
  std::string document;
};

// Certificate (with a PIN), notice, sender, the form without test marker, the send.
[[nodiscard]] Result<SentForm> send_form(const records::AppSettings* settings, const std::optional<std::string>& pin,
                                         bool corrected, const FormBuilder& build);

struct Submission {
  std::string kind;
  std::string period;
  std::vector<std::string> reported;
  bool revoked = false;
};

// The newest filing of that kind and period.
[[nodiscard]] Result<std::optional<records::Filing>> previous_filing_task(storage::Storage& storage,
                                                                          std::string_view kind,
                                                                          std::string_view period);
std::optional<records::Filing> first_filing_of(const std::vector<records::Filing>& filings, std::string_view kind,
                                               std::string_view period);

// The sequence for one form: its send corrects when a previous filing exists.
[[nodiscard]] Result<records::Filing> submit_form(storage::Storage& storage, const Submission& submission,
                                                  const records::AppSettings* settings,
                                                  const std::optional<std::string>& pin, const FormBuilder& build);

// The whole sequence: `send` gets the previous filing (none for a first one).
[[nodiscard]] Result<records::Filing> submit(
    storage::Storage& storage, const Submission& submission,
    const std::function<Result<SentForm>(const std::optional<records::Filing>&)>& send);

}  // namespace moraven::elster_filing
