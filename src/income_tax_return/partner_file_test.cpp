/*
 * Checks the hand-over at three levels: the code and its normalization, sealing and opening in
 * memory, and the two commands with a real file in the workspace. Refusals are compared by their
 * translated text, since that text is what separates a wrong code from an unreadable envelope.
 * Version 1 files are built by hand, because the sealing function writes only version 2.
 */
#include "income_tax_return/partner_file.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "app/file_access.hpp"
#include "i18n/translate.hpp"
#include "income_tax_return/inputs_store.hpp"
#include "income_tax_return/test_support.hpp"
#include "master_data/checks.hpp"
#include "storage/sealed_bytes.hpp"

namespace moraven::income_tax_return {
namespace {

// A complete hand-over for round trips: the sample taxpayer plus a business without trade tax.
// Only the year varies.
records::PartnerHandover handover_of(std::int32_t year) {
  records::PartnerHandover handover;
  handover.year = year;
  handover.person = sample_inputs().personA;
  handover.business = records::PartnerBusiness{"profession", "Praxis", 4'000'000, std::nullopt};
  return handover;
}

TEST(HandoverCode, has_three_groups_of_four_symbols_of_the_code_alphabet) {
  // Codes are random, so several are drawn to make a stray symbol likelier to show. Twelve symbols
  // and two dashes make the 14 characters, with the dashes at positions 4 and 9.
  for (int i = 0; i < 20; ++i) {
    const std::string code = make_handover_code().value();
    ASSERT_EQ(code.size(), 14u);
    EXPECT_EQ(code[4], '-');
    EXPECT_EQ(code[9], '-');
    for (std::size_t k : {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13})
      EXPECT_NE(std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(code[k]), std::string_view::npos)
          << code;
  }
  // Covers each rule at once: small letters rise, spaces and the dash go, and "io-l0" turns into
  // "1010".
  EXPECT_EQ(normalize_handover_code("abcd efgh io-l0"), "ABCDEFGH1010");
}

TEST(PartnerHandoverFile, opens_with_the_code_as_typed_and_refuses_a_wrong_code_or_an_altered_file) {
  const std::string code = "AB01-CD23-EF45";
  const std::string sealed = seal_partner_handover(handover_of(2026), code).value();
  EXPECT_NE(sealed,
            seal_partner_handover(handover_of(2026), code).value());  // a new salt and nonce each time
  // Typed in small letters, with spaces for dashes and the letter o for the zero, the code must
  // still lead to the same key.
  EXPECT_EQ(open_partner_handover_file(sealed, "abo1 cd23 ef45").value(), handover_of(2026));

  const std::string wrong = i18n::translate("core-accounting.partnerHandoverCode");
  EXPECT_EQ(open_partner_handover_file(sealed, "AB01-CD23-EF46").error(), wrong);
  auto envelope = records::read_json<records::Envelope>(sealed).value();
  std::string data = master_data::decode_base64(envelope.data).value();
  // One flipped bit inside the sealed bytes is enough for unsealing to fail. The base64 is renewed
  // afterwards, so the envelope itself stays readable and the failure arises in the unsealing.
  data[3] = static_cast<char>(data[3] ^ 1);
  envelope.data = master_data::encode_base64(data);
  EXPECT_EQ(open_partner_handover_file(records::write_json(envelope), code).error(), wrong);
  // Valid base64, but too few bytes to be sealed data: this too must end in the code's message
  // rather than a crash or the invalid-file text.
  envelope.data = master_data::encode_base64("short");
  EXPECT_EQ(open_partner_handover_file(records::write_json(envelope), code).error(), wrong);
}

TEST(PartnerHandoverFile, refuses_other_formats_versions_and_nonces_before_deriving_a_key) {
  const std::string invalid = i18n::translate("core-accounting.partnerHandoverInvalid");
  // A well-formed envelope whose 12-byte nonce passes the length check. Each copy below spoils a
  // single field, so a refusal can be traced to that field.
  const records::Envelope good{std::string(records::partner_handover_format), 2,
                               "c2FsdA==", master_data::encode_base64("123456789012"), "ZGF0YQ=="};
  records::Envelope version = good;
  version.version = 3;
  records::Envelope format = good;
  format.format = "another-format-tag-here!";
  records::Envelope nonce = good;
  nonce.nonce = master_data::encode_base64("short");
  // The expected text is the invalid-file one. An envelope that got as far as a failed unsealing
  // would answer with the wrong-code text instead.
  for (const records::Envelope& refused : {version, format, nonce})
    EXPECT_EQ(open_partner_handover_file(records::write_json(refused), "0000-0000-0000").error(), invalid);
  EXPECT_EQ(open_partner_handover_file("not json", "0000-0000-0000").error(), invalid);
}

// A file as the first version wrote it, sealed here by hand.
std::string first_version_file(std::string_view plain, std::string_view code) {
  // Sizes and the iteration count are written out instead of shared with the code under test. If
  // one of them changes there, files already handed over stop opening, and this helper makes the
  // test fail.
  const std::string salt(16, 's');
  const std::string nonce(12, 'n');
  const std::string password = normalize_handover_code(code);
  std::string key(32, '\0');
  EXPECT_EQ(
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        600'000, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(key.data())),
      1);
  const std::string sealed = storage::seal_bytes(key, nonce, records::partner_handover_format, plain).value();
  return records::write_json(
      records::Envelope{std::string(records::partner_handover_format), 1, master_data::encode_base64(salt),
                        master_data::encode_base64(nonce), master_data::encode_base64(sealed)});
}

TEST(PartnerHandoverFile, a_first_version_file_carries_its_single_way_to_work_over) {
  const std::string code = "0000-0000-0001";
  records::PartnerHandover handover = handover_of(2026);
  // Wages must be present, since the single commute belongs inside that object and the marker text
  // below is looked up there.
  handover.person.wages = records::Wages{};
  const std::string plain = records::write_json(handover);
  const std::string marker = R"("partnerChurchTaxCents":0)";
  std::string with_commute = plain;
  // Spliced in as text because the present record has no such member to write. The insertion point
  // is just behind the marker, so the leading comma continues the same object.
  with_commute.insert(plain.find(marker) + marker.size(),
                      R"(,"commute":{"place":"Werk","days":10,"kilometers":5})");
  const auto opened = open_partner_handover_file(first_version_file(with_commute, code), code);
  ASSERT_TRUE(opened) << opened.error();
  // Only place, days and kilometers were given; the other texts come out empty and the last number
  // as 0.
  const std::vector<records::Commute> commutes{records::Commute{"", "Werk", "", "", 10, 5, 0}};
  EXPECT_EQ(opened->person.wages->commutes, commutes);
  std::string with_null = plain;
  with_null.insert(plain.find(marker) + marker.size(), R"(,"commute":null)");
  // A null commute has to disappear without leaving a list entry, so the result equals the
  // hand-over as it was before the splice.
  EXPECT_EQ(open_partner_handover_file(first_version_file(with_null, code), code).value(), handover);
}

// Registers a FileAccess in the application's states and keeps a pointer to it, so a test can
// grant a path the way a file choice would before it calls the opening command.
class PartnerHandoverCommands : public IncomeTaxCommands {
 protected:
  PartnerHandoverCommands() { app.states().put(access); }
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();
};

TEST_F(PartnerHandoverCommands, a_partners_file_opens_into_the_other_workspaces_inputs_without_storing_them) {
  EXPECT_EQ(answer("partner_handover", R"({"year":2026})"),
            "refused: " + i18n::translate("core-accounting.incomeTaxInputsMissing"));
  ASSERT_TRUE(store_income_tax_inputs(workspace.storage(), 2026, sample_inputs()));
  // The answer carries the file's bytes and the code together; from here on the test plays the
  // user who saves the one and passes on the other.
  const auto file = records::read_json<HandoverFile>(answer("partner_handover", R"({"year":2026})"));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->fileName, "Moraven-Partner-2026.moraven-partner");
  const std::filesystem::path picked = workspace.home() / file->fileName;
  // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
  // closed before the command reads the file.
  std::ofstream(picked, std::ios::binary)
      .write(reinterpret_cast<const char*>(file->bytes.data()),
             static_cast<std::streamsize>(file->bytes.size()));
  access->grant_file(picked);

  // Opened in a workspace without inputs of the year: only the partner is filled in.
  ASSERT_TRUE(store_income_tax_inputs(workspace.storage(), 2026, std::nullopt));
  const std::string args =
      R"({"year":2026,"path":")" + picked.string() + R"(","code":")" + file->code + R"("})";
  const auto opened = records::read_json<records::IncomeTaxInputs>(answer("open_partner_handover", args));
  ASSERT_TRUE(opened) << opened.error();
  // The giver's personA arrives as personB, while the receiver's own person stays at its defaults
  // because no inputs were stored.
  EXPECT_EQ(opened->personB, sample_inputs().personA);
  EXPECT_EQ(opened->personA, records::PersonInputs{});
  EXPECT_FALSE(opened->partnerBusiness);  // the giving workspace has no business activity
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);

  // Same file and code, other year: opening succeeds, the comparison fails, and the message names
  // 2026, the year inside the file.
  const std::string for_2027 =
      R"({"year":2027,"path":")" + picked.string() + R"(","code":")" + file->code + R"("})";
  EXPECT_EQ(answer("open_partner_handover", for_2027),
            "refused: " + i18n::translate("core-accounting.partnerHandoverYear", {{"year", 2026}}));
}

TEST_F(PartnerHandoverCommands, a_file_above_one_mebibyte_is_refused_before_it_is_opened) {
  const std::filesystem::path picked = workspace.home() / "big.moraven-partner";
  // One byte above the limit of 1'048'576. The storage layer's own text is expected, which shows
  // that neither the blank content nor the code "x" was looked at.
  std::ofstream(picked, std::ios::binary) << std::string(1'048'577, ' ');
  access->grant_file(picked);
  EXPECT_EQ(
      answer("open_partner_handover", R"({"year":2026,"path":")" + picked.string() + R"(","code":"x"})"),
      "refused: " + i18n::translate("core-storage.grantedFileTooLarge"));
}

}  // namespace
}  // namespace moraven::income_tax_return
