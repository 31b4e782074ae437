#pragma once
// Header-only, for the tests of the ELSTER commands: a workspace with books
// and the profiles a filing needs, the stand-in library's work folder, a
// signing certificate made with openssl, and the commands behind the real
// dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "database/settings.hpp"
#include "elster_filing/readiness.hpp"
#include "eric/test_environment.hpp"
#include "listing/test_support.hpp"
#include "platform/folders/secret_store.hpp"
#include "records/json.hpp"
#include "storage/credential_store.hpp"
#include "testing/pkcs12.hpp"
#include "workspace/settings.hpp"

namespace moraven::elster_filing {
void register_commands(app::CommandRegistry& registry);
}
namespace moraven::elster {
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::elster_filing::test {

inline constexpr const char* kPin = "Pin-4711-geheim";

inline constexpr const char* kInvoiceProfile =
    R"({"taxNumber":" 181/815/08155 ","vatId":"de 123 456 789","sender":{"name":"Muster & Söhne",)"
    R"("street":"Hauptstraße 1","postalCode":"80331","city":"München"}})";

class ElsterWorkspace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static moraven::testing::TempDir config;
    (void)storage::init_credential_store_with(config.path(), std::make_unique<platform::folders::MemorySecretStore>());
  }

  void SetUp() override {
    (void)storage::delete_credential(kCertificateService, kCertificateAccount);
    register_commands(app_.commands());
    elster::register_commands(app_.commands());
    app_.states().put(books_.ws.shared());
    app_.states().put(access_);
    set_profile("9181", std::nullopt);
    set_setting("invoice_profile", kInvoiceProfile);
  }
  void TearDown() override { app_.shutdown(); }

  // The default accounting profile with the tax office and the VAT period.
  void set_profile(std::optional<std::string> tax_office, std::optional<std::string> vat_period,
                   std::string tax_model = "standard") {
    records::AccountingProfile profile = workspace::default_accounting_profile();
    profile.taxOffice = std::move(tax_office);
    profile.vatPeriod = std::move(vat_period);
    profile.taxModel = std::move(tax_model);
    set_setting("accounting_profile", records::write_json(profile));
  }
  void set_setting(const std::string& key, const std::string& value) {
    auto guard = books_.guard();
    ASSERT_TRUE(database::write_setting(guard.connection(), key, value));
  }

  // A profile whose EÜR has no open issue for a software bill: the category's
  // DATEV account, EÜR line and tax key, the bank account and the DATEV numbers.
  static records::AccountingProfile ready_profile(std::optional<std::string> activity) {
    records::AccountingProfile profile = workspace::default_accounting_profile();
    profile.taxOffice = "9181";
    profile.activity = std::move(activity);
    profile.categoryAccounts["Software"] = "4964";
    profile.bankAccount = "1200";
    profile.advisorNumber = "1234567";
    profile.clientNumber = "12345";
    profile.chartOfAccounts = "SKR03";
    profile.accountLength = 4;
    profile.taxKeys["expense:standard-19"] = "9";
    profile.euerFields["Software"] = "Kz 228 – Laufende EDV-Kosten (z. B. Beratung, Wartung, Reparatur)";
    return profile;
  }
  // A filed software bill of 119 euros paid on that day.
  void paid_bill(int n, const std::string& date) {
    records::Receipt bill = listing::test::bill(
        "f0000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n),
        "Muster GmbH", date);
    bill.status = "Abgelegt";
    books_.store(bill);
    books_.pay(bill.id, {listing::test::payment(date, 11900)});
  }

  // An issued invoice of 100 euros plus 19 % VAT, paid on that day.
  void paid_income(int n, const std::string& date) {
    const std::string id = "e0000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') +
                           std::to_string(n);
    books_.store(listing::test::issued(id, "Kundin AG", date));
    books_.pay(id, {listing::test::payment(date, 11900)});
  }

  app::Reply call(const std::string& name, const std::string& args = "{}") {
    return app::invoke_command(app_, name, args);
  }
  void accept_notice() { ASSERT_TRUE(call("elster_accept_notice").ok()); }

  // A certificate file the user picked, stored with its PIN.
  std::filesystem::path certificate_file(const std::string& name = "zertifikat.pfx") {
    const std::string bytes = moraven::testing::make_pkcs12(keys_.path(), kPin);
    const auto file = books_.ws.home() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    access_->grant_file(file);
    return file;
  }
  void store_certificate() {
    accept_notice();
    const auto file = certificate_file();
    auto stored = call("elster_store_certificate", R"({"path":")" + file.string() + R"(","pin":")" + kPin + R"("})");
    ASSERT_TRUE(stored.ok()) << stored.text();
  }

  eric::EricTestFolder eric_;
  listing::test::ListingWorkspace books_;
  moraven::testing::TempDir keys_;
  std::shared_ptr<app::FileAccess> access_ = std::make_shared<app::FileAccess>();
  app::Application app_{app::RuntimeOptions{1, 1}};
};

}  // namespace moraven::elster_filing::test
