// The download library binding against the stand-in beside the test program.
#include "eric/otto.hpp"

#include <gtest/gtest.h>

#include "eric/test_environment.hpp"
#include "testing/pkcs12.hpp"

namespace moraven::eric {
namespace {

class OttoBinding : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder.work()); }
  EricTestFolder folder;
};

TEST_F(OttoBinding, no_notices_load_nothing_and_a_missing_library_is_named) {
  auto none = download_notice_files({}, IdCard{}, folder.work(), "74931");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An empty journal shows that the empty list returned before any library call.
  EXPECT_TRUE(folder.otto_journal().empty());
  testing::TempDir empty;
  auto missing = open_otto(empty.path(), IdCard{}, folder.work());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Otto could not be loaded: LoadLibraryExW failed");
}

TEST_F(OttoBinding, each_notice_gets_its_documents_or_none_after_its_first_failure) {
  folder.otto_object("a1", "%PDF-1.4 first");
  folder.otto_object("a2", "second");
  // b1 is never registered, so its download fails. b2 is registered, so its absence from the
  // journal can come just from stopping at the first failure.
  folder.otto_object("b2", "never asked");
  // At three bytes a chunk, the 14 bytes of a1 need five rounds, which exercises the joining of
  // chunks.
  folder.otto_scenario("chunk=3\n");
  auto files = download_notice_files({{"a1", "a2"}, {"b1", "b2"}, {}}, IdCard{}, folder.work(), "74931");
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0], (std::vector<std::string>{"%PDF-1.4 first", "second"}));
  EXPECT_FALSE((*files)[1]);
  EXPECT_EQ((*files)[2], std::vector<std::string>{});
  const std::string journal = folder.otto_journal();
  EXPECT_NE(journal.find("OttoZertifikatOeffnen http://127.0.0.1:24727/eID-Client\n"), std::string::npos);
  EXPECT_NE(journal.find("OttoEmpfangBeginnen a1 74931"), std::string::npos);
  EXPECT_EQ(journal.find("OttoEmpfangBeginnen b2"), std::string::npos);
  // The context is gone once the function returns, so freeing the instance must be the last call
  // recorded.
  EXPECT_TRUE(journal.ends_with("OttoInstanzFreigeben\n"));
}

TEST_F(OttoBinding, an_object_is_limited_to_64_mib_and_a_failed_end_discards_it) {
  // The two sizes sit on either side of the limit: exactly 67,108,864 bytes pass, one more is
  // refused.
  folder.otto_object("full", std::string(kOttoObjectLimit, 'x'));
  folder.otto_object("over", std::string(kOttoObjectLimit + 1, 'x'));
  folder.otto_object("cut", "%PDF");
  folder.otto_scenario("chunk=16777216\nend_fail=cut\n");
  auto context = open_otto(*executable_folder(), IdCard{}, folder.work());
  ASSERT_TRUE(context) << context.error();
  auto full = otto_download(*context, "full", "74931");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->size(), kOttoObjectLimit);
  EXPECT_EQ(otto_download(*context, "over", "74931").error(), "Otto: object too large");
  // The four bytes arrive, but the failing end call discards them. The same context is used again
  // after the failure before it.
  EXPECT_EQ(otto_download(*context, "cut", "74931").error(), "Der Empfang wurde abgebrochen. (5)");
  EXPECT_EQ(otto_error_text(*context, 7).error(), "Otto error 7");
}

// Both opens use the same certificate bytes, so the PIN alone decides. The wrong one brings back
// the library's own text with code 2.
TEST_F(OttoBinding, a_certificate_file_opens_with_its_pin_only) {
  testing::TempDir keys;
  const std::string certificate = testing::make_pkcs12(keys.path(), "geheim");
  EXPECT_TRUE(open_otto(*executable_folder(), CertificateFile{certificate, "geheim"}, folder.work()));
  auto wrong = open_otto(*executable_folder(), CertificateFile{certificate, "falsch"}, folder.work());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Die PIN ist falsch. (2)");
}

}  // namespace
}  // namespace moraven::eric
