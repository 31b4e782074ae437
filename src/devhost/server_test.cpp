/*
 * Tests the developer host over real loopback connections, with hand-written HTTP requests and,
 * where the tools are installed, a real browser. The fixture starts an application with one
 * command and a host on a free port for each test. get and post build the request text, and http
 * sends it and splits the answer into status and body. The browser test runs a script under node
 * and checks the order of the messages it reports.
 */
#include "devhost/server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <filesystem>

#include "app/command_registry.hpp"
#include "platform/shell/bridge.hpp"
#include "records/json_value.hpp"

namespace moraven::devhost {
namespace {

namespace fs = std::filesystem;

// One request over a fresh connection; answers the status code and the body.
std::pair<int, std::string> http(std::uint16_t port, const std::string& request) {
  // A context and socket for each call suit the host, which closes the connection after one
  // answer.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  asio::write(socket, asio::buffer(request));
  std::string answer;
  std::error_code error;
  char chunk[4096];
  // Reads until the host closes the connection, which shows as an error. The bytes are appended
  // before the error is looked at, so nothing received is lost.
  for (;;) {
    std::size_t got = socket.read_some(asio::buffer(chunk), error);
    answer.append(chunk, got);
    if (error) break;
  }
  // Stays 0 when the answer does not start like an HTTP response, so comparing it with an expected
  // status fails cleanly.
  int status = 0;
  std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status);
  auto body = answer.find("\r\n\r\n");
  // The 4 skips the blank line's own characters.
  return {status, body == std::string::npos ? std::string() : answer.substr(body + 4)};
}

// extra is pasted in as it is, so it must consist of whole header lines, each with its line end.
std::string get(std::uint16_t port, std::string_view target, std::string_view extra = "") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Connection: close\r\n\r\n", target, port,
                     extra);
}

// Takes Content-Length from the body given. A test that needs a false length has to write its
// request by hand.
std::string post(std::uint16_t port, std::string_view target, std::string_view body,
                 std::string_view extra = "") {
  return fmt::format(
      "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "{}Connection: close\r\n\r\n{}",
      target, port, body.size(), extra, body);
}

// A backend whose one command reports progress and sends an event while it runs.
class DevHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = std::make_unique<app::Application>(app::RuntimeOptions{2, 2});
    // Registered before the host starts, so the command is there for the first request. The event
    // is emitted between the second and third message so that the browser test can check its place
    // among them.
    application->commands().task("sync_folder_vault", [](app::Call call) -> asio::awaitable<app::Reply> {
      auto channel = call.channel("onProgress");
      if (!channel) co_return app::Reply::failure(channel.error());
      channel->send("\"scan\"");
      channel->send("[1,2]");
      call.app().emit("journal-changed");
      channel->send("[2,2]");
      co_return app::Reply::value(std::string("done"));
    });
    auto started = DevHost::start(*application);
    // A failed start ends the setup here and leaves host null, which TearDown allows for.
    ASSERT_TRUE(started) << started.error();
    host = std::move(*started);
  }
  void TearDown() override {
    // The host goes first: its workers may still be waiting for answers from the application.
    if (host) host->stop();
    application->shutdown();
  }

  // Declared before host and so destroyed after it, because the host uses the application while it
  // stops.
  std::unique_ptr<app::Application> application;
  std::unique_ptr<DevHost> host;
};

// Covers a missing token and a wrong one in the query and in the cookie, for pages, events and
// commands, and then the right token with a foreign host name or origin.
TEST_F(DevHostTest, refuses_every_request_without_the_run_token) {
  auto port = host->port();
  EXPECT_EQ(http(port, get(port, "/")).first, 403);
  EXPECT_EQ(http(port, get(port, "/index.html?token=wrong")).first, 403);
  EXPECT_EQ(http(port, get(port, "/events")).first, 403);
  EXPECT_EQ(http(port, post(port, "/ipc/sync_folder_vault", "{}")).first, 403);
  EXPECT_EQ(http(port, get(port, "/", "Cookie: moraven_token=nope\r\n")).first, 403);
  // Another host name (a rebinding page) is refused even with the token.
  auto wrong_host =
      fmt::format("GET /?token={} HTTP/1.1\r\nHost: evil.example:{}\r\n\r\n", host->token(), port);
  EXPECT_EQ(http(port, wrong_host).first, 403);
  // A page of another origin cannot call commands, token or not.
  EXPECT_EQ(
      http(port, post(port, "/ipc/sync_folder_vault", "{}",
                      fmt::format("X-Moraven-Token: {}\r\nOrigin: http://evil.example\r\n", host->token())))
          .first,
      403);
}

// Goes through the three ways to show the token: the query for the first page, the cookie for its
// files and the header for commands.
TEST_F(DevHostTest, serves_the_embedded_interface_and_the_commands_with_the_token) {
  auto port = host->port();
  auto page = http(port, get(port, fmt::format("/?token={}", host->token())));
  EXPECT_EQ(page.first, 200);
  EXPECT_NE(page.second.find("<html"), std::string::npos);
  EXPECT_EQ(
      http(port, get(port, "/favicon.svg", fmt::format("Cookie: moraven_token={}\r\n", host->token()))).first,
      200);
  auto token = fmt::format("X-Moraven-Token: {}\r\n", host->token());
  auto unknown = http(port, post(port, "/ipc/no_such_command", "{}", token));
  EXPECT_EQ(unknown.first, 400);
  EXPECT_EQ(unknown.second, "\"Command no_such_command not found\"");
  // The empty arguments name no progress channel, so the command answers with its channel error.
  auto missing = http(port, post(port, "/ipc/sync_folder_vault", "{}", token));
  EXPECT_EQ(missing.first, 400);
  // The fixture sets no dialog folder, so the open dialog is refused like the other plugin
  // commands.
  auto plugin = http(port, post(port, "/ipc/plugin%3Adialog%7Copen", "{}", token));
  EXPECT_EQ(plugin.first, 400);
  auto links = http(port, post(port, "/ipc/plugin%3Adeep-link%7Cget_current", "{}", token));
  EXPECT_EQ(links, std::make_pair(200, std::string("[]")));
  // A body longer than any the dispatcher takes is not even read.
  auto huge = fmt::format(
      "POST /ipc/sync_folder_vault HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n\r\n", port,
      token, platform::shell::max_request_body + 1);
  // Only headers are sent, announcing one byte more than allowed. An answer arriving at all shows
  // that the host did not wait for the body.
  auto refused = http(port, huge);
  EXPECT_EQ(refused.first, 413);
  // The refusal is a JSON string, as for a failed command, hence the opening quote.
  EXPECT_EQ(refused.second.front(), '"');
}

bool have_program(const char* path) { return fs::exists(path); }

// Opens the page in a browser through the script and compares what the page saw with what the
// command sent. It is skipped, not failed, when a needed program or package is absent.
TEST_F(DevHostTest, a_browser_gets_the_progress_messages_and_the_event_in_order) {
  fs::path script = fs::path(MORAVEN_SOURCE_DIR) / "src/devhost/browser_check.mjs";
  if (!have_program("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium)";
  if (!have_program("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(fs::path(MORAVEN_SOURCE_DIR) / "ui/node_modules/playwright-core"))
    GTEST_SKIP() << "playwright-core is not installed in ui/node_modules (npm ci in ui/)";
  // The time limit keeps a hanging browser from blocking the test run. Error output is merged into
  // the pipe so that a failure message can show it.
  auto command =
      fmt::format("timeout 90 node '{}' '{}' ordering 2>&1", script.string(), host->start_address());
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  // Waits for the script; anything but a clean exit fails with all its output.
  ASSERT_EQ(pclose(pipe), 0) << output;

  records::Value result;
  std::string error;
  // The script may print other lines first, so the result is taken from the last place where it
  // begins.
  auto line = output.substr(output.rfind("{\"seen\""));
  ASSERT_TRUE(records::parse_json_to(line, result, error)) << error << "\n" << output;
  std::string seen;
  for (const auto& item : result.find("seen")->as_array()) {
    if (!seen.empty()) seen += "\n";
    // Written with sorted keys, one item to a line, so the expected text does not depend on the
    // order in which the page built its objects.
    records::append_value_sorted(seen, item);
  }
  // The messages in the order sent, the event between them, the end marker
  // after the last one, and the command's answer.
  EXPECT_NE(seen.find("{\"channel\":7,\"index\":0,\"message\":\"scan\"}\n"
                      "{\"channel\":7,\"index\":1,\"message\":[1,2]}\n"
                      "{\"event\":\"journal-changed\",\"payload\":null}\n"
                      "{\"channel\":7,\"index\":2,\"message\":[2,2]}\n"
                      "{\"channel\":7,\"end\":true,\"index\":3}"),
            std::string::npos)
      << seen;
  // The answer is checked apart from the block above, so its place relative to the messages is
  // left open.
  EXPECT_NE(seen.find("{\"answer\":{\"body\":\"done\",\"status\":200}}"), std::string::npos) << seen;
}

}  // namespace
}  // namespace moraven::devhost
