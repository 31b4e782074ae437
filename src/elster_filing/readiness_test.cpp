// Setting ELSTER up: the notice, the certificate, the tax offices and the
// sender data, through the dispatcher.
#include "elster_filing/readiness.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

class ElsterReadiness : public test::ElsterWorkspace {};

// Prints the reply's text when the call failed, since that text is then the error message.
ElsterSetup setup_of(const app::Reply& reply) {
  EXPECT_TRUE(reply.ok()) << reply.text();
  return records::read_json<ElsterSetup>(reply.text()).value();
}

// A directory under the notice's name makes the path exist without being a regular file, which
// must not count as acceptance.
TEST_F(ElsterReadiness, the_notice_counts_as_accepted_only_as_a_regular_file) {
  std::filesystem::create_directories(eric_.path() / "moraven" / "elster-notice.json");
  auto before = setup_of(call("elster_setup"));
  EXPECT_TRUE(before.available);
  EXPECT_FALSE(before.noticeAccepted);
  EXPECT_FALSE(before.certificate);
  EXPECT_TRUE(before.notice.starts_with("Datenschutzhinweis durch die Finanzverwaltung\n"));
  // The directory has to go first, or the notice file could not be written under the same name.
  std::filesystem::remove(eric_.path() / "moraven" / "elster-notice.json");
  accept_notice();
  EXPECT_TRUE(setup_of(call("elster_setup")).noticeAccepted);
  std::ifstream file(eric_.path() / "moraven" / "elster-notice.json");
  const std::string content(std::istreambuf_iterator<char>(file), {});
  // Only the start of the timestamp, the century, is compared, because the rest differs with each
  // run.
  EXPECT_TRUE(content.starts_with(R"({"confirmed":"20)")) << content;
}

// The upper-case extension is deliberate: it runs the case-insensitive comparison of the file
// type.
TEST_F(ElsterReadiness, a_certificate_is_stored_only_after_the_notice_and_with_its_pin) {
  const auto file = certificate_file("ZERTIFIKAT.P12");
  const std::string args = R"({"path":")" + file.string() + R"(","pin":")" + test::kPin + R"("})";
  // The same arguments succeed further down, so the missing notice alone causes this refusal.
  auto early = call("elster_store_certificate", args);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.text(), i18n::translate("core-accounting.elsterNoticeMissing"));

  accept_notice();
  auto wrong = call("elster_store_certificate", R"({"path":")" + file.string() + R"(","pin":"falsch"})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.text(), "Die PIN ist falsch. (610201016)");
  // The failed trial opening must not leave a credential behind.
  EXPECT_FALSE(setup_of(call("elster_setup")).certificate);

  auto stored = call("elster_store_certificate", args);
  ASSERT_TRUE(stored.ok()) << stored.text();
  EXPECT_EQ(stored.text(), "null");
  EXPECT_TRUE(setup_of(call("elster_setup")).certificate);
  // Reads the credential store directly, because the set-up reply tells only whether an entry
  // exists. The next check covers both the lookup itself and the entry in it.
  const auto kept = storage::get_credential(kCertificateService, kCertificateAccount);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->find(test::kPin), std::string::npos);

  ASSERT_TRUE(call("elster_remove_certificate").ok());
  EXPECT_FALSE(setup_of(call("elster_setup")).certificate);
  // Removing the certificate must leave the accepted notice alone.
  EXPECT_TRUE(setup_of(call("elster_setup")).noticeAccepted);
}

TEST_F(ElsterReadiness, only_pfx_and_p12_files_are_read) {
  accept_notice();
  const auto pem = books_.ws.home() / "zertifikat.pem";
  std::ofstream(pem) << "x";
  // The file is granted so that the refusal comes from its extension and not from a missing grant.
  access_->grant_file(pem);
  auto refused = call("elster_store_certificate", R"({"path":")" + pem.string() + R"(","pin":"x"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-storage.unsupportedCertificateFile"));
  const auto big = books_.ws.home() / "gross.pfx";
  // One byte more than kCertificateLimit of 1,048,576, with an accepted extension, so only the
  // size can be at fault.
  std::ofstream(big) << std::string(1'048'577, 'x');
  access_->grant_file(big);
  auto too_large = call("elster_store_certificate", R"({"path":")" + big.string() + R"(","pin":"x"})");
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.text(), i18n::translate("core-storage.grantedFileTooLarge"));
}

// accept_notice is left out on purpose: listing the offices must not depend on it.
TEST_F(ElsterReadiness, tax_offices_are_listed_without_the_notice) {
  auto offices = call("elster_tax_offices");
  ASSERT_TRUE(offices.ok()) << offices.text();
  EXPECT_TRUE(offices.text().starts_with(R"([{"number":"2801","name":"Finanzamt Nordstadt"})")) << offices.text();
}

// Calls the functions directly, as the sender is not visible in a reply. The cases below change
// one settings object step by step, so their order matters.
TEST_F(ElsterReadiness, the_sender_comes_trimmed_from_the_invoice_profile) {
  accept_notice();
  auto library = read_notice_acceptance();
  ASSERT_TRUE(library) << library.error();
  records::AppSettings settings;
  settings.accountingProfile.taxOffice = "9181";
  settings.invoiceProfile = records::parse_json(test::kInvoiceProfile).value();
  auto sender = check_sender_data(settings, *library);
  ASSERT_TRUE(sender) << sender.error();
  EXPECT_EQ(sender->taxNumber, "9181081508155");
  EXPECT_EQ(sender->vatId, "DE123456789");
  EXPECT_EQ(sender->name, "Muster & Söhne");

  // The tax number is three spaces and the rest is filled in. Trimming empties it, the conversion
  // is skipped, and the sender counts as incomplete.
  settings.invoiceProfile = records::parse_json(R"({"taxNumber":"   ","sender":{"name":"N","street":"S",)"
                                                R"("postalCode":"P","city":"C"}})")
                                .value();
  auto blank = check_sender_data(settings, *library);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), i18n::translate("core-accounting.elsterSenderMissing"));
  // Here "sender" is a text and not an object, so the name and address lookups find nothing,
  // although the tax number itself can be converted.
  settings.invoiceProfile = records::parse_json(R"({"taxNumber":"181/815/08155","sender":"x"})").value();
  EXPECT_EQ(check_sender_data(settings, *library).error(), i18n::translate("core-accounting.elsterSenderMissing"));
  // The profile is still the broken one, yet the message changes, because the tax office is tested
  // before the profile is read.
  settings.accountingProfile.taxOffice.reset();
  EXPECT_EQ(check_sender_data(settings, *library).error(),
            i18n::translate("core-accounting.elsterTaxOfficeMissing"));
}

// No notice is accepted here: loading the certificate does not ask for it.
TEST_F(ElsterReadiness, a_send_with_a_pin_needs_a_stored_certificate_and_without_one_uses_the_id_card) {
  auto missing = load_elster_certificate(std::string(test::kPin));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), i18n::translate("core-accounting.elsterNoCertificate"));
  auto id_card = load_elster_certificate(std::nullopt);
  ASSERT_TRUE(id_card);
  // The outer result succeeded; the optional inside it is empty, which stands for a login without
  // a certificate.
  EXPECT_FALSE(*id_card);
  EXPECT_TRUE(std::holds_alternative<eric::IdCard>(certificate_source(std::nullopt, std::nullopt)));
}

}  // namespace
}  // namespace moraven::elster_filing
