/*
 * Gives online banking tests a workspace whose connections, secrets and service addresses are
 * local to the test process. The constructor registers the commands and sets up the stores; a test
 * then calls use_bank, creates an account with giro and connects it with connect. The remaining
 * helpers read back what the commands stored, logged or reported.
 */
#pragma once
// A workspace with the bank and online banking commands, a diagnostics log,
// an in-memory keyring and the tests' FinTS bank in place of the build's
// services, with a bank account of the bank's first IBAN.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bank/test_support.hpp"
#include "bank_fetch/connections.hpp"
#include "bank_fetch/services.hpp"
#include "diagnostics/log.hpp"
#include "fints/test_support.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"

namespace moraven::bank_fetch {
void register_commands(app::CommandRegistry& registry);
}
namespace moraven::support {
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::bank_fetch::testing_support {

inline constexpr std::string_view kIban = "DE02120300000000202051";
// Has exactly 25 letters and digits, so fints_product_id accepts it; a test of the unregistered
// case passes another product to use_bank.
inline constexpr std::string_view kProduct = "0123456789ABCDEFGHIJKLMNO";

class OnlineBankWorkspace : public bank::testing_support::BankCommandWorkspace {
 protected:
  OnlineBankWorkspace() {
    register_commands(app.commands());
    support::register_commands(app.commands());
    (void)storage::init_credential_store_with(workspace.folders().config,
                                              std::make_unique<platform::folders::MemorySecretStore>());
    // Starts the test with an empty set of connections, written once the in-memory secret store is
    // in place.
    EXPECT_TRUE(save_bank_connections({}));
    auto log = diagnostics::open_diagnostics(workspace.folders().config);
    EXPECT_TRUE(log);
    // EXPECT_TRUE does not end the constructor, so the check keeps a failed log from being
    // dereferenced.
    if (log) app.states().put(std::make_shared<diagnostics::Diagnostics>(*log));
    log_path = workspace.folders().config / "diagnostics" / "events.jsonl";
  }

  // The other services point to port 1 of the loopback address, so a stray call stays on this
  // machine.
  void use_bank(const fints::testing::FakeBank& bank, std::string product = std::string(kProduct)) {
    use_bank_services({std::move(product), "https://127.0.0.1:1/fints", "https://127.0.0.1:1", "https://127.0.0.1:1",
                       bank.ca()});
  }

  // Name and IBAN go into the JSON unescaped and must not contain quotes or backslashes.
  std::string giro(std::string_view iban = kIban, std::string_view name = "Giro") {
    return account(fmt::format(R"({{"name":"{}","iban":"{}","startDate":"2026-01-01"}})", name, iban));
  }

  static std::string access_json(const fints::testing::FakeBank& bank, std::string_view pin = "1234") {
    return fmt::format(R"({{"url":"{}","bankCode":"12030000","user":"kunde","pin":"{}"}})", bank.url(), pin);
  }

  // The stored login of a connection to the fake bank that has worked before.
  static records::Access proven_access(const fints::testing::FakeBank& bank, std::string pin = "1234") {
    // Address, bank code and user equal those of access_json, so login_key yields the same key for
    // both.
    return records::Access{.url = bank.url(), .bankCode = "12030000", .user = "kunde", .pin = std::move(pin),
                           .systemId = "SYS-1", .method = "942", .tanVersion = 7, .proven = true};
  }

  // Returns the reply unchecked, so that tests can also expect a refusal.
  app::Reply connect(const std::string& account_id, const fints::testing::FakeBank& bank, std::string_view pin = "1234") {
    return call("connect_bank", fmt::format(R"({{"accountId":"{}","access":{}}})", account_id, access_json(bank, pin)));
  }

  // Counts every stored line of the account, including those with same_as set, which the account
  // overview leaves out.
  std::int64_t lines_of(const std::string& account_id) {
    return count("SELECT COUNT(*) FROM bank_lines WHERE account_id = '" + account_id + "'");
  }

  // The support report, which must never hold a PIN or a TAN.
  std::string support_report() {
    const auto report = call("support_report", "{}");
    EXPECT_TRUE(report.ok()) << report.text();
    return report.text();
  }

  records::Connections stored() { return load_bank_connections().value_or(records::Connections{}); }

  // A log file that cannot be opened reads as empty text.
  std::string log_text() const {
    std::ifstream in(log_path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::filesystem::path log_path;
};

}  // namespace moraven::bank_fetch::testing_support
