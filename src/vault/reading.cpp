/*
 * Checks the files of a vault read and turns the acceptable ones into a VerifiedVault.
 * verify_vault_entries takes the raw entries one by one, classifies each path, applies the limits
 * and hands the bytes to read_vault_entry, which parses, lifts to today's format, checks and
 * stores. A refused entry becomes a problem and the loop goes on, while a breach of the limits or
 * a duplicate path fails the whole read. At the end first_depended_on compares the refused receipt
 * events with the accepted ones and turns a dependency between them into a failure. The receipt
 * validator is process-wide state and has to be installed before a read for its rules to apply.
 */
#include "vault/reading.hpp"

#include <initializer_list>
#include <set>
#include <string_view>

#include "bank_statements/event_log.hpp"
#include "core/installed.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "settlements/event_log.hpp"
#include "storage/files.hpp"
#include "tax_events/tax_event_rules.hpp"
#include "vault/filing_events.hpp"
#include "vault/workspace_events.hpp"

namespace moraven::vault {

namespace {

using records::Value;

// Shared by all reads: set_receipt_validator fills it and check_incoming_receipt_version asks for
// it on each receipt event, so a validator installed later affects only the events read after
// that.
core::Installed<ReceiptValidator> receipt_validator;

// The kind's own generic refusal text, for events whose members are missing, of the wrong type or
// malformed; more specific faults get their own message at the check that finds them.
std::unexpected<std::string> invalid(EventKind kind) { return fail(i18n::translate(kind_info(kind).invalid_key)); }

// Looks only at the object's direct members and says nothing about missing ones: an empty object
// passes, and so does an unknown key nested inside "payload". Required members are left to the
// validation that follows.
bool only_keys(const Value& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& member : object.as_object()) {
    bool known = false;
    for (auto key : allowed)
      if (member.key == key) known = true;
    if (!known) return false;
  }
  return true;
}

// The members each kind's record holds; anything else is a field of a newer program.
bool has_known_fields(EventKind kind, const Value& event) {
  // The lists name the members of today's format, so this must run after read_versioned has lifted
  // an older event. A new top-level member has to be added here as well, or every event carrying
  // it is refused.
  switch (kind) {
    case EventKind::receipt:
      return only_keys(event, {"formatVersion", "eventId", "receiptId", "revision", "parentEventIds", "occurredAt",
                               "deviceId", "person", "kind", "payload", "deletion"});
    case EventKind::workspace:
      return only_keys(event,
                       {"formatVersion", "eventId", "revision", "occurredAt", "deviceId", "person", "changed", "payload"});
    case EventKind::master:
      return only_keys(event, {"formatVersion", "eventId", "entityType", "entityId", "revision", "occurredAt",
                               "deviceId", "person", "kind", "payload"});
    case EventKind::filing:
      return only_keys(event, {"formatVersion", "eventId", "deviceId", "person", "sentAt", "kind", "period",
                               "transferTicket", "recordSha256", "protocolFile", "corrects", "reported", "revoked"});
    case EventKind::bank:
      return only_keys(event, {"formatVersion", "eventId", "deviceId", "person", "occurredAt", "revision", "change"});
    case EventKind::tax:
      return only_keys(event,
                       {"formatVersion", "eventId", "deviceId", "person", "recordedAt", "replaces", "assessment"});
    case EventKind::payment:
      return true;  // the payment record's own reader refuses unknown members
  }
  return true;
}

// Null covers both a missing member and one that is no string, so callers need a single check; an
// empty string still gives a pointer. The pointer refers into `object` and must not outlive it or
// a change to it.
const std::string* text_of(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// For ids that are compared as plain text, where two spellings of one UUID would count as two
// different ids.
bool canonical_member(const Value& object, std::string_view key) {
  const std::string* text = text_of(object, key);
  return text != nullptr && is_canonical_uuid(*text);
}

// Tests with database::is_uuid_text instead of is_canonical_uuid; workspace events use it for both
// of their ids, master events for the device id only.
bool uuid_member(const Value& object, std::string_view key) {
  const std::string* text = text_of(object, key);
  return text != nullptr && database::is_uuid_text(*text);
}

// The person is optional: missing and null both pass, but a value that is present must be a
// canonical UUID.
bool person_ok(const Value& object) {
  const Value* person = object.find("person");
  return person == nullptr || person->is_null() || (person->is_string() && is_canonical_uuid(person->as_string()));
}

// The upper bound, 9223372036854775807, is the largest value a signed 64-bit integer holds, so an
// accepted revision can be converted to one without turning negative. Zero passes, a negative or
// fractional number does not.
bool revision_ok(const Value& object) {
  const Value* v = object.find("revision");
  return v != nullptr && v->kind() == Value::Kind::unsigned_integer &&
         v->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX);
}

// The member must be present and parse as an RFC 3339 time; the parsed value is dropped, and no
// order or range of times is checked.
bool time_ok(const Value& object, std::string_view key) {
  const std::string* text = text_of(object, key);
  return text != nullptr && parse_rfc3339_millis(*text).has_value();
}

// Runs in stages that rely on each other: the ids are proven first, so the later stages can
// dereference `id`, `kind` and "receiptId" without testing them again. `expected_id` comes from
// the entry's path, which ties the content of a file to its name.
Status validate_receipt_event(const Value& e, std::string_view expected_id) {
  const std::string* id = text_of(e, "eventId");
  const std::string* kind = text_of(e, "kind");
  if (id == nullptr || *id != expected_id || !is_canonical_uuid(*id) || !canonical_member(e, "receiptId") ||
      !canonical_member(e, "deviceId") || !person_ok(e) || !revision_ok(e) || !time_ok(e, "occurredAt") ||
      kind == nullptr || (*kind != "upsert" && *kind != "delete"))
    return invalid(EventKind::receipt);
  // The list must be present but may be empty, as for an event that follows no other. Each parent
  // must be a canonical id, named once, and not the event itself.
  const Value* parents = e.find("parentEventIds");
  bool parents_ok = parents != nullptr && parents->is_array() && parents->as_array().size() <= 100'000;
  if (parents_ok) {
    // The views point into the strings of `e`, which outlives this set, so up to 100,000 ids are
    // compared without copying them.
    std::set<std::string_view> seen;
    for (const Value& parent : parents->as_array())
      if (!parent.is_string() || !is_canonical_uuid(parent.as_string()) || parent.as_string() == *id ||
          !seen.insert(parent.as_string()).second)
        parents_ok = false;
  }
  if (!parents_ok) return fail(i18n::translate("core-storage.vaultReceiptParentsInvalid"));
  // A missing or null deletion is fine for both kinds of event; a group that is present is
  // accepted only on a "delete".
  if (const Value* deletion = e.find("deletion"); deletion != nullptr && !deletion->is_null()) {
    const std::string* source = deletion->is_object() ? text_of(*deletion, "sourceId") : nullptr;
    const Value* members = deletion->is_object() ? deletion->find("members") : nullptr;
    bool ok = *kind == "delete" && source != nullptr && is_canonical_uuid(*source) && members != nullptr &&
              members->is_array() && !members->as_array().empty() && members->as_array().size() <= 2;
    if (ok) {
      // The cancellation's id is computed from the source id and not read from the event, so the
      // event cannot choose which second receipt belongs to its group.
      const std::string cancellation = database::cancellation_receipt_id(*source);
      std::set<std::string> ids;
      for (const Value& member : members->as_array()) {
        const std::string* member_id = member.is_object() ? text_of(member, "id") : nullptr;
        const std::string* version = member.is_object() ? text_of(member, "versionEventId") : nullptr;
        // A group holds the invoice and at most its own cancellation: a
        // member naming any other receipt would trash it on every device.
        if (member_id == nullptr || (*member_id != *source && *member_id != cancellation) || version == nullptr ||
            !is_canonical_uuid(*version) || *version == *id || !ids.insert(*member_id).second)
          ok = false;
      }
      // The group must contain its source and the receipt this event deletes. With source S and
      // cancellation C, the members [S] are valid only in an event for S; an event for C needs
      // both S and C, and [C] alone is refused in either case.
      if (ok && (!ids.contains(*source) || !ids.contains(*text_of(e, "receiptId")))) ok = false;
    }
    if (!ok) return fail(i18n::translate("core-storage.deletionGroupInvalid"));
  }
  const Value* payload = e.find("payload");
  bool has_payload = payload != nullptr && !payload->is_null();
  // A payload that is null counts as absent, so a "delete" may carry the member as long as it
  // holds nothing.
  if (*kind == "delete" && has_payload) return fail(i18n::translate("core-storage.vaultEventContradictory"));
  if (*kind == "upsert") {
    // Each step yields null when the one before failed, so a missing payload, one that is no
    // object and a receipt without a text id all end in the same refusal. The id inside the
    // receipt must equal the event's "receiptId", or the version would be filed under another
    // receipt.
    const Value* receipt = has_payload && payload->is_object() ? payload->find("receipt") : nullptr;
    const std::string* receipt_id = receipt != nullptr && receipt->is_object() ? text_of(*receipt, "id") : nullptr;
    if (receipt_id == nullptr || *receipt_id != *text_of(e, "receiptId"))
      return fail(i18n::translate("core-storage.vaultEventContradictory"));
    // Reached only when the receipt was found, which proves `payload` is a non-null object. The
    // hash is optional, since a receipt need not have an original.
    if (const Value* hash = payload->find("contentHash"); hash != nullptr && !hash->is_null()) {
      if (!hash->is_string()) return fail(i18n::translate("core-storage.vaultFileHashInvalid"));
      TRY(check_sha256_name(hash->as_string()));
    }
  }
  return {};
}

// A version another device wrote must read as a receipt and pass the rules a
// receipt saved here passes; one that does not never reaches a row, not even
// with default values.
Status check_incoming_receipt_version(const Value& event) {
  const Value* payload = event.find("payload");
  const Value* receipt = payload != nullptr && payload->is_object() ? payload->find("receipt") : nullptr;
  // A "delete" carries no payload and has nothing to check here. An "upsert" without a receipt
  // does not get this far, because validate_event runs first and refuses it.
  if (receipt == nullptr) return {};
  auto version = records::read_value<records::Receipt>(*receipt);
  if (!version) return invalid(EventKind::receipt);
  // With no validator installed the version only has to be readable as a receipt; the rules for
  // saved receipts are then not applied.
  if (auto validate = receipt_validator.get()) TRY(validate(*version));
  return {};
}

// Needed although read_versioned already looked at the version, because validate_event can be
// called from outside with a value that did not pass through there.
Status check_version(EventKind kind, const Value& event) {
  const Value* version = event.find("formatVersion");
  if (version == nullptr || version->kind() != Value::Kind::unsigned_integer) return invalid(kind);
  return formats::check_format_version(kind_info(kind).component, version->as_unsigned());
}

// Parses the bytes and lifts an older format to today's; the kind's invalid
// text for anything that is no JSON object with a format version.
Result<Value> read_versioned(std::string_view bytes, formats::FormatComponent component,
                             const std::string& invalid_text) {
  Value value;
  std::string error;
  if (!records::parse_json_to(bytes, value, error) || !value.is_object()) return fail(invalid_text);
  const Value* version = value.find("formatVersion");
  // Version 0 is refused with the kind's invalid text before the format rules are asked about it.
  if (version == nullptr || version->kind() != Value::Kind::unsigned_integer || version->as_unsigned() == 0)
    return fail(invalid_text);
  TRY(formats::accept_event_format(component, version->as_unsigned(), value));
  return value;
}

// Tells two refusals apart: a product or layout that is missing or no text makes the manifest
// invalid, while readable text with other values makes the vault incompatible. Nothing from the
// manifest is kept.
Status read_manifest(std::string_view bytes) {
  std::string invalid_text = i18n::translate("core-storage.vaultManifestInvalid");
  Value value = TRY(read_versioned(bytes, formats::FormatComponent::vault, invalid_text));
  if (!only_keys(value, {"product", "formatVersion", "layout"}))
    return fail(i18n::translate("core-storage.vaultFieldsUnsupported"));
  const std::string* product = text_of(value, "product");
  const std::string* layout = text_of(value, "layout");
  if (product == nullptr || layout == nullptr) return fail(invalid_text);
  if (*product != "Moraven" || *layout != "append-only-directory")
    return fail(i18n::translate("core-storage.vaultFormatIncompatible"));
  return {};
}

// Returns the vault's id; unlike in the manifest, a different product counts as invalid here and
// not as incompatible.
Result<std::string> read_identity(std::string_view bytes) {
  std::string invalid_text = i18n::translate("core-storage.vaultIdentityInvalid");
  Value value = TRY(read_versioned(bytes, formats::FormatComponent::vaultIdentity, invalid_text));
  if (!only_keys(value, {"product", "formatVersion", "vaultId"}))
    return fail(i18n::translate("core-storage.vaultFieldsUnsupported"));
  const std::string* product = text_of(value, "product");
  const std::string* id = text_of(value, "vaultId");
  if (product == nullptr || *product != "Moraven" || id == nullptr || !is_canonical_uuid(*id))
    return fail(invalid_text);
  return *id;
}

bool receipt_event_path(const VaultEntryClass& entry) {
  const auto* event = std::get_if<EventEntry>(&entry);
  return event != nullptr && event->kind == EventKind::receipt;
}

// The receipt a refused receipt event names, when its file reads that far.
std::optional<std::string> receipt_id_in(std::string_view bytes) {
  Value value;
  std::string error;
  // Parses without looking at "formatVersion", so an event refused because of its version can
  // still name its receipt. That lets first_depended_on find other versions of the same receipt.
  if (!records::parse_json_to(bytes, value, error) || !value.is_object()) return std::nullopt;
  const std::string* id = text_of(value, "receiptId");
  if (id == nullptr || !is_canonical_uuid(*id)) return std::nullopt;
  return *id;
}

}  // namespace

void set_receipt_validator(ReceiptValidator validate) { receipt_validator.set(std::move(validate)); }

// Adds up the per-kind maps; originals and the single files of the vault are not counted.
std::size_t VerifiedVault::event_count() const {
  std::size_t n = 0;
  for (const auto& map : events) n += map.size();
  return n;
}

// Expects an event already in today's format and stores nothing. Receipt, workspace and master
// events are checked on the raw JSON, the other kinds are first read into their record type and
// then passed to that module's own rules. The check for unknown top-level members is done by
// read_vault_entry, so a direct caller gets it only from the readers that refuse such members
// themselves.
Status validate_event(EventKind kind, const Value& event, std::string_view expected_id) {
  TRY(check_version(kind, event));
  switch (kind) {
    case EventKind::receipt:
      return validate_receipt_event(event, expected_id);
    case EventKind::workspace: {
      const std::string* id = text_of(event, "eventId");
      const Value* payload = event.find("payload");
      if (id == nullptr || *id != expected_id || !uuid_member(event, "eventId") || !uuid_member(event, "deviceId") ||
          !person_ok(event) || !revision_ok(event) || !time_ok(event, "occurredAt") || payload == nullptr ||
          !payload->is_object())
        return invalid(kind);
      return check_workspace_event_body(event);
    }
    case EventKind::master: {
      const std::string* id = text_of(event, "eventId");
      const std::string* type = text_of(event, "entityType");
      const std::string* change = text_of(event, "kind");
      // "payload" must be present but may be null or of any type, as only its existence is tested;
      // "entityId" must be text that is not empty, but need not be a UUID.
      if (id == nullptr || *id != expected_id || !is_canonical_uuid(*id) || !uuid_member(event, "deviceId") ||
          !person_ok(event) || !revision_ok(event) || !time_ok(event, "occurredAt") || type == nullptr ||
          text_of(event, "entityId") == nullptr || text_of(event, "entityId")->empty() || change == nullptr ||
          event.find("payload") == nullptr)
        return invalid(kind);
      if (*type != "customer" && *type != "service")
        return fail(i18n::translate("core-receipts.vaultMasterDataTypeUnknown"));
      return {};
    }
    case EventKind::payment: {
      auto payment = records::read_value<records::PaymentEvent>(event);
      // The reader's error text decides the message: one that starts with "unknown field `" is
      // reported as unsupported fields, anything else as an invalid event. Changing that wording
      // in the reader would silently turn the first case into the second.
      if (!payment)
        return payment.error().starts_with("unknown field `")
                   ? fail(i18n::translate("core-storage.vaultFieldsUnsupported"))
                   : invalid(kind);
      return settlements::validate_payment_event(*payment, expected_id);
    }
    case EventKind::filing: {
      auto filing = records::read_value<records::Filing>(event);
      if (!filing) return invalid(kind);
      return validate_filing_event(*filing, expected_id);
    }
    case EventKind::bank: {
      auto bank = records::read_value<bank_statements::BankEvent>(event);
      if (!bank)
        return bank.error().starts_with("unknown field `")
                   ? fail(i18n::translate("core-storage.vaultFieldsUnsupported"))
                   : invalid(kind);
      return bank_statements::validate_bank_event(*bank, expected_id);
    }
    case EventKind::tax: {
      auto tax_event = records::read_value<tax_events::TaxEvent>(event);
      // "person" is checked on the raw event in addition to the record, so a value that is neither
      // null nor a canonical UUID is refused here.
      if (!tax_event || !person_ok(event)) return invalid(kind);
      return tax_events::validate_tax_event(*tax_event, expected_id);
    }
  }
  return {};
}

// Stores into `vault` only after an entry has passed all its checks, so a refusal leaves the vault
// as it was. `bytes` is an rvalue reference, which by itself moves nothing; the caller relies on
// the bytes of a refused event still being there.
Status read_vault_entry(const VaultEntryClass& entry, const std::string& path, std::string&& bytes,
                        VerifiedVault& vault) {
  if (std::holds_alternative<ManifestEntry>(entry)) return read_manifest(bytes);
  if (std::holds_alternative<IdentityEntry>(entry)) {
    vault.vault_id = TRY(read_identity(bytes));
    return {};
  }
  if (std::holds_alternative<CompatibilityEntry>(entry)) return formats::check_vault_compatibility(path, bytes);
  if (const auto* original = std::get_if<OriginalEntry>(&entry)) {
    // An original is named by the SHA-256 of its content, so hashing the bytes again shows whether
    // they are the ones the path promises. This must come before the move below empties `bytes`.
    if (storage::sha256_hex(bytes) != original->hash)
      return fail(i18n::translate("core-storage.vaultOriginalDamaged"));
    vault.originals[path] = std::move(bytes);
    return {};
  }
  const auto& event_entry = std::get<EventEntry>(entry);
  EventKind kind = event_entry.kind;
  // The order matters: lifting first, then the unknown members, then the values, because the later
  // checks know only today's format. A receipt is read as a full record last, once its event is
  // known to be consistent.
  Value value = TRY(read_versioned(bytes, kind_info(kind).component, i18n::translate(kind_info(kind).invalid_key)));
  if (!has_known_fields(kind, value)) return fail(i18n::translate("core-storage.vaultFieldsUnsupported"));
  TRY(validate_event(kind, value, event_entry.id));
  if (kind == EventKind::receipt) TRY(check_incoming_receipt_version(value));
  vault.of(kind)[event_entry.id] = std::move(value);
  return {};
}

// Has two outcomes for trouble: a fault of one entry is listed in `problems` and the rest is still
// read, while too many entries, a duplicate path, too many bytes or a refused event that others
// depend on returns an error and no vault.
Result<VerifiedVault> verify_vault_entries(std::vector<VaultEntry> entries) {
  if (entries.size() > kMaxEntriesPerRead) return fail(i18n::translate("core-storage.vaultTooManyEntries"));
  VerifiedVault vault;
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (auto& entry : entries) {
    auto problem = [&](std::string message, std::optional<std::string> receipt_id = std::nullopt) {
      // Tested before the message is wrapped, since an update notice has to keep its exact text to
      // be recognised; only other messages get the short path of the file added.
      bool update = formats::parse_update_required(message).has_value();
      if (!update)
        message = i18n::translate("core-storage.vaultFileAffected",
                                  {{"error", message}, {"file", short_vault_path(entry.path)}});
      vault.problems.push_back({entry.path, std::move(message), update, std::move(receipt_id)});
    };
    auto classified = classify_vault_path(entry.path);
    if (!classified) {
      // Bypasses `problem`, so the classifier's message is stored as it is, without the file name
      // added and without being marked as an update notice.
      vault.problems.push_back({entry.path, classified.error(), false});
      continue;
    }
    // A repeated path fails the read instead of letting the later entry replace the earlier one in
    // the maps.
    if (!seen.insert(entry.path).second) return fail(i18n::translate("core-storage.vaultDuplicateEntries"));
    if (auto size = check_entry_size(*classified, entry.bytes.size()); !size) {
      problem(size.error());
      continue;
    }
    // Entries refused for their own size were skipped above and do not count. The limit is
    // inclusive and is tested before the entry is parsed or hashed.
    total += entry.bytes.size();
    if (total > kMaxBytesPerRead) return fail(i18n::translate("core-storage.vaultTooLarge", {{"mb", 512}}));
    // Only an original's bytes are taken; an event's stay here to tell what a
    // refused event belonged to.
    if (auto read = read_vault_entry(*classified, entry.path, std::move(entry.bytes), vault); !read) {
      problem(read.error(), receipt_event_path(*classified) ? receipt_id_in(entry.bytes) : std::nullopt);
      continue;
    }
    vault.accepted_paths.push_back(entry.path);
  }
  // Can only run after the loop, because an accepted event that depends on a refused one may come
  // before or after it in the input. The error is the message of the refused entry, so the caller
  // learns the cause and not the dependent event.
  if (auto depended = first_depended_on(vault, vault.problems)) return fail(vault.problems[*depended].message);
  return vault;
}

// Returns the index into `problems` of the first refused receipt event that an accepted one builds
// on. If event E1 of receipt R1 is refused, an accepted event of R1 is a hit even without naming
// E1, and so is an event of R2 that lists E1 as a parent. An accepted event of R2 without any link
// to E1 or R1 is not, and with no hit the result is empty.
std::optional<std::size_t> first_depended_on(const VerifiedVault& vault, const std::vector<EntryProblem>& problems) {
  const auto& kept = vault.of(EventKind::receipt);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const EntryProblem& problem = problems[i];
    auto classified = classify_vault_path(problem.path);
    // Refused entries of other kinds, such as a damaged original or a payment event, are passed
    // over and do not hold back the accepted ones.
    if (!classified || !receipt_event_path(*classified)) continue;
    const std::string& event_id = std::get<EventEntry>(*classified).id;
    // A file that does not even name its receipt is no version of any; what
    // links to it by its id still depends on it.
    const std::string* receipt = problem.receipt_id ? &*problem.receipt_id : nullptr;
    // False whenever the refused file named no receipt, so two missing ids never count as a match.
    auto names_receipt = [&](const std::string* text) { return receipt && text && *text == *receipt; };
    for (const auto& [id, event] : kept) {
      if (id == event_id || names_receipt(text_of(event, "receiptId"))) return i;
      if (const Value* parents = event.find("parentEventIds"); parents != nullptr && parents->is_array())
        for (const Value& parent : parents->as_array())
          if (parent.is_string() && parent.as_string() == event_id) return i;
      // A deletion group links receipts too: naming the refused receipt as source or member, or
      // the refused event as a member's version, makes the accepted event depend on it.
      if (const Value* deletion = event.find("deletion"); deletion != nullptr && deletion->is_object()) {
        if (names_receipt(text_of(*deletion, "sourceId"))) return i;
        if (const Value* members = deletion->find("members"); members != nullptr && members->is_array())
          for (const Value& member : members->as_array()) {
            const std::string* member_id = member.is_object() ? text_of(member, "id") : nullptr;
            const std::string* version = member.is_object() ? text_of(member, "versionEventId") : nullptr;
            if (names_receipt(member_id) || (version && *version == event_id)) return i;
          }
      }
    }
  }
  return std::nullopt;
}

// Takes the number of entries the vault would hold after the pass, not the number being added;
// exactly kMaxVaultEntries is still allowed.
Status check_vault_growth(std::size_t entries_after_pass) {
  if (entries_after_pass <= kMaxVaultEntries) return {};
  return fail(i18n::translate("core-storage.vaultGrowthRefused"));
}

}  // namespace moraven::vault
