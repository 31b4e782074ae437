/*
 * Tests the path from a request body to a typed header and file bytes, first through
 * read_binary_command and at the end through a registered command. Payloads are built with
 * make_ipc_payload, or with_length where the prefix must be wrong, and wrapped by read_raw or
 * read_json_body. Defects are expected to give one and the same text, whichever step finds them.
 * The Base64 functions are also tested directly.
 */
#include "app/payload.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"

namespace moraven::app {
namespace {

// A header record like the one that attaches an original to a receipt.
struct TestMeta {
  std::string receiptId;
  std::optional<std::string> expectedEventId;
  std::string fileName;
  std::string mimeType;
};

// Ties the JSON keys to the fields. The tests below rely on its rules: a missing mimeType and an
// unknown key are refused, while expectedEventId may be absent or null.
constexpr auto record_form(records::FormOf<TestMeta>) {
  return records::record("TestMeta", records::Strict, records::always("receiptId", &TestMeta::receiptId),
                         records::optional("expectedEventId", &TestMeta::expectedEventId),
                         records::always("fileName", &TestMeta::fileName),
                         records::always("mimeType", &TestMeta::mimeType));
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Writes the length as told, without comparing it with rest, so a test can state a prefix that is
// too long or zero.
std::vector<std::uint8_t> with_length(std::uint32_t length, std::string_view rest) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length >> 16),
                                   static_cast<std::uint8_t>(length >> 24)};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A valid header of 66 bytes without the optional key; several tests pad, cut or extend it.
constexpr std::string_view meta = R"({"receiptId":"r1","fileName":"a.pdf","mimeType":"application/pdf"})";

// Takes the body as raw bytes, so Base64 plays no part in what this helper returns.
Result<BinaryCommand<TestMeta>> read_raw(std::vector<std::uint8_t> body) {
  return read_binary_command<TestMeta>(CallInput(RawBody{std::move(body)}));
}

// Takes JSON text, valid or not, so that failures before the Base64 step can be tested too.
Result<BinaryCommand<TestMeta>> read_json_body(std::string text) {
  return read_binary_command<TestMeta>(CallInput(JsonBody{std::move(text)}));
}

TEST(Payload, reads_the_header_and_the_file_bytes) {
  auto read = read_raw(make_ipc_payload(meta, bytes("%PDF-1.7")));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->header.receiptId, "r1");
  // The key is absent from meta, which must read as no value rather than as an empty string.
  EXPECT_EQ(read->header.expectedEventId, std::nullopt);
  EXPECT_EQ(read->header.mimeType, "application/pdf");
  EXPECT_EQ(read->file, bytes("%PDF-1.7"));
}

// Here the header's length equals all that follows the prefix, the largest value that still fits.
TEST(Payload, gives_empty_file_bytes_when_the_payload_ends_after_the_header) {
  auto read = read_raw(make_ipc_payload(meta, {}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->file.empty());
}

TEST(Payload, refuses_every_defect_with_the_incomplete_text) {
  // Trailing spaces are allowed around the JSON value, so this text stays readable at exactly
  // 65,536 bytes. With one more space and a matching prefix, only the size limit can refuse it.
  std::string padded_limit = std::string(meta) + std::string(65'536 - meta.size(), ' ');
  const std::vector<std::uint8_t> defects[] = {
      {},
      {0x01, 0x00, 0x00},                                              // 3 bytes
      with_length(0, ""),                                              // an empty header is no JSON value
      with_length(0, "{}"),                                            // the same, file bytes behind it
      with_length(static_cast<std::uint32_t>(meta.size()) + 1, meta),  // longer than the rest
      with_length(65'537, padded_limit + " "),  // over the limit, even with the bytes there
      with_length(0xFFFFFFFF, meta),
      make_ipc_payload(R"({"receiptId":"r1","fileName":"a.pdf"})", bytes("x")),  // mimeType missing
      make_ipc_payload(R"({"receiptId":"r1","fileName":"a.pdf","mimeType":"m","x":1})", {}),
      make_ipc_payload(std::string(meta) + " x", {}),         // something after the value
      make_ipc_payload(std::string(meta.substr(0, 20)), {}),  // malformed JSON
  };
  // The cases fail at different steps, some at the prefix and others while the header is read, yet
  // must be indistinguishable by their text.
  for (const auto& defect : defects) {
    auto read = read_raw(defect);
    ASSERT_FALSE(read) << defect.size();
    EXPECT_EQ(read.error(), ipc_incomplete_text());
  }
}

TEST(Payload, accepts_a_header_of_exactly_65536_bytes) {
  // One space in front, 66 bytes of meta and 65,469 spaces behind make the limit exactly, with
  // white space on both sides of the value.
  std::string header = " " + std::string(meta) + std::string(65'536 - meta.size() - 1, ' ');
  ASSERT_EQ(header.size(), 65'536u);
  auto read = read_raw(make_ipc_payload(header, bytes("z")));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->file, bytes("z"));
}

// Absent and null both have to arrive as nullopt; the second half shows that a real value is still
// carried through.
TEST(Payload, accepts_the_event_id_absent_or_null) {
  auto with_null = read_raw(
      make_ipc_payload(R"({"receiptId":"r1","expectedEventId":null,"fileName":"a.pdf","mimeType":"m"})", {}));
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_EQ(with_null->header.expectedEventId, std::nullopt);
  auto with_id = read_raw(
      make_ipc_payload(R"({"receiptId":"r1","expectedEventId":"e7","fileName":"a.pdf","mimeType":"m"})", {}));
  ASSERT_TRUE(with_id) << with_id.error();
  EXPECT_EQ(with_id->header.expectedEventId, "e7");
}

// Both bodies come from the same payload variable, so a difference between the results could only
// come from the way it was sent.
TEST(Payload, reads_the_same_payload_raw_and_as_base64_under_body) {
  auto payload = make_ipc_payload(meta, bytes("\x00\x01\xff bytes"));
  auto raw = read_raw(payload);
  auto encoded = read_json_body(R"({"body":")" + encode_base64(payload) + R"("})");
  ASSERT_TRUE(raw) << raw.error();
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(raw->file, encoded->file);
  EXPECT_EQ(raw->header.fileName, encoded->header.fileName);
  EXPECT_EQ(raw->header.receiptId, encoded->header.receiptId);
}

TEST(Payload, refuses_json_bodies_without_a_valid_base64_text) {
  // A length that needs padding.
  std::string file = "a";
  while ((4 + meta.size() + file.size()) % 3 == 0) file += "b";
  // With 4 + 66 + 1 = 71 bytes the remainder by 3 is 2, so the loop adds nothing and the text has
  // 96 characters ending in one "=".
  auto payload = make_ipc_payload(meta, bytes(file));
  std::string text = encode_base64(payload);
  ASSERT_EQ(text.back(), '=');
  // Leaves 95 characters, which the decoder refuses because the length is no multiple of four.
  std::string unpadded = text.substr(0, text.find('='));
  // The third body swaps one character of the last group for "*" and keeps the length, so the
  // alphabet check has to catch it. The later ones vary the JSON around the text: a number,
  // another key, an array, a bare string and no JSON. The last has a space inside the Base64.
  const std::string bodies[] = {
      R"({"body":")" + unpadded + R"("})",
      R"({"body":")" + text + R"(=="})",
      R"({"body":")" + text.substr(0, text.size() - 4) + "*" + text.substr(text.size() - 3) + R"("})",
      R"({"body":5})",
      R"({"other":"AAAA"})",
      R"(["AAAA"])",
      R"("AAAA")",
      "not json",
      R"({"body":"AAAA AAAA"})",
  };
  for (const auto& body : bodies) {
    auto read = read_json_body(body);
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(read.error(), ipc_incomplete_text());
  }
}

TEST(Base64, is_strict_about_alphabet_padding_and_stray_bits) {
  EXPECT_EQ(decode_base64_strict(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(decode_base64_strict("TWFu"), bytes("Man"));
  EXPECT_EQ(decode_base64_strict("TWE="), bytes("Ma"));
  EXPECT_EQ(decode_base64_strict("TQ=="), bytes("M"));
  // The digits 62, 63, 62, 63 exercise the two alphabet characters that are neither letters nor
  // numerals.
  EXPECT_EQ(decode_base64_strict("+/+/"), (std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}));
  // "TWF=" leaves the stray bits 0x40 behind its second byte, as "TR==" does behind its first. "-"
  // and "_" belong to the URL-safe alphabet and are refused, as is a trailing line break.
  for (std::string_view bad :
       {"TWE", "TQ", "TQ=", "TR==", "TWF=", "TW-u", "TW_u", "T===", "====", "TQ==TQ==", "TWFu\n"})
    EXPECT_EQ(decode_base64_strict(bad), std::nullopt) << bad;
  // Lengths 0 to 6 cover the empty input, whole groups of three and both kinds of remainder.
  for (std::size_t n = 0; n < 7; ++n) {
    std::vector<std::uint8_t> data(n);
    // Spreads the values over the byte range; at i = 5 the sum 388 wraps to 132.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 77 + 3);
    EXPECT_EQ(decode_base64_strict(encode_base64(data)), data) << n;
  }
}

// With records::Value as the header type no fields are required, so a command that needs only the
// file can accept any JSON value in front of it.
TEST(Payload, reads_any_single_json_value_as_an_ignored_header) {
  auto read = read_binary_command<records::Value>(CallInput(RawBody{make_ipc_payload(" {} ", bytes("img"))}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->file, bytes("img"));
}

TEST(Payload, is_read_by_a_command_through_the_dispatcher) {
  Application app(RuntimeOptions{1, 1});
  app.commands().blocking("attach_receipt_original", [](Call& call) -> Reply {
    // TRY leaves the handler with the error when reading fails, which is how the last case gets
    // its failure reply.
    auto read = TRY(read_binary_command<TestMeta>(call));
    return Reply::value(read.header.fileName + ":" + std::to_string(read.file.size()));
  });
  auto payload = make_ipc_payload(meta, bytes("12345"));
  // Five file bytes give a.pdf:5, and the reply carries it as a JSON string, hence the inner
  // quotes.
  EXPECT_EQ(invoke_command(app, "attach_receipt_original", RequestBody{RawBody{payload}}),
            Reply::json(R"("a.pdf:5")"));
  EXPECT_EQ(invoke_command(app, "attach_receipt_original",
                           RequestBody{JsonBody{R"({"body":")" + encode_base64(payload) + R"("})"}}),
            Reply::json(R"("a.pdf:5")"));
  EXPECT_EQ(invoke_command(app, "attach_receipt_original", RequestBody{RawBody{{1, 2, 3}}}),
            Reply::failure(ipc_incomplete_text()));
}

}  // namespace
}  // namespace moraven::app
