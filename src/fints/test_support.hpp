#pragma once
// The tests' FinTS bank: testdata/fake_bank.py on a loopback HTTPS port with
// a certificate made for it, answering from a scenario the test writes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fints/codec.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::fints::testing {

// Two pages of MT940 for the account DE02120300000000202051.
inline const std::string kFirstPage =
    ":20:STARTUMSE\r\n:25:12030000/0000202051\r\n:28C:00001/001\r\n:60F:C260101EUR1000,00\r\n"
    ":61:2601050105CR119,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20SVWZ+Rechnung 17?32M\xFCller GmbH\r\n"
    ":62F:C260105EUR1119,00\r\n-";
inline const std::string kSecondPage =
    ":20:STARTUMSE\r\n:25:12030000/0000202051\r\n:28C:00002/001\r\n:60F:C260105EUR1119,00\r\n"
    ":61:2601070107DR50,00NDDTNONREF\r\n:86:Miete Januar\r\n:62F:C260107EUR1069,00\r\n-";

// The segments of a message the test writes out.
inline std::vector<FintsSegment> answer(std::string_view text) {
  auto segments = parse_fints_message(text);
  EXPECT_TRUE(segments);
  return segments ? *segments : std::vector<FintsSegment>{};
}

inline std::string json_text(std::string_view latin1) {
  std::string out = "\"";
  for (unsigned char c : latin1) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A scenario: a decoupled app method and a pushTAN method, the first allowed,
// MT940 in two pages. `extra` is spliced into the JSON object.
inline std::string bank_scenario(const std::string& extra = "") {
  return std::string(R"({"pin": "1234", "tan": "123456", "systemId": "SYS-1", "bankCode": "12030000",
    "methods": [["921", "pushTAN", "HHD1.4", false], ["942", "App-Freigabe", "decoupled", false]],
    "allowed": ["942"], "mt940Version": 7,
    "accounts": [["DE02120300000000202051", "BYLADEM1001"], ["DE89370400440532013000", "COBADEFFXXX"]],
    "pages": [)") + json_text(kFirstPage) + ", " + json_text(kSecondPage) + "]" +
         (extra.empty() ? "" : ", " + extra) + "}";
}

// A Python test server of ours (CERT KEY SCENARIO on its command line) that
// answers from the scenario file and notes each request in requests.jsonl.
class FakeServer {
 public:
  FakeServer(const std::string& script, const std::string& scenario) {
    const auto& d = dir_.path();
    set_scenario(scenario);
    if (!moraven::testing::make_test_certificates(d)) return;
    server_ = moraven::testing::start_python_server(
        {script, (d / "server.pem").string(), (d / "server.key").string(), (d / "scenario.json").string()});
  }
  ~FakeServer() { moraven::testing::stop_server(server_); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  void set_scenario(const std::string& scenario) const {
    std::ofstream(dir_.path() / "scenario.json.new") << scenario;
    std::filesystem::rename(dir_.path() / "scenario.json.new", dir_.path() / "scenario.json");
  }
  [[nodiscard]] bool running() const { return server_.port > 0; }
  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port); }
  [[nodiscard]] std::string url() const { return base() + "/fints"; }
  [[nodiscard]] std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }
  // One JSON line per request the bank received.
  [[nodiscard]] std::vector<std::string> requests() const {
    std::ifstream in(dir_.path() / "requests.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  [[nodiscard]] std::string all_requests() const {
    std::string out;
    for (const auto& line : requests()) out += line + "\n";
    return out;
  }

 private:
  moraven::testing::TempDir dir_;
  moraven::testing::ServerProcess server_;
};

// The FinTS bank of testdata/fake_bank.py.
class FakeBank : public FakeServer {
 public:
  explicit FakeBank(const std::string& scenario)
      : FakeServer(std::string(MORAVEN_SOURCE_DIR) + "/src/fints/testdata/fake_bank.py", scenario) {}
};

}  // namespace moraven::fints::testing
