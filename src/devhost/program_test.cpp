// The real moraven-devhost with the real interface in Debian's chromium.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/json_value.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::devhost {
namespace {

namespace fs = std::filesystem;

std::string run_and_read(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  int status = pclose(pipe);
  if (status != 0) output += fmt::format("\n(exit status {})", status);
  return output;
}

TEST(DevHostProgram, serves_the_real_interface_to_a_real_browser_until_it_is_stopped) {
  fs::path program = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-devhost";
  fs::path script = fs::path(MORAVEN_SOURCE_DIR) / "src/devhost/browser_check.mjs";
  if (!fs::exists(program)) GTEST_SKIP() << "moraven-devhost is not built: " << program;
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium)";
  if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(fs::path(MORAVEN_SOURCE_DIR) / "ui/node_modules/playwright-core"))
    GTEST_SKIP() << "playwright-core is not installed in ui/node_modules (npm ci in ui/)";

  testing::TempDir home;
  fs::path output_folder = fs::path(MORAVEN_BINARY_DIR) / "src/devhost/test-output";
  fs::create_directories(output_folder);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("HOME", home.path().c_str(), 1);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"})
      unsetenv(name);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string address;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') address.push_back(c);
  close(out[0]);
  auto stop = [&] {
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  };
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address << " " << stop();
  EXPECT_NE(address.find("?token="), std::string::npos);

  fs::path shot = output_folder / "devhost-interface.png";
  std::string output = run_and_read(
      fmt::format("timeout 90 node '{}' '{}' interface '{}' 2>&1", script.string(), address, shot.string()));
  int status = stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto at = output.rfind("{\"text\"");
  ASSERT_NE(at, std::string::npos) << output;
  records::Value result;
  std::string error;
  ASSERT_TRUE(records::parse_json_to(output.substr(at), result, error)) << error << "\n" << output;
  // The page rendered its first screen from the real backend's answers, and
  // the same request without the token was refused.
  EXPECT_FALSE(result.find("text")->as_string().empty()) << output;
  EXPECT_EQ(result.find("refused")->as_unsigned(), 403u) << output;
  EXPECT_TRUE(result.find("failures")->as_array().empty()) << output;
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace moraven::devhost
