// Runs the built moraven-invoke as a user would, on a fresh home folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/temp_dir.hpp"
#include "testing/shell.hpp"

namespace moraven::startup {
namespace {

using testing::shell_quoted;

// The status stays -1 when no exit code could be read, which keeps such a run apart from a real 0,
// 1 or 2.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode hands line ends over unchanged, so the tests can compare exact bytes. A file that
// cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InvokeTest : public ::testing::Test {
 protected:
  // Builds one shell line that changes into the test's home, drops the XDG variables and sets
  // HOME, so the program's folders are derived from that home. Calls within one test share the
  // home: what one run saves, the next run finds, while "out" and "err" are overwritten each time.
  Outcome invoke(std::initializer_list<std::string_view> arguments) {
    // The build folder this test was built in (a definition of the build).
    const char* binary_dir = MORAVEN_BINARY_DIR;
    std::string command =
        "cd " + shell_quoted(home.path().string()) +
        " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" +
        shell_quoted(home.path().string()) + " " +
        shell_quoted(std::string(binary_dir) + "/src/startup/moraven-invoke");
    // Each argument is quoted separately, so JSON with its braces and quotation marks reaches the
    // program as one argument.
    for (auto argument : arguments) command += " " + shell_quoted(argument);
    // The empty input gives an immediate end of file, so a run cannot hang waiting for the
    // terminal.
    command += " >" + shell_quoted((home / "out").string()) + " 2>" + shell_quoted((home / "err").string()) +
               " </dev/null";
    Outcome run;
    int raw = std::system(command.c_str());
    // std::system answers a wait status, not the exit code: on Linux an exit with 2 arrives as 512
    // and is decoded here.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(home / "out");
    // Problems that start-up only logs ("log ..." lines, such as a missing
    // system keyring) are not part of the answer.
    std::istringstream lines(slurp(home / "err"));
    // getline removes the line end and it is put back here, so a last line without one gains it.
    // Only the "log " prefix is filtered; event and progress lines would stay in err.
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("log ")) run.err += line + "\n";
    return run;
  }
  testing::TempDir home;
};

TEST_F(InvokeTest, prints_the_json_answer_on_standard_output) {
  auto run = invoke({"native_ocr_capability"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "false\n");
  EXPECT_EQ(run.err, "");
  auto icloud = invoke({"icloud_capability", "{}"});
  EXPECT_EQ(icloud.out, R"({"supported":false,"displayName":"iCloud Drive","containerName":"Moraven"})"
                        "\n");
}

TEST_F(InvokeTest, prints_a_failure_on_standard_error_with_status_1) {
  auto unknown = invoke({"Save_receipt"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "Command Save_receipt not found\n");
  auto missing = invoke({"set_app_theme", R"({"theme":"dark"})"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(
      missing.err,
      "invalid args `background` for command `set_app_theme`: command set_app_theme missing required key "
      "background\n");
}

TEST_F(InvokeTest, sends_a_raw_body_from_a_file) {
  std::ofstream(home / "body.bin", std::ios::binary) << "abc";
  // The three bytes "abc" are not parsed as JSON. The command fails when it looks up its first
  // key, and the message names the payload kind instead of a missing key.
  auto run = invoke({"--raw", (home / "body.bin").string(), "set_app_theme"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "invalid args `theme` for command `set_app_theme`: command set_app_theme expected a value for "
            "key theme "
            "but the IPC call used a bytes payload\n");
}

TEST_F(InvokeTest, takes_dialog_answers_and_refuses_a_bad_command_line) {
  auto run = invoke({"--grant", "a.pdf", "--grant", "b.pdf", "--save-as", "out.zip", "take_incoming_paths"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "[]\n");
  // Status 2 means the command line itself was refused, here for a missing command, an option
  // without its value and a third positional argument. Status 1 is left for a command that ran and
  // failed.
  EXPECT_EQ(invoke({}).status, 2);
  EXPECT_EQ(invoke({"--grant"}).status, 2);
  EXPECT_EQ(invoke({"a", "{}", "c"}).status, 2);
  // A certificate authority to trust must be there to read.
  EXPECT_EQ(invoke({"--cloud-trust", (home / "missing.pem").string(), "app_language"}).status, 2);
}

TEST_F(InvokeTest, answers_null_for_the_language_on_a_fresh_configuration_folder) {
  auto run = invoke({"app_language"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
}

TEST_F(InvokeTest, keeps_the_chosen_language_for_the_next_run_in_the_same_home) {
  // Each invoke is a process of its own, so the second can only know "en" from what the first left
  // in the home folder.
  auto set = invoke({"set_language", R"({"language":"en"})"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "null\n");
  auto now = invoke({"app_language"});
  EXPECT_EQ(now.out, "\"en\"\n");
  // Texts of the command layer follow the chosen language.
  auto refused = invoke({"--raw", "/dev/null", "import_receipt_bytes"});
  // /dev/null supplies an empty raw body, which the import refuses. The English text shows that
  // the saved language was loaded before the command ran.
  EXPECT_EQ(refused.err, "The data transfer within the app was incomplete. Please try again.\n");
}

}  // namespace
}  // namespace moraven::startup
