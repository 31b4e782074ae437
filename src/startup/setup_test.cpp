/*
 * Checks the start-up steps in a temporary home folder, and the standard-error output on a bare
 * application. The fixture redirects the environment first, because the folder search reads it and
 * everything later builds on those folders. Tests that need a running program call
 * build_application and then setup_application, since the second looks up states the first
 * registered. The interface language is shared by the whole process, so the fixture resets it
 * around each test.
 */
#include "startup/setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/dispatcher.hpp"
#include "i18n/language.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::startup {
namespace {

// Points $HOME at a folder of the test's own and clears the XDG variables.
class SetupTest : public ::testing::Test {
 protected:
  // The home member is built before this body runs, so its path can be used here. The XDG
  // variables have to go because they take precedence over the folders derived from HOME.
  SetupTest() {
    setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
    i18n::reset_interface_language();
  }
  // A test may load a language through the set-up; without this reset it would carry over to
  // whatever runs next in the process.
  ~SetupTest() override { i18n::reset_interface_language(); }
  testing::TempDir home;
};

TEST_F(SetupTest, works_out_the_folders_from_home) {
  auto folders = find_app_folders();
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_EQ(folders->home, home.path());
  EXPECT_EQ(folders->documents, home / "Documents");
  EXPECT_EQ(folders->default_workspace, home / "Documents" / "Moraven");
  EXPECT_EQ(folders->home_candidate, home / "Moraven");
  // Only the parent is compared, which leaves the name of the program's own configuration folder
  // open.
  EXPECT_EQ(folders->config.parent_path(), home / ".config");
  EXPECT_EQ(folders->diagnostics, folders->config / "diagnostics");
  EXPECT_EQ(folders->originals.filename(), "Originale");
}

TEST_F(SetupTest, queues_the_files_of_the_command_line_and_registers_the_folders) {
  std::ofstream(home / "Beleg.pdf") << "%PDF-";
  auto application = build_application(app::RuntimeOptions{1, 1});
  // The first argument is the program's path and is not a file to open. "Beleg.pdf" is relative
  // and is resolved against the working folder, the option is skipped and the repeated name counts
  // once, so four arguments leave one path.
  LaunchData launch{{"/usr/bin/moraven", "Beleg.pdf", "--minimized", "Beleg.pdf"}, home.path()};
  auto set_up = setup_application(*application, launch);
  ASSERT_TRUE(set_up) << set_up.error();
  EXPECT_NE(application->states().get<app::AppFolders>(), nullptr);
  std::string expected = "[\"" + (home / "Beleg.pdf").string() + "\"]";
  EXPECT_EQ(app::invoke_command(*application, "take_incoming_paths"), app::Reply::json(expected));
  // Taking the paths empties the queue, so a second call answers an empty list.
  EXPECT_EQ(app::invoke_command(*application, "take_incoming_paths"), app::Reply::json("[]"));
}

TEST_F(SetupTest, takes_over_the_language_kept_in_the_configuration_folder) {
  auto folders = find_app_folders();
  ASSERT_TRUE(folders);
  std::filesystem::create_directories(folders->config);
  // The file has to exist before the set-up runs, because the language is loaded there from the
  // configuration folder. A fresh home has no such folder yet, so it is created first.
  std::ofstream(folders->config / "language.json") << R"({"language":"en"})";
  auto application = build_application(app::RuntimeOptions{1, 1});
  ASSERT_TRUE(setup_application(*application, LaunchData{{"moraven"}, {}}));
  EXPECT_EQ(i18n::interface_language(), i18n::Language::en);
}

TEST_F(SetupTest, registers_the_commands_of_the_command_layer) {
  // The set-up is left out on purpose: commands are registered while the application is built,
  // before any folder or workspace is known.
  auto application = build_application(app::RuntimeOptions{1, 1});
  for (std::string_view name :
       {"native_ocr_capability", "system_share_capability", "take_incoming_documents", "take_incoming_paths",
        "icloud_capability", "cloud_capabilities", "set_app_theme"})
    EXPECT_NE(application->commands().find(name), nullptr) << name;
}

}  // namespace
}  // namespace moraven::startup

namespace moraven::startup {
namespace {

TEST(StandardErrorIo, writes_events_and_progress_messages_one_line_each) {
  app::Application application(app::RuntimeOptions{1, 1});
  attach_standard_error_io(application);
  // The command sends a progress message first and an event second, so the captured lines also
  // prove the order. A channel that cannot be made becomes the command's failure.
  application.commands().task("sync_folder_vault", [](app::Call call) -> asio::awaitable<app::Reply> {
    auto channel = call.channel("onProgress");
    if (!channel) co_return app::Reply::failure(channel.error());
    channel->send(R"({"done":1,"total":2})");
    call.app().emit("journal-changed");
    co_return app::Reply::null();
  });
  ::testing::internal::CaptureStderr();
  auto reply = app::invoke_command(application, "sync_folder_vault", R"({"onProgress":null})");
  std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply, app::Reply::null());
  // The event was emitted without a payload and is written with "null" in its place.
  EXPECT_EQ(lines, "progress onProgress {\"done\":1,\"total\":2}\nevent journal-changed null\n");
  // An object is not accepted as a channel here. The factory's error text reaches the reply behind
  // a prefix that names the argument and the command.
  EXPECT_EQ(
      app::invoke_command(application, "sync_folder_vault", R"({"onProgress":{"id":1}})"),
      app::Reply::failure("invalid args `onProgress` for command `sync_folder_vault`: without a window only "
                          "null makes a progress channel"));
}

}  // namespace
}  // namespace moraven::startup
