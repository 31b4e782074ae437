/*
 * Runs the staging and sharing commands against a temporary data folder and inspects what is left
 * on disk. The fixture points XDG_DATA_HOME at that folder and registers the commands. Small
 * helpers build the JSON of a request and set back the times of files. The tests cover the staged
 * layout and equal names, refused and accepted file names, and which drafts the purge removes.
 */
#include "document-share/share.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <memory>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::document_share {
void register_commands(app::CommandRegistry& registry);
namespace {

namespace fs = std::filesystem;

// lutimes sets the time of a link itself, where utimes would change its target. Call it after a
// folder has been filled, because adding an entry renews the folder's time.
void age(const fs::path& path, std::chrono::seconds by) {
  auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - by);
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

// The content becomes a JSON array of byte values: "ab" gives [97,98]. The name is inserted
// unescaped, so a backslash in it must already be escaped for JSON.
std::string attachment(std::string_view name, std::string_view content = "ab") {
  std::string bytes;
  for (char c : content) bytes += (bytes.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
  return fmt::format(R"({{"fileName":"{}","mimeType":"application/pdf","bytes":[{}]}})", name, bytes);
}

// The variable is set before a command runs because the data folder is looked up in the
// environment on each call. Each test gets its own folder, so drafts do not carry over.
struct ShareCommands : ::testing::Test {
  testing::TempDir home;
  std::unique_ptr<app::Application> app = std::make_unique<app::Application>();
  ShareCommands() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    register_commands(app->commands());
    app->states().put(std::make_shared<DocumentShare>());
  }
  ~ShareCommands() override { app->shutdown(); }
  fs::path drafts() const { return home.path() / "de.moraven.organizer" / "mail-drafts"; }
  app::Reply stage(const std::string& attachments) {
    return app::invoke_command(
        *app, "stage_documents",
        R"({"request":{"subject":"S","body":"B","attachments":[)" + attachments + "]}}");
  }
};

TEST_F(ShareCommands, staged_files_land_in_a_fresh_folder_and_the_later_of_two_names_wins) {
  auto answer = stage(attachment("Rechnung.pdf", "first") + "," + attachment("Rechnung.pdf", "later") + "," +
                      attachment("x.xml"));
  ASSERT_TRUE(answer.ok()) << answer.text();
  auto paths = records::read_json<std::vector<std::string>>(answer.text()).value();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], paths[1]);
  fs::path first(paths[0]);
  EXPECT_EQ(first.parent_path().parent_path(), drafts());
  EXPECT_EQ(first.parent_path().filename().string().substr(0, 6), "share-");
  // "share-" has 6 characters and the random suffix another 6.
  EXPECT_EQ(first.parent_path().filename().string().size(), 12u);
  std::ifstream in(first);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "later");

  // An empty request is a success with an empty list, not an error.
  auto empty = stage("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.text(), "[]");
}

TEST_F(ShareCommands, unsafe_names_are_refused_before_any_folder_is_made) {
  // "a\\\\b.pdf" passes through two layers of escaping, C++ and then JSON, and reaches the check
  // as a\b.pdf.
  for (const char* name : {"../x.pdf", "a/b.pdf", "a\\\\b.pdf", "", ".", "..", "C:x.pdf", "r.pdf:stream",
                           "CON", "nul.txt", "Com1.pdf", "LPT9", "x.pdf.", "x.pdf "}) {
    auto answer = stage(attachment(name));
    EXPECT_EQ(answer.text(), i18n::translate("core-receipts.attachmentNameInvalid")) << name;
  }
  // The refusal comes before any directory is created, so even the parent of the staging folders
  // is absent.
  EXPECT_FALSE(fs::exists(drafts()));
  // Near misses of the reserved names, blanks inside a name and letters beyond ASCII are all fine.
  for (const char* fine : {"Rechnung 2025-01.pdf", "conference.pdf", "COM10.pdf", "Müller.xml"})
    EXPECT_TRUE(is_bare_file_name(fine)) << fine;
  // The name "../x" would be refused for staging; here the answer is still that sharing is
  // unavailable, as names are not looked at.
  auto shared = app::invoke_command(
      *app, "share_documents",
      R"({"request":{"subject":"S","body":"B","attachments":[)" + attachment("../x") + "]}}");
  EXPECT_EQ(shared.text(), i18n::translate("core-receipts.shareUnavailable"));
}

TEST_F(ShareCommands, the_purge_removes_only_entries_untouched_for_a_day_and_never_follows_links) {
  fs::create_directories(drafts());
  fs::create_directories(home.path() / "precious");
  std::ofstream(home.path() / "precious" / "keep.txt") << "keep";
  fs::create_directories(drafts() / "share-old");
  // This link inside an old folder checks that the recursive removal deletes the link and spares
  // the folder behind it.
  fs::create_symlink(home.path() / "precious", drafts() / "share-old" / "link");
  fs::create_directories(drafts() / "share-new");
  fs::create_symlink(home.path() / "precious", drafts() / "share-link");
  std::ofstream(drafts() / "plain-file") << "x";
  // Exactly 24 hours is already old enough: the purge reads the clock later than this line, so the
  // age it sees is no smaller.
  age(drafts() / "share-old", std::chrono::hours(24));
  // The spare minute keeps a slow test run from pushing this folder over the limit.
  age(drafts() / "share-new", std::chrono::hours(24) - std::chrono::minutes(1));
  age(drafts() / "share-link", std::chrono::hours(48));
  age(drafts() / "plain-file", std::chrono::hours(48));
  purge_old_drafts(drafts());
  EXPECT_FALSE(fs::exists(drafts() / "share-old"));
  EXPECT_TRUE(fs::exists(drafts() / "share-new"));
  // An old link goes as a link; what it points to stays.
  EXPECT_FALSE(fs::is_symlink(drafts() / "share-link"));
  EXPECT_FALSE(fs::exists(drafts() / "plain-file"));
  // The target was reachable through two removed links, one inside a folder and one directly among
  // the drafts.
  EXPECT_TRUE(fs::exists(home.path() / "precious" / "keep.txt"));
}

}  // namespace
}  // namespace moraven::document_share
