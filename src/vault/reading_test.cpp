/*
 * Feeds handwritten vault entries, sound and broken, to verify_vault_entries and checks what
 * becomes of them: kept, set aside with a particular message, or the end of the whole batch. The
 * builders return event JSON that is accepted as it stands, and a test alters one detail through
 * an argument or by replacing text, so a refusal points at that detail. read_one reduces a batch
 * of one entry to its message, and affected builds the message to expect. Tests about entries that
 * depend on each other, or about their number, call verify_vault_entries directly.
 */
#include "vault/reading.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "storage/files.hpp"

namespace moraven::vault {
namespace {

// Serves as both event id and file name; the two have to agree for an event to be kept.
constexpr const char* kId = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
constexpr const char* kReceipt = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Goes through the program's own JSON writer, so the payload keeps the shape the reader expects
// when fields are added to Receipt.
std::string receipt_json(std::string_view receipt_id) {
  records::Receipt receipt;
  receipt.id = receipt_id;
  receipt.kind = "expense";
  receipt.vendor = "Bäckerei";
  receipt.invoiceDate = "2026-01-02";
  receipt.taxCase = "tax-exempt";
  receipt.currency = "EUR";
  receipt.category = "Sonstiges";
  receipt.status = "Zu prüfen";
  return records::write_json(receipt);
}

// `extra` lands inside the outer object right after the payload, so it must be empty or start with
// a comma. The tests also search this text for "[]" and "upsert"; both stand before the payload,
// so the first match is the envelope's own field and not something inside the receipt.
std::string receipt_event(std::string_view extra, unsigned version = 39, std::string_view id = kId,
                          std::string_view receipt_id = kReceipt) {
  return fmt::format(
      R"({{"formatVersion":{},"eventId":"{}","receiptId":"{}","revision":1,"parentEventIds":[],"occurredAt":"2026-01-02T03:04:05+00:00","deviceId":"{}","kind":"upsert","payload":{{"receipt":{}}}{}}})",
      version, id, receipt_id, kReceipt, receipt_json(receipt_id), extra);
}

// A delete of `receipt` that takes the members' receipts along as one group.
std::string group_delete(std::string_view id, std::string_view receipt, std::string_view source,
                         const std::vector<std::string>& members) {
  // The list doubles as the separator flag: while it is empty no comma is written, so two members
  // give {..},{..}. Duplicates in `members` are written out as given.
  std::string listed;
  for (const auto& member : members)
    listed += fmt::format(R"({}{{"id":"{}","versionEventId":"{}"}})", listed.empty() ? "" : ",", member,
                          "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a");
  return fmt::format(
      R"({{"formatVersion":39,"eventId":"{}","receiptId":"{}","revision":2,"parentEventIds":[],"occurredAt":"2026-01-02T03:04:05+00:00","deviceId":"{}","kind":"delete","deletion":{{"sourceId":"{}","reason":"Storno","members":[{}]}}}})",
      id, receipt, kReceipt, source, listed);
}

// Empty means the entry was kept. A batch refused as a whole also returns empty, but fails the
// expectation first. It is EXPECT and not ASSERT because ASSERT can only leave a function that
// returns void.
std::string read_one(const std::string& path, std::string bytes) {
  auto vault = verify_vault_entries({{path, std::move(bytes)}});
  EXPECT_TRUE(vault.has_value());
  if (!vault || vault->problems.empty()) return {};
  return vault->problems.front().message;
}

std::string affected(const std::string& error, const std::string& path) {
  return i18n::translate("core-storage.vaultFileAffected", {{"error", error}, {"file", short_vault_path(path)}});
}

TEST(VaultReading, each_refused_entry_names_its_reason_and_its_file) {
  std::string event_path = std::string("events/") + kId + ".json";
  // Each row is path, bytes and expected error. The fourth event is well formed but carries
  // another id than its file name, the fifth breaks off before its closing brace, and the vault id
  // is refused for its upper-case letters.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {event_path, receipt_event(R"(,"colour":"red")"), i18n::translate("core-storage.vaultFieldsUnsupported")},
      {event_path, receipt_event("", 0), i18n::translate("core-storage.vaultReceiptEventInvalid")},
      {event_path, receipt_event("", 25), formats::format_too_old_error(25)},
      {event_path, receipt_event("", 39, "11111111-2222-4333-8444-555555555555"),
       i18n::translate("core-storage.vaultReceiptEventInvalid")},
      {event_path, R"({"formatVersion":39,"eventId":")" + std::string(kId) + "\"",
       i18n::translate("core-storage.vaultReceiptEventInvalid")},
      {"manifest.json", R"({"formatVersion":1,"layout":"append-only","product":"Moraven"})",
       i18n::translate("core-storage.vaultFormatIncompatible")},
      {"manifest.json", R"({"formatVersion":1,"layout":"append-only-directory"})",
       i18n::translate("core-storage.vaultManifestInvalid")},
      {"vault.json", R"({"product":"Moraven","formatVersion":1,"vaultId":"6F1C2B9E-7A3D-4C5E-9B8A-1D2E3F4A5B6C"})",
       i18n::translate("core-storage.vaultIdentityInvalid")},
  };
  for (const auto& [path, bytes, error] : cases) EXPECT_EQ(read_one(path, bytes), affected(error, path)) << bytes;
}

TEST(VaultReading, an_event_of_a_newer_program_is_reported_without_the_file_name) {
  // 40 is one above the current format 39. The message has to parse as an update request, so it
  // must arrive bare and not wrapped by the text that affected builds.
  auto message = read_one(std::string("events/") + kId + ".json", receipt_event("", 40));
  EXPECT_TRUE(formats::parse_update_required(message).has_value()) << message;
}

TEST(VaultReading, an_older_supported_event_is_lifted_to_the_current_format) {
  // 26 is the oldest format accepted here; the table above has 25 refused as too old.
  auto vault = verify_vault_entries({{std::string("events/") + kId + ".json", receipt_event("", 26)}});
  ASSERT_TRUE(vault.has_value());
  ASSERT_THAT(vault->problems, ::testing::IsEmpty());
  // The kept object itself says 39, so code behind the reader sees one format whatever the file
  // said.
  EXPECT_EQ(vault->of(EventKind::receipt).at(kId).find("formatVersion")->as_unsigned(), 39u);
}

TEST(VaultReading, tax_events_are_held_to_the_rules_of_their_assessment) {
  const std::string path = std::string("tax/") + kId + ".json";
  auto tax_event = [](int year) {
    return fmt::format(
        R"({{"formatVersion":2,"eventId":"{}","deviceId":"{}","recordedAt":"2026-01-02T03:04:05Z",)"
        R"("assessment":{{"tax":"income","year":{},"dated":"2026-01-02","assessedCents":0}}}})",
        kId, kReceipt, year);
  };
  // The two events differ only in the year, so the refusal of 1999 comes from the assessment's
  // rules and not from the envelope.
  EXPECT_EQ(read_one(path, tax_event(2025)), "");
  EXPECT_EQ(read_one(path, tax_event(1999)),
            affected(i18n::translate("core-storage.vaultTaxEventInvalid"), path));
}

TEST(VaultReading, originals_must_carry_the_hash_of_their_bytes_in_lower_case) {
  std::string bytes = "%PDF-1.7";
  std::string hash = storage::sha256_hex(bytes);
  std::string upper = hash;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read_one("objects/" + hash + ".pdf", bytes), "");
  // Same bytes and same digest, yet refused: the name is compared as text, so one original cannot
  // be stored under two spellings.
  EXPECT_EQ(read_one("objects/" + upper + ".pdf", bytes),
            affected(i18n::translate("core-storage.vaultOriginalDamaged"), "objects/" + upper + ".pdf"));
}

TEST(VaultReading, receipt_events_contradicting_themselves_are_refused) {
  std::string path = std::string("events/") + kId + ".json";
  std::string delete_with_payload = receipt_event("");
  // Both words have six letters. The payload stays behind, and a delete that still carries a
  // receipt contradicts itself.
  delete_with_payload.replace(delete_with_payload.find("upsert"), 6, "delete");
  EXPECT_EQ(read_one(path, delete_with_payload), affected(i18n::translate("core-storage.vaultEventContradictory"), path));
  std::string own_parent = receipt_event("");
  // Turns the empty parent list into one naming the event's own id, a cycle of length one.
  own_parent.replace(own_parent.find("[]"), 2, std::string("[\"") + kId + "\"]");
  EXPECT_EQ(read_one(path, own_parent), affected(i18n::translate("core-storage.vaultReceiptParentsInvalid"), path));
}

TEST(VaultReading, a_deletion_group_holds_only_the_invoice_and_its_own_cancellation) {
  const std::string path = std::string("events/") + kId + ".json";
  const std::string invoice = kReceipt;
  const std::string cancellation = database::cancellation_receipt_id(invoice);
  const std::string unrelated = "11111111-2222-4333-8444-555555555555";
  const std::string refused = affected(i18n::translate("core-storage.deletionGroupInvalid"), path);
  // A group of one is valid, and so is the pair seen from either side: the next two lines delete
  // the invoice and then its cancellation, with the members in either order.
  EXPECT_EQ(read_one(path, group_delete(kId, invoice, invoice, {invoice})), "");
  EXPECT_EQ(read_one(path, group_delete(kId, invoice, invoice, {invoice, cancellation})), "");
  EXPECT_EQ(read_one(path, group_delete(kId, cancellation, invoice, {cancellation, invoice})), "");
  // A crafted delete that would take an unrelated receipt to the trash on every device.
  EXPECT_EQ(read_one(path, group_delete(kId, invoice, invoice, {invoice, unrelated})), refused);
  // Naming the unrelated receipt as the deleted one does not help; membership is judged against
  // the source invoice.
  EXPECT_EQ(read_one(path, group_delete(kId, unrelated, invoice, {invoice, unrelated})), refused);
  // The cancellation belongs to the group, but may be listed only once.
  EXPECT_EQ(read_one(path, group_delete(kId, invoice, invoice, {invoice, cancellation, cancellation})), refused);
}

TEST(VaultReading, a_version_that_is_no_receipt_is_refused) {
  const std::string path = std::string("events/") + kId + ".json";
  // The ids match and the JSON is sound; only the receipt's other fields are absent, so this
  // reaches the check of the receipt itself.
  std::string bare = fmt::format(
      R"({{"formatVersion":39,"eventId":"{}","receiptId":"{}","revision":1,"parentEventIds":[],"occurredAt":"2026-01-02T03:04:05+00:00","deviceId":"{}","kind":"upsert","payload":{{"receipt":{{"id":"{}"}}}}}})",
      kId, kReceipt, kReceipt, kReceipt);
  EXPECT_EQ(read_one(path, bare), affected(i18n::translate("core-storage.vaultReceiptEventInvalid"), path));
}

TEST(VaultReading, a_refused_event_is_set_aside_only_while_nothing_kept_depends_on_it) {
  const std::string bad_id = "22222222-3333-4444-8555-666666666666";
  const std::string other_receipt = "33333333-4444-4555-8666-777777777777";
  const std::string bad = receipt_event(R"(,"colour":"red")", 39, bad_id);
  const std::string bad_path = "events/" + bad_id + ".json";
  // An event of another receipt still arrives.
  auto apart = verify_vault_entries(
      {{bad_path, bad}, {std::string("events/") + kId + ".json", receipt_event("", 39, kId, other_receipt)}});
  ASSERT_TRUE(apart.has_value());
  EXPECT_EQ(apart->problems.size(), 1u);
  EXPECT_EQ(apart->of(EventKind::receipt).size(), 1u);
  // One of the same receipt, or one built on the refused one, ends the verification.
  std::string child = receipt_event("", 39, kId, other_receipt);
  // The child belongs to another receipt, so its parent link is the only tie to the refused event.
  child.replace(child.find("[]"), 2, "[\"" + bad_id + "\"]");
  for (const std::string& dependent : {receipt_event("", 39, kId), child}) {
    auto together = verify_vault_entries({{bad_path, bad}, {std::string("events/") + kId + ".json", dependent}});
    // The whole result fails here, with the refused entry's own message, instead of listing it
    // under problems.
    ASSERT_FALSE(together.has_value());
    EXPECT_EQ(together.error(), affected(i18n::translate("core-storage.vaultFieldsUnsupported"), bad_path));
  }
}

TEST(VaultReading, batch_limits_refuse_the_batch_as_a_whole) {
  // All 100,001 entries share one path, yet the count is what gets reported, so it is checked
  // before duplicates.
  std::vector<VaultEntry> many(kMaxEntriesPerRead + 1, VaultEntry{"manifest.json", ""});
  auto refused = verify_vault_entries(std::move(many));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.vaultTooManyEntries"));
  auto twice = verify_vault_entries({{"manifest.json", "{}"}, {"manifest.json", "{}"}});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), i18n::translate("core-storage.vaultDuplicateEntries"));
  // The limit is inclusive: 500,000 entries pass and one more does not.
  EXPECT_TRUE(check_vault_growth(500'000).has_value());
  EXPECT_FALSE(check_vault_growth(500'001).has_value());
}

}  // namespace
}  // namespace moraven::vault
