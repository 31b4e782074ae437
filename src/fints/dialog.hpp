#pragma once
// The state all exchanges of one FinTS fetch share, and the one operation
// that sends a message in it: wrap the order segments in the envelope, post
// them as base64 text, open the answer, keep dialog id and message number
// current and turn the bank's return codes into the program's errors.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "fints/codec.hpp"
#include "fints/envelope.hpp"
#include "platform/http/http.hpp"
#include "records/bank.hpp"

namespace moraven::fints {

// A two-step TAN method as the bank's HITANS describes it.
struct BankTanMethod {
  std::string function;  // three digits, 900..997
  std::string name;
  bool medium_required = false;
  bool decoupled = false;
  friend bool operator==(const BankTanMethod&, const BankTanMethod&) = default;
};

// What the user is shown of a challenge.
struct ChallengeImage {
  std::string mime_type;
  std::string bytes;
};
struct UserChallenge {
  std::string text;
  std::optional<ChallengeImage> image;
  bool decoupled = false;
  bool again = false;
};

enum class ChallengeOrigin { statements, initialisation };

struct TanChallenge {
  std::string order_reference;
  UserChallenge shown;
  ChallengeOrigin origin = ChallengeOrigin::statements;
};

// The fetched account as HISPA describes it.
struct SepaAccount {
  std::string iban, bic, account_number, sub_account, bank_code;
};

struct BankMessage {
  std::uint32_t code = 0;
  std::string text;
  friend bool operator==(const BankMessage&, const BankMessage&) = default;
};

struct FintsDialog {
  std::string product_id;
  records::Access access;  // the fetch's copy; stored back after every step
  std::string account_iban;
  std::string from_date, to_date;  // YYYYMMDD
  std::string security_function = "999";
  std::string dialog_id = "0";
  std::vector<BankTanMethod> tan_methods;
  std::optional<std::string> camt_format;
  std::optional<std::uint32_t> mt940_version;
  std::optional<std::uint32_t> tan_media_version;
  std::set<std::string> tan_required_segments;
  std::uint32_t hktan_version = 0;
  std::vector<std::string> offered_ibans;
  std::vector<std::string> camt_documents;
  std::string mt940_text;
  std::string request_label;
  std::vector<BankMessage> bank_messages;
  std::vector<std::string> allowed_functions;
  std::optional<TanChallenge> pending_challenge;
  std::optional<SepaAccount> sepa_account;
  std::optional<std::string> touchdown;
  std::shared_ptr<const platform::http::Client> client;
  unsigned pages = 0;
  std::uint32_t message_number = 1;
  bool credentials_refused = false;
  bool initialisation_refused = false;
};

// The most bytes of one answer's body.
inline constexpr std::uint64_t kMaxFintsAnswerBytes = 33554432;

// Sends one message of the dialog and answers its opened segments, or the
// translated error. The dialog's flags, id and number change as described
// above even when the answer is an error.
[[nodiscard]] Result<std::vector<FintsSegment>> send_fints_message(FintsDialog& dialog,
                                                                   const std::vector<FintsRequestSegment>& segments,
                                                                   const std::optional<std::string>& tan = {});

// The error text of an answer's return values, or none when they hold no error.
[[nodiscard]] std::optional<std::string> return_value_error(FintsDialog& dialog, bool initialisation,
                                                            const std::vector<FintsReturnValue>& values);

}  // namespace moraven::fints
