/*
 * Pins the bytes event_file_text writes and the comparison publishing makes between two such
 * texts. The first two tests write an event and check the order of its members: a receipt follows
 * its records, a master payload its keys. The last one hands pairs of texts to
 * check_entry_unchanged, to tell a mere difference in key order from changed content.
 */
#include "vault/event_files.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "vault/publishing.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Value;

using test::parse;

// Whether the keys appear in the text in this order.
bool in_order(const std::string& text, std::initializer_list<std::string_view> keys) {
  std::size_t at = 0;
  for (auto key : keys) {
    auto found = text.find("\"" + std::string(key) + "\":", at);
    if (found == std::string::npos) return false;
    // The next search starts at the key just found, so a key listed twice needs another key in
    // between to be matched at two places.
    at = found;
  }
  return true;
}

TEST(EventFiles, a_receipt_event_is_written_in_the_member_order_of_its_records) {
  const std::string id = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
  records::Object payload{{"contentHash", Value()}, {"receipt", test::receipt_value(id, "Bäckerei", 2.5)}};
  records::Object event{{"payload", Value(std::move(payload))}, {"kind", "upsert"},     {"deviceId", id},
                        {"occurredAt", "2026-01-02T03:04:05+00:00"}, {"parentEventIds", Value(records::Array{})},
                        {"revision", std::uint64_t{1}},            {"receiptId", id},     {"eventId", id},
                        {"formatVersion", std::uint64_t{39}}};
  const Value value(std::move(event));
  const std::string text = event_file_text(EventKind::receipt, value);
  EXPECT_TRUE(text.starts_with(R"({"formatVersion":39,"eventId":)")) << text;
  // The second "kind" is searched from the receipt's "id" onwards, so it matches the receipt's own
  // member and not the event's.
  EXPECT_TRUE(in_order(text, {"receiptId", "revision", "parentEventIds", "occurredAt", "deviceId", "kind", "payload",
                              "receipt", "id", "kind", "vendor", "invoiceDate", "contentHash"}))
      << text;
  EXPECT_EQ(parse(text), value) << "the content is the same";
}

TEST(EventFiles, a_master_payload_keeps_byte_order_and_unknown_members_keep_their_content) {
  Value master = parse(
      R"({"payload":{"zeta":1,"alpha":{"b":2,"a":1}},"kind":"upsert","formatVersion":10,"eventId":"e"})");
  EXPECT_EQ(event_file_text(EventKind::master, master),
            R"({"formatVersion":10,"eventId":"e","kind":"upsert","payload":{"alpha":{"a":1,"b":2},"zeta":1}})");
  Value odd = parse(R"({"payload":{"receipt":{"id":"x","colour":"red"}},"formatVersion":39})");
  // The receipt's record does not know "colour", so this part is written in byte order, which puts
  // "colour" before "id".
  const std::string text = event_file_text(EventKind::receipt, odd);
  EXPECT_EQ(text, R"({"formatVersion":39,"payload":{"receipt":{"colour":"red","id":"x"}}})");
}

TEST(EventFiles, a_published_file_that_differs_only_in_key_order_counts_as_unchanged) {
  const std::string path = "events/6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c.json";
  EXPECT_TRUE(check_entry_unchanged(path, R"({"b":1,"a":{"y":2,"x":3}})", R"({"a":{"x":3,"y":2},"b":1})"));
  auto changed = check_entry_unchanged(path, R"({"b":1,"a":2})", R"({"a":3,"b":1})");
  ASSERT_FALSE(changed.has_value());
  EXPECT_NE(changed.error().find(short_vault_path(path)), std::string::npos) << changed.error();
  // Neither text is JSON, so there is no key order to disregard and the differing last byte counts
  // as a change.
  EXPECT_FALSE(check_entry_unchanged(path, "%PDF-1 a", "%PDF-1 b"));
}

}  // namespace
}  // namespace moraven::vault
