/*
 * Holds the data that passes between bank services, the credential store and the interface, with a
 * JSON form for each direction. A draft supplies the login data, a conversation then goes on as a
 * series of BankStep values, and what is kept per account is a Connection. Both are variants whose
 * JSON names the alternative under `kind`. Forms for stored connections and PayPal replies are
 * lenient, so unknown keys do not stop them from loading; those shared with the interface are
 * strict.
 */
#pragma once
// The stored bank connections (an online-banking login, a Qonto key or a
// PayPal application), what the interface sends to connect, the steps of a
// bank conversation and the bank replies. The stored connections hold the
// PIN and the PayPal secret and live only in the credential store.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"

namespace moraven::records {

// One online-banking login over FinTS (the "fints" connection).
struct Access {
  std::string url;
  std::string bankCode;
  std::string user;
  std::optional<std::string> customer;
  // Required in the JSON, so any text written from an Access contains it in full. Write an Access
  // only to where the PIN may go.
  std::string pin;
  // Empty optionals from here on leave their key out of the stored text, and a missing key reads
  // back as empty.
  std::optional<std::string> systemId;
  std::optional<std::string> method;
  std::optional<std::string> medium;
  std::optional<std::uint32_t> tanVersion;
  bool proven = false;
  // Kept as text like the other points in time here; nothing in this record parses or checks it.
  std::optional<std::string> fetchedAt;
  bool releaseWanted = false;
  std::optional<std::string> refusedAt;
  std::optional<std::string> coveredFrom;
  std::vector<std::string> methods;
  // Compares every member, so a changed PIN or a newer `fetchedAt` makes two accesses unequal. Use
  // same_login to ask about the login alone.
  friend bool operator==(const Access&, const Access&) = default;
};

// Two accesses belong to the same login when server, bank code and user agree.
inline bool same_login(const Access& a, const Access& b) {
  // The texts must match exactly: a url with a trailing slash and one without it count as
  // different logins. `customer` and `pin` are not compared, so an access with a new PIN is still
  // the same login.
  return a.url == b.url && a.bankCode == b.bankCode && a.user == b.user;
}

// Has no JSON form of its own; its keys are listed in the form of Connection, as are those of
// PaypalConnection.
struct QontoConnection {
  std::string key;
  std::optional<std::string> coveredFrom;
  friend bool operator==(const QontoConnection&, const QontoConnection&) = default;
};

struct PaypalConnection {
  std::string clientId;
  std::string secret;
  std::optional<std::string> coveredFrom;
  friend bool operator==(const PaypalConnection&, const PaypalConnection&) = default;
};

// Takes over the variant's constructors, so an Access or one of the others converts directly. A
// default-constructed Connection holds the first alternative, an empty Access. In the map of
// connections, `operator[]` with an unknown id would therefore add an empty FinTS login; look ids
// up with `find` or `at`.
struct Connection : std::variant<Access, QontoConnection, PaypalConnection> {
  using variant::variant;
  // Two connections are equal only if they hold the same alternative and its members agree.
  friend bool operator==(const Connection&, const Connection&) = default;
};

// The stored connections: bank account id to its connection.
using Connections = std::map<std::string, Connection>;

// Names a kind of connection without its credentials. The order is that of the alternatives in
// Connection and of the code texts further down; keep all three in step.
enum class ConnectionKind { fints, qonto, paypal };

// What the user typed to connect an account by FinTS.
struct AccessDraft {
  std::string url;
  std::string bankCode;
  std::string user;
  std::optional<std::string> customer;
  std::string pin;
};

struct TanMethod {
  std::string function;  // the security function code
  std::string name;
};

// What an import of bank lines brought.
struct BankImportResult {
  std::uint64_t added = 0;
  std::uint64_t known = 0;
  std::uint64_t beforeStart = 0;
  std::uint32_t skippedPending = 0;
  std::uint32_t skippedForeign = 0;
};

// What an import of a statement file would bring.
struct BankFilePreview {
  std::optional<std::string> accountIban;
  std::optional<std::string> accountId;
  std::uint64_t lines = 0;
  std::optional<std::string> firstDate;
  std::optional<std::string> lastDate;
  std::uint32_t skippedPending = 0;
  std::uint32_t skippedForeign = 0;
};

// The next step of a bank conversation.
struct MethodsStep {
  // Code and name pairs, unlike the member of the same name in Access, which holds plain strings;
  // one list cannot be assigned to the other.
  std::vector<TanMethod> methods;
  std::optional<std::string> preferred;
};
struct MediaStep {
  std::vector<std::string> names;
};
struct TanStep {
  std::string text;
  std::optional<std::string> image;
  // In FinTS a decoupled method is confirmed on another device, so no code is typed in. The three
  // flags start as false and are always written.
  bool decoupled = false;
  bool again = false;
  bool onlyMethod = false;
};
struct DoneStep {
  BankImportResult imported;
  std::vector<std::string> ibans;
  std::optional<std::string> notice;
};
// A default-constructed step is an empty MethodsStep, the first alternative. A new kind of step
// needs a struct, a place in this list and an entry in the form below.
struct BankStep : std::variant<MethodsStep, MediaStep, TanStep, DoneStep> {
  using variant::variant;
};

struct BankBridge {
  std::string bankCode;
  std::string url;
};

struct BankConnectionsOverview {
  // Account id to kind only: the overview has no member for a PIN, key or secret. An entry is
  // written as an id with its code, for example `"b1":"qonto"`.
  std::map<std::string, ConnectionKind> accounts;
  bool fints = false;
  // When empty the key is missing from the JSON instead of being null, so a reader has to test for
  // its presence.
  std::optional<BankBridge> bridge;
  std::vector<std::string> releases;
};

struct AutoFetchOutcome {
  std::uint64_t added = 0;
  std::uint64_t asked = 0;
  std::vector<std::string> refused;
};

struct FintsBankInfo {
  std::string name;
  std::string url;
  // Empty is a third answer besides yes and no: the key is then left out, while false is written
  // as false.
  std::optional<bool> customerId;  // whether the bank wants a customer id besides the login name
};

// Replies of the PayPal reporting interface, in its own key spelling.
namespace paypal {

struct Money {
  std::string currency_code;
  // Stays text because a decimal such as 0.10 has no exact binary form; turn it into cents from
  // the characters, not by way of a double.
  std::string value;  // a decimal text such as "-12.34"
};

struct Name {
  std::optional<std::string> given_name;
  std::optional<std::string> surname;
  std::optional<std::string> alternate_full_name;
};

struct Payer {
  std::optional<std::string> email_address;
  std::optional<Name> payer_name;
};

struct Info {
  std::string transaction_id;
  std::string transaction_initiation_date;
  Money transaction_amount;
  // May be missing or null. If it is given, it must be a complete Money: one without `value` makes
  // the whole reply unreadable.
  std::optional<Money> fee_amount;
  std::optional<std::string> transaction_status;
  std::optional<std::string> transaction_subject;
  std::optional<std::string> transaction_note;
  std::optional<std::string> invoice_id;
  std::optional<Money> ending_balance;
};

struct Detail {
  Info transaction_info;
  // Two levels may be empty here, the payer and the `payer_name` inside it; check both before
  // reading a name.
  std::optional<Payer> payer_info;
};

struct SearchPage {
  std::vector<Detail> transaction_details;
  // A reply without this key reads as 0, which cannot be told apart from a reported 0.
  std::uint32_t total_pages = 0;
};

}  // namespace paypal

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_form<Access> = record("Access", Lenient,
    always("url", &Access::url),
    always("bankCode", &Access::bankCode),
    always("user", &Access::user),
    unless_absent("customer", &Access::customer),
    always("pin", &Access::pin),
    unless_absent("systemId", &Access::systemId),
    unless_absent("method", &Access::method),
    unless_absent("medium", &Access::medium),
    unless_absent("tanVersion", &Access::tanVersion),
    unless_true("proven", &Access::proven),
    unless_absent("fetchedAt", &Access::fetchedAt),
    unless_true("releaseWanted", &Access::releaseWanted),
    unless_absent("refusedAt", &Access::refusedAt),
    unless_absent("coveredFrom", &Access::coveredFrom),
    unless_empty("methods", &Access::methods));

// The text under `kind` selects the alternative. FinTS reuses the form of Access, so a key added
// there is stored here too, whereas the keys of the other two exist only in this list.
template <>
inline constexpr auto json_form<Connection> = tagged<Connection>("Connection", "kind",
    record_variant<Access>("fints"),
    struct_variant("qonto", "Connection::Qonto", Lenient,
                   always("key", &QontoConnection::key),
                   unless_absent("coveredFrom", &QontoConnection::coveredFrom)),
    struct_variant("paypal", "Connection::Paypal", Lenient,
                   always("clientId", &PaypalConnection::clientId),
                   always("secret", &PaypalConnection::secret),
                   unless_absent("coveredFrom", &PaypalConnection::coveredFrom)));

// Only texts are given, so each belongs to the enumerator at the same position: `fints` is 0,
// `qonto` 1 and `paypal` 2. Reordering one side alone would silently rename the kinds.
template <>
inline constexpr auto json_codes<ConnectionKind> = codes("fints", "qonto", "paypal");

template <>
inline constexpr auto json_form<AccessDraft> = record("AccessDraft", Strict,
    always("url", &AccessDraft::url),
    always("bankCode", &AccessDraft::bankCode),
    always("user", &AccessDraft::user),
    optional("customer", &AccessDraft::customer),
    always("pin", &AccessDraft::pin));

template <>
inline constexpr auto json_form<TanMethod> = record("TanMethod", Strict,
    always("function", &TanMethod::function),
    always("name", &TanMethod::name));

template <>
inline constexpr auto json_form<BankImportResult> = record("BankImportResult", Strict,
    always("added", &BankImportResult::added),
    always("known", &BankImportResult::known),
    always("beforeStart", &BankImportResult::beforeStart),
    always("skippedPending", &BankImportResult::skippedPending),
    always("skippedForeign", &BankImportResult::skippedForeign));

template <>
inline constexpr auto json_form<BankFilePreview> = record("BankFilePreview", Strict,
    optional("accountIban", &BankFilePreview::accountIban),
    optional("accountId", &BankFilePreview::accountId),
    always("lines", &BankFilePreview::lines),
    optional("firstDate", &BankFilePreview::firstDate),
    optional("lastDate", &BankFilePreview::lastDate),
    always("skippedPending", &BankFilePreview::skippedPending),
    always("skippedForeign", &BankFilePreview::skippedForeign));

// Each kind lists its own keys and refuses others. A TanStep with only a text set is written with
// `kind` as `tan`, `image` as null and its three flags as false.
template <>
inline constexpr auto json_form<BankStep> = tagged<BankStep>("BankStep", "kind",
    struct_variant("methods", "BankStep::Methods", Strict,
                   always("methods", &MethodsStep::methods),
                   optional("preferred", &MethodsStep::preferred)),
    struct_variant("media", "BankStep::Media", Strict,
                   always("names", &MediaStep::names)),
    struct_variant("tan", "BankStep::Tan", Strict,
                   always("text", &TanStep::text),
                   optional("image", &TanStep::image),
                   always("decoupled", &TanStep::decoupled),
                   always("again", &TanStep::again),
                   always("onlyMethod", &TanStep::onlyMethod)),
    struct_variant("done", "BankStep::Done", Strict,
                   always("imported", &DoneStep::imported),
                   always("ibans", &DoneStep::ibans),
                   optional("notice", &DoneStep::notice)));

template <>
inline constexpr auto json_form<BankBridge> = record("BankBridge", Strict,
    always("bankCode", &BankBridge::bankCode),
    always("url", &BankBridge::url));

template <>
inline constexpr auto json_form<BankConnectionsOverview> = record("BankConnectionsOverview", Strict,
    always("accounts", &BankConnectionsOverview::accounts),
    always("fints", &BankConnectionsOverview::fints),
    unless_absent("bridge", &BankConnectionsOverview::bridge),
    always("releases", &BankConnectionsOverview::releases));

template <>
inline constexpr auto json_form<AutoFetchOutcome> = record("AutoFetchOutcome", Strict,
    always("added", &AutoFetchOutcome::added),
    always("asked", &AutoFetchOutcome::asked),
    always("refused", &AutoFetchOutcome::refused));

template <>
inline constexpr auto json_form<FintsBankInfo> = record("FintsBankInfo", Strict,
    always("name", &FintsBankInfo::name),
    always("url", &FintsBankInfo::url),
    unless_absent("customerId", &FintsBankInfo::customerId));

// The PayPal forms stand outside the paypal namespace because a specialisation has to be declared
// in a namespace that encloses the template, and json_form belongs to this one.
template <>
inline constexpr auto json_form<paypal::Money> = record("Money", Lenient,
    always("currency_code", &paypal::Money::currency_code),
    always("value", &paypal::Money::value));

template <>
inline constexpr auto json_form<paypal::Name> = record("Name", Lenient,
    unless_absent("given_name", &paypal::Name::given_name),
    unless_absent("surname", &paypal::Name::surname),
    unless_absent("alternate_full_name", &paypal::Name::alternate_full_name));

template <>
inline constexpr auto json_form<paypal::Payer> = record("Payer", Lenient,
    unless_absent("email_address", &paypal::Payer::email_address),
    unless_absent("payer_name", &paypal::Payer::payer_name));

// Three keys are required: the id, the initiation date and the amount. A transaction without one
// of them fails the page it is on, since the error passes up through Detail and SearchPage.
template <>
inline constexpr auto json_form<paypal::Info> = record("Info", Lenient,
    always("transaction_id", &paypal::Info::transaction_id),
    always("transaction_initiation_date", &paypal::Info::transaction_initiation_date),
    always("transaction_amount", &paypal::Info::transaction_amount),
    unless_absent("fee_amount", &paypal::Info::fee_amount),
    unless_absent("transaction_status", &paypal::Info::transaction_status),
    unless_absent("transaction_subject", &paypal::Info::transaction_subject),
    unless_absent("transaction_note", &paypal::Info::transaction_note),
    unless_absent("invoice_id", &paypal::Info::invoice_id),
    unless_absent("ending_balance", &paypal::Info::ending_balance));

template <>
inline constexpr auto json_form<paypal::Detail> = record("Detail", Lenient,
    always("transaction_info", &paypal::Detail::transaction_info),
    unless_absent("payer_info", &paypal::Detail::payer_info));

template <>
inline constexpr auto json_form<paypal::SearchPage> = record("SearchPage", Lenient,
    unless_empty("transaction_details", &paypal::SearchPage::transaction_details),
    defaulted("total_pages", &paypal::SearchPage::total_pages));

// clang-format on

}  // namespace moraven::records
