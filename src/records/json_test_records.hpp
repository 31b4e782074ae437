/*
 * Each record comes in two halves: a plain struct in namespace test, and further down its form or
 * codes as a specialisation in moraven::records. The struct's initialisers supply the values that
 * defaulted fields keep when their key is missing, while the form decides which keys may be
 * missing and which are left out in writing. The forms nest: a LineChange holds a Decision, whose
 * Assigned state holds a list of Part. A form must be seen before the first code that reads or
 * writes its type.
 */
#pragma once
// Records used by the engine's own tests: small forms that exercise every
// field rule, every number type, enumerations and tagged variants, shaped
// like records of the program.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/json.hpp"

namespace moraven::records::test {

// Both optional fields are written as null when absent. The attachments are required, so an empty
// list must still be given as [].
struct ShareRequest {
  std::optional<std::string> receiptId;
  std::optional<std::string> recipient;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
};

struct GraphSender {
  std::string address;
};

// The order here must match the codes declared below: de is 0 and "de", hr is 6 and "hr". A new
// language goes into both lists at the same place.
enum class Language { de, en, es, fr, tr, pl, hr };
enum class Pair { ecb, manual };

// One member for each width and sign, so that the limits can be tried on each: u8 ends at 255, for
// example, and i32 at 2147483647. All fields are defaulted, so {} reads as zeros and false, yet
// writing gives all eight keys.
struct Numbers {
  std::int64_t i64 = 0;
  std::int32_t i32 = 0;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;
  bool flag = false;
};

struct Balance {
  std::string date;
  // The initialiser does not make the key optional: the form says always, so a missing `cents`
  // fails.
  std::int64_t cents = 0;
};

// Like the bank account draft: optional with default, defaulted fields.
struct AccountDraft {
  // The order of the fields matters for the array form. An array may end after startDate, its
  // fifth element, leaving statedBalance absent and closed false. It cannot leave out id, although
  // that is optional too, because the required name comes after it.
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> iban;
  std::optional<std::string> bookingAccount;
  std::string startDate;
  std::optional<Balance> statedBalance;
  bool closed = false;
};

// Every omission rule once.
struct Shapes {
  std::string text;
  std::optional<std::string> nullable;
  std::optional<std::string> leftOut;
  std::vector<std::string> list;
  std::map<std::string, std::int64_t> map;
  bool onlyTrue = false;
  Value free;
  // Joins two rules: a code of the enumeration when present, null when absent.
  std::optional<Language> language;
};

// The lenient record: {"id":"a","other":[1]} reads, with `other` skipped together with its list.
struct Loose {
  std::string id;
  std::optional<std::int64_t> size;
};

struct Nothing {};

// A null and a missing key both read as absent, so the optional does not tell them apart; absent
// is written as null.
struct Deep {
  std::optional<Value> value;
};

// Tagged variants, shaped like the bank line's parts and decisions.
enum class Origin { linked, recorded, booked };
struct PaymentPart {
  std::int64_t amountCents = 0;
  std::string receiptId;
  std::string entryId;
  // Reads as linked when the key is missing and is written even then, so a text without `origin`
  // comes back with it.
  Origin origin = Origin::linked;
};
struct TransferPart {
  std::int64_t amountCents = 0;
  std::optional<std::string> accountId;
  std::optional<std::string> lineId;
};
// Its one field is also a field of the other two parts, so only the tag can tell which part is
// meant.
struct PrivatePart {
  std::int64_t amountCents = 0;
};
struct Part : std::variant<PaymentPart, TransferPart, PrivatePart> {
  using variant::variant;
};

// Empty, but two separate types, so that the variant can tell the states apart by type alone.
struct Open {};
struct Ignored {};
struct Awaiting {
  std::string note;
};
struct Assigned {
  std::vector<Part> parts;
};
// A default-constructed Decision holds Open, the first alternative. Moving another type to the
// front would change that.
struct Decision : std::variant<Open, Ignored, Awaiting, Assigned> {
  using variant::variant;
};

struct Access {
  std::string url;
  std::string bankCode;
  std::optional<std::uint16_t> tanVersion;
  bool proven = false;
  std::vector<std::string> methods;
};
struct Qonto {
  std::string key;
  std::optional<std::string> coveredFrom;
};
struct Paypal {
  std::string clientId;
  std::string secret;
  std::optional<std::string> coveredFrom;
};
using Connection = std::variant<Access, Qonto, Paypal>;

struct Pay {
  std::int64_t amountCents = 0;
  std::optional<std::uint16_t> instalment;
};
// A variant with a single alternative still carries its tag:
// {"kind":"pay","amountCents":5,"instalment":null}.
struct PartInput : std::variant<Pay> {
  using variant::variant;
};

struct LineChange {
  std::string lineId;
  Decision decision;
};

}  // namespace moraven::records::test

namespace moraven::records {

template <>
inline constexpr auto json_form<test::ShareRequest> = record(
    "ShareRequest", Strict, optional("receiptId", &test::ShareRequest::receiptId),
    optional("recipient", &test::ShareRequest::recipient), always("subject", &test::ShareRequest::subject),
    always("body", &test::ShareRequest::body), always("attachments", &test::ShareRequest::attachments));

template <>
inline constexpr auto json_form<test::GraphSender> = record("GraphSender", Strict,
                                                            always("address", &test::GraphSender::address));

template <>
inline constexpr auto json_codes<test::Language> = codes("de", "en", "es", "fr", "tr", "pl", "hr");
template <>
inline constexpr auto json_codes<test::Pair> = codes("ecb", "manual");

template <>
inline constexpr auto json_form<test::Numbers> =
    record("Numbers", Strict, defaulted("i64", &test::Numbers::i64), defaulted("i32", &test::Numbers::i32),
           defaulted("u8", &test::Numbers::u8), defaulted("u16", &test::Numbers::u16),
           defaulted("u32", &test::Numbers::u32), defaulted("u64", &test::Numbers::u64),
           defaulted("f64", &test::Numbers::f64), defaulted("flag", &test::Numbers::flag));

template <>
inline constexpr auto json_form<test::Balance> = record("Balance", Strict,
                                                        always("date", &test::Balance::date),
                                                        always("cents", &test::Balance::cents));

template <>
inline constexpr auto json_form<test::AccountDraft> =
    record("AccountDraft", Strict, optional_default("id", &test::AccountDraft::id),
           always("name", &test::AccountDraft::name), optional_default("iban", &test::AccountDraft::iban),
           optional_default("bookingAccount", &test::AccountDraft::bookingAccount),
           always("startDate", &test::AccountDraft::startDate),
           optional_default("statedBalance", &test::AccountDraft::statedBalance),
           defaulted("closed", &test::AccountDraft::closed));

// With nothing set, text, nullable, free and language are still written, the second and last as
// null. The keys leftOut, list, map and onlyTrue disappear.
template <>
inline constexpr auto json_form<test::Shapes> = record(
    "Shapes", Strict, always("text", &test::Shapes::text), optional("nullable", &test::Shapes::nullable),
    unless_absent("leftOut", &test::Shapes::leftOut), unless_empty("list", &test::Shapes::list),
    unless_empty("map", &test::Shapes::map), unless_true("onlyTrue", &test::Shapes::onlyTrue),
    defaulted("free", &test::Shapes::free), optional("language", &test::Shapes::language));

template <>
inline constexpr auto json_form<test::Loose> = record("Loose", Lenient, always("id", &test::Loose::id),
                                                      optional("size", &test::Loose::size));

// The type is named because there is no field to deduce it from. Being strict, the record refuses
// every key.
template <>
inline constexpr auto json_form<test::Nothing> = record<test::Nothing>("Nothing", Strict);

template <>
inline constexpr auto json_form<test::Deep> = record("Deep", Strict, optional("value", &test::Deep::value));

template <>
inline constexpr auto json_codes<test::Origin> = codes("linked", "recorded", "booked");

// The alternative of each variant is deduced from its member pointers, so its fields must belong
// to one struct. Names such as "Part::Payment" are for the messages; the JSON carries the tag
// "payment".
template <>
inline constexpr auto json_form<test::Part> = tagged<test::Part>(
    "Part", "kind",
    struct_variant("payment", "Part::Payment", Strict, always("amountCents", &test::PaymentPart::amountCents),
                   always("receiptId", &test::PaymentPart::receiptId),
                   always("entryId", &test::PaymentPart::entryId),
                   defaulted("origin", &test::PaymentPart::origin)),
    struct_variant("transfer", "Part::Transfer", Strict,
                   always("amountCents", &test::TransferPart::amountCents),
                   optional_default("accountId", &test::TransferPart::accountId),
                   optional_default("lineId", &test::TransferPart::lineId)),
    struct_variant("private", "Part::Private", Strict,
                   always("amountCents", &test::PrivatePart::amountCents)));

// The unit variants name their types, having no fields to deduce them from. An awaiting state
// without a note reads as an empty note, whereas an assigned state without parts fails.
template <>
inline constexpr auto json_form<test::Decision> = tagged<test::Decision>(
    "Decision", "state", unit_variant<test::Open>("open"), unit_variant<test::Ignored>("ignored"),
    struct_variant("awaiting", "Decision::Awaiting", Strict, defaulted("note", &test::Awaiting::note)),
    struct_variant("assigned", "Decision::Assigned", Strict, always("parts", &test::Assigned::parts)));

template <>
inline constexpr auto json_form<test::Access> = record("Access", Lenient, always("url", &test::Access::url),
                                                       always("bankCode", &test::Access::bankCode),
                                                       unless_absent("tanVersion", &test::Access::tanVersion),
                                                       unless_true("proven", &test::Access::proven),
                                                       unless_empty("methods", &test::Access::methods));

// Connection is only an alias, so this declares the form of the std::variant itself, for any other
// alias of it too. The "fints" variant takes its fields and its leniency from the form of Access
// above, so a change there changes this one as well.
template <>
inline constexpr auto json_form<test::Connection> = tagged<test::Connection>(
    "Connection", "kind", record_variant<test::Access>("fints"),
    struct_variant("qonto", "Connection::Qonto", Lenient, always("key", &test::Qonto::key),
                   unless_absent("coveredFrom", &test::Qonto::coveredFrom)),
    struct_variant("paypal", "Connection::Paypal", Lenient, always("clientId", &test::Paypal::clientId),
                   always("secret", &test::Paypal::secret),
                   unless_absent("coveredFrom", &test::Paypal::coveredFrom)));

template <>
inline constexpr auto json_form<test::PartInput> = tagged<test::PartInput>(
    "PartInput", "kind",
    struct_variant("pay", "PartInput::Pay", Strict, always("amountCents", &test::Pay::amountCents),
                   optional_default("instalment", &test::Pay::instalment)));

template <>
inline constexpr auto json_form<test::LineChange> = record("LineChange", Strict,
                                                           always("lineId", &test::LineChange::lineId),
                                                           always("decision", &test::LineChange::decision));

}  // namespace moraven::records
