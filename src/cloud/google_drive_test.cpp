/*
 * Checks the Google Drive code piece by piece with no provider behind it: how listed files and
 * changes are read, how an upload is framed and its progress judged, and how requests are spaced.
 * Two small builders make a file entry and an HTTP answer, which the tests hand straight to the
 * function under test. Expected failures are compared with the translated message. The pacing test
 * passes in its own instants, so it does not sleep.
 */
#include "cloud/google_drive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/answers.hpp"
#include "cloud/google_requests.hpp"
#include "i18n/translate.hpp"

namespace moraven::cloud {
namespace {

namespace http = platform::http;

GoogleFile file(std::string name, std::optional<std::string> size = std::nullopt) {
  GoogleFile f;
  // The id is built before the name is moved away; after the move the parameter's content is
  // unspecified.
  f.id = "id-" + name;
  f.name = std::move(name);
  f.size = std::move(size);
  return f;
}

http::Answer answer(long status, std::string body, std::vector<http::Header> headers = {}) {
  http::Answer a;
  a.status = status;
  a.headers = std::move(headers);
  a.body = std::move(body);
  return a;
}

TEST(GoogleDriveFiles, sizes_are_unsigned_decimals_with_an_optional_plus) {
  EXPECT_EQ(google_object_size(file("xv1_dmF1bHQuanNvbg")).value().size, 0u);
  EXPECT_EQ(google_object_size(file("n", "+42")).value().size, 42u);
  EXPECT_EQ(google_object_size(file("n", "18446744073709551615")).value().size, 18446744073709551615u);
  // The last value is 2^64, one more than the largest size accepted above, so it must fail instead
  // of wrapping to 0.
  for (const char* invalid : {"", "+", "-3", "4x", "18446744073709551616"})
    EXPECT_EQ(google_object_size(file("n", invalid)).error(), i18n::translate("core-storage.googleObjectSizeInvalid"))
        << invalid;
  GoogleFile full = file("k", "7");
  full.md5Checksum = "md5";
  full.modifiedTime = "2026-01-01T00:00:00Z";
  EXPECT_EQ(google_object_size(full).value(), (CloudObject{"id-k", "k", "md5", "2026-01-01T00:00:00Z", 7}));
}

TEST(GoogleDriveFiles, a_listing_page_skips_trashed_files_folders_and_ignored_names_and_stops_at_a_foreign_one) {
  // The same name fails the listing below when it is not trashed, so a trashed file must be
  // skipped before its name is judged.
  GoogleFile trashed = file("notes.txt");
  trashed.trashed = true;
  // The name has the same prefix as the accepted object's, so it is the MIME type that gets this
  // entry skipped.
  GoogleFile folder = file("xv1_Zm9sZGVy");
  folder.mimeType = "application/vnd.google-apps.folder";
  const auto objects =
      google_listing_entries({trashed, folder, file(".hidden"), file("desktop.ini"), file("xv1_dmF1bHQuanNvbg", "5")})
          .value();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].object_key, "xv1_dmF1bHQuanNvbg");
  EXPECT_EQ(google_listing_entries({file("notes.txt")}).error(),
            i18n::translate("core-storage.cloudForeignFile", {{"file", "notes.txt"}}));
}

TEST(GoogleDriveFiles, answers_read_missing_members_as_their_defaults_and_refuse_a_file_without_name) {
  const auto read = read_provider_json<GoogleFile>(answer(200, R"({"id":"a","name":"b"})"), "Google Drive").value();
  EXPECT_FALSE(read.trashed);
  const auto change = read_provider_json<GoogleChangeList>(answer(200, R"({"changes":[{"fileId":"f"}]})"),
                                                           "Google Drive")
                          .value();
  ASSERT_EQ(change.changes.size(), 1u);
  EXPECT_FALSE(change.changes[0].removed);
  // The first lacks the file's name, the second the change's fileId; neither has a default to fall
  // back on.
  for (const char* invalid : {R"({"id":"a"})", R"({"changes":[{"removed":true}]})"}) {
    const auto error = std::string(invalid).find("changes") != std::string::npos
                           ? read_provider_json<GoogleChangeList>(answer(200, invalid), "Google Drive").error()
                           : read_provider_json<GoogleFile>(answer(200, invalid), "Google Drive").error();
    // An empty error leaves the fixed opening of the message, so the parser's own detail behind it
    // is not pinned.
    EXPECT_THAT(error, ::testing::StartsWith(i18n::translate("core-storage.providerAnswerInvalid",
                                                             {{"provider", "Google Drive"}, {"error", ""}})))
        << invalid;
  }
}

TEST(GoogleDriveUploads, the_multipart_body_holds_the_metadata_then_the_bytes) {
  // The content ends in a line break of its own and the closing boundary brings another, so two
  // stand before it: the bytes must go out untrimmed.
  EXPECT_EQ(google_multipart_body("moraven-b", "xv1_YQ", "AB\r\n").value(),
            "--moraven-b\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
            R"({"name":"xv1_YQ","parents":["appDataFolder"]})"
            "\r\n--moraven-b\r\nContent-Type: application/octet-stream\r\n\r\nAB\r\n\r\n--moraven-b--\r\n");
}

TEST(GoogleDriveUploads, a_session_address_must_lie_on_the_upload_base) {
  const std::string base = "https://www.googleapis.com/upload/drive/v3";
  EXPECT_TRUE(is_google_upload_session_url(base + "/files?uploadType=resumable&upload_id=x", base));
  EXPECT_TRUE(is_google_upload_session_url("https://www.googleapis.com:443/upload/drive/v3/files", base));
  // In order, these differ from the base in scheme, host, port, added user info, a fragment and a
  // further path segment; the last is no URL at all.
  for (const std::string refused :
       {std::string("http://www.googleapis.com/upload/drive/v3/files"), std::string("https://evil.example/upload/drive/v3/files"),
        std::string("https://www.googleapis.com:8443/upload/drive/v3/files"),
        std::string("https://anna@www.googleapis.com/upload/drive/v3/files"), base + "/files#part", base + "/files/more",
        std::string("no address")})
    EXPECT_FALSE(is_google_upload_session_url(refused, base)) << refused;
}

TEST(GoogleDriveUploads, a_308_confirms_the_bytes_up_to_its_range) {
  const auto range = [](std::string value) { return answer(308, "", {{"Range", std::move(value)}}); };
  // The end of the range is inclusive, so 0-8388607 confirms 8388608 bytes. That equals the upper
  // bound passed here, which is still allowed.
  EXPECT_EQ(google_upload_progress(range("bytes=0-8388607"), 0, 8'388'608).value(), 8'388'608u);
  EXPECT_EQ(google_upload_progress(range("bytes=0-0"), 0, 100).value(), 1u);
  EXPECT_EQ(google_upload_progress(range("bytes=0-+9"), 0, 100).value(), 10u);
  const std::string invalid = i18n::translate("core-storage.googleUploadProgressInvalid");
  // The range confirms 8388608 bytes, as many as were already confirmed before; an answer without
  // progress is an error.
  EXPECT_EQ(google_upload_progress(range("bytes=0-8388607"), 8'388'608, 16'777'216).error(), invalid);
  EXPECT_EQ(google_upload_progress(range("bytes=5-10"), 0, 100).error(), invalid);
  EXPECT_EQ(google_upload_progress(range("bytes=0-"), 0, 100).error(), invalid);
  EXPECT_EQ(google_upload_progress(range("bytes=0-200"), 0, 100).error(), invalid);
  EXPECT_EQ(google_upload_progress(answer(308, ""), 0, 100).error(), invalid);
}

TEST(GoogleDriveUploads, a_file_id_must_not_be_blank_or_hold_a_slash) {
  EXPECT_TRUE(check_google_file_id("1AbC-_x"));
  for (const char* invalid : {"", "  ", "a/b"})
    EXPECT_EQ(check_google_file_id(invalid).error(), i18n::translate("core-storage.googleFileIdInvalid")) << invalid;
}

TEST(GoogleDriveChanges, a_cursor_of_white_space_only_asks_nothing_of_the_provider) {
  auto auth = new_cloud_auth().value();
  for (const char* blank : {"", " \t\r\n"})
    EXPECT_EQ(google_changes(*auth, blank).error(), i18n::translate("core-storage.googleCursorMissing")) << blank;
}

TEST(GooglePacing, ten_requests_start_at_once_and_each_further_one_waits_350_milliseconds) {
  const SteadyInstant now{};
  std::optional<SteadyInstant> stored;
  std::vector<std::chrono::milliseconds> waits;
  // Feeding each next slot back in moves the base by 350 ms a round. Round i has its base at i *
  // 350 ms and starts 3150 ms earlier, but not before now: round 9 gives 0, round 10 gives 350,
  // round 11 gives 700.
  for (int i = 0; i < 12; ++i) {
    const auto slot = google_request_slot(stored, now);
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(slot.wait_until - now));
    stored = slot.next;
  }
  EXPECT_EQ(waits[9].count(), 0);
  EXPECT_EQ(waits[10].count(), 350);
  EXPECT_EQ(waits[11].count(), 700);
  // After a pause longer than the backlog a request starts at once.
  const auto later = now + std::chrono::seconds(60);
  // The stored slot lies 4.2 s after the first instant, well before this one, so the base is the
  // later instant and the old backlog no longer counts.
  const auto slot = google_request_slot(stored, later);
  EXPECT_EQ(slot.wait_until, later);
  EXPECT_EQ(slot.next, later + std::chrono::milliseconds(350));
}

TEST(GooglePacing, only_the_two_rate_limit_reasons_count_as_rate_limited) {
  // The matching reason stands second, so the search must go on past an entry with another reason.
  EXPECT_TRUE(is_google_rate_limited(R"({"error":{"errors":[{"reason":"forbidden"},{"reason":"rateLimitExceeded"}]}})"));
  EXPECT_TRUE(is_google_rate_limited(R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})"));
  for (const char* other : {R"({"error":{"errors":[{"reason":"forbidden"}]}})",
                            R"({"error":{"errors":{"reason":"rateLimitExceeded"}}})", "no json", ""})
    EXPECT_FALSE(is_google_rate_limited(other)) << other;
}

}  // namespace
}  // namespace moraven::cloud
