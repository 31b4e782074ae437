// moraven-devhost: a developer tool, not part of the program. Serves the
// embedded interface and the real backend on 127.0.0.1 with a random port
// and a random token, so that a browser can drive the real interface.
//
//   moraven-devhost [--port N] [--dialog-folder DIR] [--bank-services FILE] [--mail-trust FILE]
//                   [--memory-keyring] [FILE...]
//
// With --dialog-folder the page's file dialogs answer inside DIR: a save
// goes to DIR under the suggested name, an open picks the file saved last.
// With --bank-services online banking talks to the servers FILE names (a
// JSON object: "fintsProductId", "bridgeUrl", "paypalBase", "qontoBase" and
// "trustAnchor", the certificate those servers are signed with), such as a
// test's own bank on this machine. With --mail-trust the IMAP and SMTP
// connections also trust the certificate authority in FILE, such as a test's
// own mail servers on this machine. With --memory-keyring stored logins live
// in memory while the host runs, for machines without a Secret Service.
//
// Prints the address to open ("http://127.0.0.1:PORT/?token=TOKEN") as the
// first line on standard output and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <fstream>
#include <sstream>
#include <string_view>

#include "bank_fetch/services.hpp"
#include "devhost/server.hpp"
#include "mail_accounts/account_store.hpp"
#include "platform/folders/secret_store.hpp"
#include "records/json_value.hpp"
#include "storage/credential_store.hpp"
#include "diagnostics/startup.hpp"
#include "startup/setup.hpp"

namespace {

bool use_bank_services_of(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  moraven::records::Value value;
  std::string error;
  if (!in || !moraven::records::parse_json_to(text.str(), value, error) || !value.is_object()) return false;
  const auto field = [&](std::string_view key) {
    const auto* found = value.find(key);
    return found && found->is_string() ? found->as_string() : std::string();
  };
  moraven::bank_fetch::BankServices services = moraven::bank_fetch::bank_services();
  services.fints_product_id = field("fintsProductId");
  services.bridge_url = field("bridgeUrl");
  services.paypal_base = field("paypalBase");
  services.qonto_base = field("qontoBase");
  if (const auto anchor = field("trustAnchor"); !anchor.empty()) services.trust_anchor = anchor;
  moraven::bank_fetch::use_bank_services(std::move(services));
  return true;
}

// The mail commands' shared state again, trusting `anchor` besides the system
// store; the provider's web client stays as it was.
void trust_mail_servers_of(moraven::app::Application& application, const std::filesystem::path& anchor) {
  using moraven::mail_accounts::MailAccountLock;
  const auto current = application.states().get<MailAccountLock>();
  application.states().put(std::make_shared<MailAccountLock>(
      moraven::smtp::SmtpTransportOptions{.extraTrustAnchor = anchor},
      current ? current->http() : std::nullopt, moraven::imap::ImapOptions{.extraTrustAnchor = anchor}));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace moraven;
  // Every thread inherits the blocked signals; the main thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  devhost::DevHostOptions options;
  std::optional<std::filesystem::path> mail_trust;
  startup::LaunchData launch = startup::capture_launch(argc, argv);
  for (std::size_t i = 1; i < launch.arguments.size(); ++i) {
    if (launch.arguments[i] == "--port" && i + 1 < launch.arguments.size()) {
      options.port = static_cast<std::uint16_t>(std::strtoul(launch.arguments[i + 1].c_str(), nullptr, 10));
      ++i;
    } else if (launch.arguments[i] == "--dialog-folder" && i + 1 < launch.arguments.size()) {
      options.dialog_folder = launch.arguments[i + 1];
      ++i;
    } else if (launch.arguments[i] == "--bank-services" && i + 1 < launch.arguments.size()) {
      if (!use_bank_services_of(launch.arguments[i + 1])) {
        std::fprintf(stderr, "moraven-devhost: cannot read the bank services in %s\n", launch.arguments[i + 1].c_str());
        return 1;
      }
      ++i;
    } else if (launch.arguments[i] == "--mail-trust" && i + 1 < launch.arguments.size()) {
      mail_trust = launch.arguments[i + 1];
      ++i;
    } else if (launch.arguments[i] == "--memory-keyring") {
      // Set before the start-up, which then keeps this store.
      if (auto folders = startup::find_app_folders())
        (void)storage::init_credential_store_with(folders->config, std::make_unique<platform::folders::MemorySecretStore>());
    }
  }

  auto application = startup::build_application();
  if (mail_trust) trust_mail_servers_of(*application, *mail_trust);
  if (auto set_up = startup::setup_application(*application, launch); !set_up) {
    std::fprintf(stderr, "moraven-devhost: start-up failed: %s\n", set_up.error().c_str());
    return startup::fatal_exit_code;
  }
  auto host = devhost::DevHost::start(*application, options);
  if (!host) {
    std::fprintf(stderr, "moraven-devhost: %s\n", host.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*host)->start_address().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  (*host)->stop();
  application->shutdown();
  diagnostics::finish_session(*application);
  return 0;
}
