/*
 * Models each choice as a struct derived from `std::variant`, with one plain struct per
 * alternative, and maps it to a tagged JSON object. What the user submits and what is kept are
 * separate types: `PartInput` comes in, `Part` sits in an assigned decision, and no conversion
 * happens here. A decision travels inside a bank change, a settlement inside a payment event. A
 * default-built variant holds its first alternative, so the order of the alternatives matters.
 */
#pragma once
// Union records carried as one JSON object whose tag key names the variant:
// the parts and the decision of a bank line, what the user submits when
// deciding a bank line, the change carried by a payment event and the change
// carried by a bank event. The stored bank `Connection` is in bank.hpp.
//
// The bank change nests the bank module's account, line, balance and rule
// records and its line-source codes; they are template parameters here.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/form_helpers.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"

namespace moraven::records {

// How a payment part of a bank line came about.
enum class PartOrigin { linked, recorded, booked };

// Refers to a settlement entry by receipt id and entry id. Both are plain strings, so a changed
// entry id does not carry over to the parts that name it.
struct PaymentPart {
  std::int64_t amountCents = 0;
  std::string receiptId;
  std::string entryId;
  // A part built without an origin counts as `linked`.
  PartOrigin origin = PartOrigin::linked;
  friend bool operator==(const PaymentPart&, const PaymentPart&) = default;
};
struct TransferPart {
  std::int64_t amountCents = 0;
  std::optional<std::string> accountId;
  // `TransferInput` has no such field, so a submitted transfer cannot name the other line; the
  // value has to come from elsewhere.
  std::optional<std::string> lineId;
  friend bool operator==(const TransferPart&, const TransferPart&) = default;
};
struct PrivatePart {
  std::int64_t amountCents = 0;
  friend bool operator==(const PrivatePart&, const PrivatePart&) = default;
};
// One part of a decided bank line.
struct Part : std::variant<PaymentPart, TransferPart, PrivatePart> {
  using variant::variant;
  friend bool operator==(const Part&, const Part&) = default;
};

// Has no data, so the type alone carries the meaning. Two open decisions are equal, while an open
// and an ignored one differ because the variant compares which alternative it holds first.
struct OpenDecision {
  friend bool operator==(const OpenDecision&, const OpenDecision&) = default;
};
struct IgnoredDecision {
  friend bool operator==(const IgnoredDecision&, const IgnoredDecision&) = default;
};
struct AwaitingDecision {
  std::string note;
  friend bool operator==(const AwaitingDecision&, const AwaitingDecision&) = default;
};
// The parts are kept as given, and the line's own amount is not stored beside them. Code that
// needs the parts to add up to it has to fetch the line and compare.
struct AssignedDecision {
  std::vector<Part> parts;
  friend bool operator==(const AssignedDecision&, const AssignedDecision&) = default;
};
// What the user decided about a bank line.
struct Decision : std::variant<OpenDecision, IgnoredDecision, AwaitingDecision, AssignedDecision> {
  using variant::variant;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// Names a receipt but no entry, in contrast to `LinkInput`, which has to point at one by its id.
struct PayInput {
  std::int64_t amountCents = 0;
  std::string receiptId;
  std::optional<std::string> date;
  // The key is required even when there are no versions to name; the caller then sends an empty
  // list.
  std::vector<std::string> expectedVersions;
  std::optional<std::uint16_t> instalment;
  // May be missing from the JSON, which gives `false`, but null is refused.
  bool writeOffRest = false;
  friend bool operator==(const PayInput&, const PayInput&) = default;
};
// Carries the whole receipt by value instead of an id, so the input stands on its own and a later
// change to the source receipt does not reach it.
struct BookInput {
  std::int64_t amountCents = 0;
  Receipt receipt;
  friend bool operator==(const BookInput&, const BookInput&) = default;
};
struct LinkInput {
  std::int64_t amountCents = 0;
  std::string receiptId;
  std::string entryId;
  friend bool operator==(const LinkInput&, const LinkInput&) = default;
};
// An empty account id is allowed, so code using this must check it before looking up an account.
struct TransferInput {
  std::int64_t amountCents = 0;
  std::optional<std::string> accountId;
  friend bool operator==(const TransferInput&, const TransferInput&) = default;
};
struct PrivateInput {
  std::int64_t amountCents = 0;
  friend bool operator==(const PrivateInput&, const PrivateInput&) = default;
};
// One part the user submits when deciding a bank line.
struct PartInput : std::variant<PayInput, BookInput, LinkInput, TransferInput, PrivateInput> {
  using variant::variant;
  friend bool operator==(const PartInput&, const PartInput&) = default;
};

// Holds the complete settlement, not a difference: with two entries before and one added, the
// change lists three. Applying it means replacing, and an entry left out is gone.
struct SettlementSet {
  std::string receiptId;
  std::vector<std::string> parents;
  Settlement settlement;
  friend bool operator==(const SettlementSet&, const SettlementSet&) = default;
};
// The change a payment event carries.
struct PaymentChange : std::variant<SettlementSet> {
  using variant::variant;
  friend bool operator==(const PaymentChange&, const PaymentChange&) = default;
};

// One change of a receipt's settlement, as the payment event log and the
// vault keep it.
struct PaymentEvent {
  // The initial value serves events built in code. An event read from JSON must bring its own
  // version: a missing key is refused and is not filled in with 11.
  std::uint8_t formatVersion = 11;
  std::string eventId;
  std::string deviceId;
  std::optional<std::string> person;
  std::string occurredAt;
  // Starts out as a `SettlementSet` with empty ids, so an event whose change was never assigned
  // still looks like a real one and would be written.
  PaymentChange change;
  friend bool operator==(const PaymentEvent&, const PaymentEvent&) = default;
};

// The change a bank event carries, over the bank module's records.
template <class Account>
struct AccountChange {
  Account account;
};
template <class Line, class Balance, class LineSource>
struct LinesChange {
  std::string accountId;
  // The braces matter because the type is a template parameter: without them an enum would start
  // with an indeterminate value, with them it starts at zero.
  LineSource source{};
  std::vector<Line> lines;
  std::vector<Balance> balances;
};
// The decision starts as open, the first alternative of `Decision`. Putting another alternative
// first there would change what a fresh `DecisionChange` says.
struct DecisionChange {
  std::string lineId;
  std::vector<std::string> parents;
  Decision decision;
  friend bool operator==(const DecisionChange&, const DecisionChange&) = default;
};
template <class Rule>
struct RuleChange {
  Rule rule;
};
// Both answers are recorded: `same` is written when false too, so two lines judged to be different
// can be told from two lines nobody has judged.
struct DuplicateChange {
  std::string lineId;
  std::string otherId;
  bool same = false;
  friend bool operator==(const DuplicateChange&, const DuplicateChange&) = default;
};
// `Rule` comes before `LineSource` in this list, although `LinesChange` takes `LineSource` as its
// third argument, so check the order when instantiating. The using line spells out
// `BankChangeOf::variant` because the base depends on the template parameters and a bare `variant`
// would not be found in it. No equality is declared, as the account, lines and rule changes have
// none.
template <class Account, class Line, class Balance, class Rule, class LineSource>
struct BankChangeOf : std::variant<AccountChange<Account>, LinesChange<Line, Balance, LineSource>,
                                   DecisionChange, RuleChange<Rule>, DuplicateChange> {
  using BankChangeOf::variant::variant;
};

// --- JSON forms.
// clang-format off

template <>
inline constexpr auto json_codes<PartOrigin> = codes("linked", "recorded", "booked");

// No struct type is named in the calls; the member pointers tie a variant to its struct. All
// fields within one `struct_variant` therefore have to point into the same struct.
template <>
inline constexpr auto json_form<Part> = tagged<Part>("Part", "kind",
    struct_variant("payment", "Part::Payment", Strict,
                   always("amountCents", &PaymentPart::amountCents),
                   always("receiptId", &PaymentPart::receiptId),
                   always("entryId", &PaymentPart::entryId),
                   unless_default("origin", &PaymentPart::origin)),
    struct_variant("transfer", "Part::Transfer", Strict,
                   always("amountCents", &TransferPart::amountCents),
                   optional_default("accountId", &TransferPart::accountId),
                   optional_default("lineId", &TransferPart::lineId)),
    struct_variant("private", "Part::Private", Strict,
                   always("amountCents", &PrivatePart::amountCents)));

// The tag key is `state` here, not `kind` as in the other unions. The two empty structs have no
// member pointers to be recognised by, so `unit_variant` is given the type. An awaiting decision
// with an empty note is written as just {"state":"awaiting"}.
template <>
inline constexpr auto json_form<Decision> = tagged<Decision>("Decision", "state",
    unit_variant<OpenDecision>("open"),
    unit_variant<IgnoredDecision>("ignored"),
    struct_variant("awaiting", "Decision::Awaiting", Strict,
                   unless_empty("note", &AwaitingDecision::note)),
    struct_variant("assigned", "Decision::Assigned", Strict,
                   always("parts", &AssignedDecision::parts)));

// The tags `transfer` and `private` also occur in `Part`, but the field sets are not
// interchangeable: a kept transfer with a `lineId` would be refused here as having an unknown
// field.
template <>
inline constexpr auto json_form<PartInput> = tagged<PartInput>("PartInput", "kind",
    struct_variant("pay", "PartInput::Pay", Strict,
                   always("amountCents", &PayInput::amountCents),
                   always("receiptId", &PayInput::receiptId),
                   optional_default("date", &PayInput::date),
                   always("expectedVersions", &PayInput::expectedVersions),
                   optional_default("instalment", &PayInput::instalment),
                   defaulted("writeOffRest", &PayInput::writeOffRest)),
    struct_variant("book", "PartInput::Book", Strict,
                   always("amountCents", &BookInput::amountCents),
                   always("receipt", &BookInput::receipt)),
    struct_variant("link", "PartInput::Link", Strict,
                   always("amountCents", &LinkInput::amountCents),
                   always("receiptId", &LinkInput::receiptId),
                   always("entryId", &LinkInput::entryId)),
    struct_variant("transfer", "PartInput::Transfer", Strict,
                   always("amountCents", &TransferInput::amountCents),
                   optional_default("accountId", &TransferInput::accountId)),
    struct_variant("private", "PartInput::Private", Strict,
                   always("amountCents", &PrivateInput::amountCents)));

// Even with a single alternative the tag is part of the text, so {"kind":"settlementSet", ...}
// keeps its shape when another kind is added.
template <>
inline constexpr auto json_form<PaymentChange> = tagged<PaymentChange>("Change", "kind",
    struct_variant("settlementSet", "Change::SettlementSet", Strict,
                   always("receiptId", &SettlementSet::receiptId),
                   always("parents", &SettlementSet::parents),
                   always("settlement", &SettlementSet::settlement)));

// The change is nested under its own key, so its tag does not mix with the event's fields. A
// missing `person` leaves no key behind.
template <>
inline constexpr auto json_form<PaymentEvent> = record("PaymentEvent", Strict,
    always("formatVersion", &PaymentEvent::formatVersion),
    always("eventId", &PaymentEvent::eventId),
    always("deviceId", &PaymentEvent::deviceId),
    unless_absent("person", &PaymentEvent::person),
    always("occurredAt", &PaymentEvent::occurredAt),
    always("change", &PaymentEvent::change));

// Covers every instantiation of the bank change, provided the nested types have JSON forms of
// their own. An empty `lines` is still written, an empty `balances` is not, so a consumer must
// read a missing `balances` as none.
template <class A, class L, class B, class R, class S>
inline constexpr auto json_form<BankChangeOf<A, L, B, R, S>> = tagged<BankChangeOf<A, L, B, R, S>>("Change", "kind",
    struct_variant("account", "Change::Account", Strict,
                   always("account", &AccountChange<A>::account)),
    struct_variant("lines", "Change::Lines", Strict,
                   always("accountId", &LinesChange<L, B, S>::accountId),
                   always("source", &LinesChange<L, B, S>::source),
                   always("lines", &LinesChange<L, B, S>::lines),
                   unless_empty("balances", &LinesChange<L, B, S>::balances)),
    struct_variant("decision", "Change::Decision", Strict,
                   always("lineId", &DecisionChange::lineId),
                   always("parents", &DecisionChange::parents),
                   always("decision", &DecisionChange::decision)),
    struct_variant("rule", "Change::Rule", Strict,
                   always("rule", &RuleChange<R>::rule)),
    struct_variant("duplicate", "Change::Duplicate", Strict,
                   always("lineId", &DuplicateChange::lineId),
                   always("otherId", &DuplicateChange::otherId),
                   always("same", &DuplicateChange::same)));

// clang-format on

}  // namespace moraven::records
