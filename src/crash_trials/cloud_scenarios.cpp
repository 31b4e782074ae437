#include "crash_trials/cloud_scenarios.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "cloud/naming.hpp"
#include "cloud/test_support.hpp"
#include "crash_trials/scenario_steps.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "testing/local_https.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::crash_trials {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThird = "c7a5e2f0-0000-4000-8000-000000000003";

// A private session bus with a keyring of its own, which keeps the key of
// the devices' stored sign-ins; this process and its children use it while it lives.
class KeyringSession {
 public:
  KeyringSession() {
    const fs::path folder = dir_.path();
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    const fs::path bus = folder / "bus";
    if (testing::run_command("dbus-daemon --session --fork --print-address=1 --print-pid=1 >'" + bus.string() +
                             "' 2>/dev/null") != 0)
      throw std::runtime_error("preparing: the session bus did not start");
    std::istringstream lines(file_text(bus));
    std::string address;
    std::string pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    bus_pid_ = std::atoi(pid.c_str());
    if (address.empty() || bus_pid_ <= 0) throw std::runtime_error("preparing: the session bus gave no address");
    // A keyring that does not come up leaves no bus behind.
    struct Stop {
      pid_t pid;
      bool armed = true;
      ~Stop() { if (armed) kill(pid, SIGTERM); }
    } stop{bus_pid_};
    const std::string environment = "DBUS_SESSION_BUS_ADDRESS='" + address + "' HOME='" + folder.string() +
                                    "' XDG_DATA_HOME='" + (folder / "data").string() + "' XDG_RUNTIME_DIR='" +
                                    (folder / "run").string() + "' ";
    (void)testing::run_command("echo pw | " + environment +
                               "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1");
    // The daemon returns before it owns its name on the bus.
    const std::string owned = environment +
                              "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                              "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                              "| grep -q 'boolean true'";
    for (int tries = 0; testing::run_command(owned) != 0; ++tries) {
      if (tries == 200) throw std::runtime_error("preparing: the keyring did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop.armed = false;
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = before;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~KeyringSession() {
    if (previous_) setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The keyring ends with its bus.
    kill(bus_pid_, SIGTERM);
  }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

 private:
  testing::TempDir dir_;
  pid_t bus_pid_ = -1;
  std::optional<std::string> previous_;
};

constexpr std::string_view kVaultFolder = "Tresor";

// What the scenario's steps read of the server, kept in the trial's home.
fs::path trust_file(const fs::path& home) { return home / "webdav-ca.pem"; }
fs::path configuration_file(const fs::path& home) { return home / "webdav-configuration.json"; }
fs::path served_file(const fs::path& home) { return home / "webdav-served"; }

// Copies a folder with its owners, modes and times: the server, running as
// another user where the trials run as root, finds its files as it left them.
void copy_served(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  if (testing::run_command("cp -a '" + from.string() + "/.' '" + to.string() + "/'") != 0)
    throw std::runtime_error("the served folder cannot be copied to " + to.string());
}

// The WebDAV server and the keyring of the devices. The remote state is the
// served folder, copied away after the preparation and back before each run.
class WebdavPeers final : public Peers {
 public:
  explicit WebdavPeers(const fs::path& home) {
    if (!server_.running()) throw std::runtime_error("preparing: the WebDAV server did not start");
    fs::copy_file(server_.ca(), trust_file(home), fs::copy_options::overwrite_existing);
    write_file(configuration_file(home), server_.configuration(std::string(kVaultFolder)));
    write_file(served_file(home), (server_.data() / kVaultFolder).string());
  }

  void keep(const fs::path& kept) override { copy_served(server_.data(), kept); }

  void restore(const fs::path& kept) override {
    std::error_code error;
    std::vector<fs::path> served;
    for (const auto& entry : fs::directory_iterator(server_.data(), error)) served.push_back(entry.path());
    for (const auto& entry : served) fs::remove_all(entry, error);
    copy_served(kept, server_.data());
  }

 private:
  KeyringSession keyring_;
  cloud::test::ApacheWebdav server_;
};

fs::path other_device(const fs::path& home) { return home / "Zweites Gerät"; }

// A cloud command of a device of the trial's home, trusting the test's server.
Invocation cloud_call(const fs::path& home, std::string command, std::string json) {
  return {{"--cloud-trust", trust_file(home).string()}, std::move(command), std::move(json)};
}

Invocation connect(const fs::path& home, bool create) {
  return cloud_call(home, "connect_webdav",
                    "{\"configuration\":" + file_text(configuration_file(home)) +
                        ",\"create\":" + (create ? "true" : "false") + "}");
}

Invocation sync(const fs::path& home, bool activate, bool existing) {
  return cloud_call(home, "sync_cloud_provider", cloud::test::sync_args("webdav", activate, existing));
}

// The counts of a sync's answer; none when it failed.
struct SyncCounts {
  std::uint64_t imported = 0;
  std::uint64_t uploaded = 0;
};

std::optional<SyncCounts> counts_of(const ChildRun& run) {
  if (run.killed || run.status != 0) return std::nullopt;
  const auto answer = records::parse_json(run.out);
  // A pass that found no vault to join moved nothing.
  if (!answer || answer->find("vaultProblem") == nullptr || !answer->find("vaultProblem")->is_null()) return std::nullopt;
  return SyncCounts{cloud::test::count_of(*answer, "importedEvents"), cloud::test::count_of(*answer, "uploadedEntries")};
}

// The objects of the served vault folder by name, as the SHA-256 of their
// bytes; the names the listing skips (beginning with ".") stay out.
std::map<std::string, std::string> served_objects(const fs::path& home) {
  std::map<std::string, std::string> objects;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(file_text(served_file(home))), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".")) objects[name] = storage::sha256_hex(file_text(entry.path()));
  }
  return objects;
}

// The served objects the device's vault entries should be, by object name.
std::map<std::string, std::string> objects_of(const WorkspaceFacts& facts, Findings& found) {
  std::map<std::string, std::string> objects;
  for (const auto& [path, hash] : facts.vault_entries) {
    auto name = cloud::provider_object_name(cloud::CloudProvider::webdav, path);
    if (!name) found.push_back("the vault entry " + path + " has no object name: " + name.error());
    else objects[*name] = hash;
  }
  return objects;
}

void add(Findings& found, std::string_view where, const std::vector<std::string>& more) {
  for (const auto& finding : more) found.push_back(fmt::format("{}: {}", where, finding));
}

// The other device syncs, joining the vault first when it has not yet, as
// its user might while this device is down. A folder without the vault's
// identity yet is refused, which is no finding. Whether it joined.
bool other_device_syncs(const fs::path& home, const fs::path& binary, bool joined, Findings& found) {
  const fs::path other = other_device(home);
  if (!joined) {
    const ChildRun connected = run_invocation(binary, other, connect(home, false));
    if (connected.status != 0) {
      if (connected.err.find(i18n::translate("core-storage.webdavNoVault")) == std::string::npos)
        found.push_back("the other device cannot connect to the vault: " + connected.err);
      return false;
    }
  }
  const ChildRun synced = run_invocation(binary, other, sync(home, !joined, !joined));
  if (!counts_of(synced)) {
    found.push_back("the other device's sync fails: " + (synced.err.empty() ? synced.out : synced.err));
    return false;
  }
  return true;
}

// The receipts `ids` the killed device's sync answered as uploaded are on
// the server: the other device has them after its sync.
Findings other_device_holds(const fs::path& home, const std::set<std::string>& ids) {
  const Inspection there = inspect_workspace(other_device(home));
  Findings found;
  for (const std::string& id : ids)
    if (!there.facts.receipts.contains(id))
      found.push_back(fmt::format("the other device lacks receipt {}, which the sync answered as uploaded", id));
  return found;
}

// What must hold once the killed device and the other one synced again:
// each pass works, both devices end with the same receipts (among them
// `expected`), a pass after that finds nothing to move, and the server holds
// every vault entry of both devices once, whole, and nothing else.
// `retry` is the killed command, which the user would start again.
Findings converge(const fs::path& home, const fs::path& binary, const Invocation& retry, bool joined,
                  const std::set<std::string>& expected) {
  Findings found;
  const fs::path other = other_device(home);
  const auto pass = [&](const fs::path& device, const Invocation& call, std::string_view step) {
    const ChildRun run = run_invocation(binary, device, call);
    auto counts = counts_of(run);
    if (!counts) found.push_back(fmt::format("{} fails: {}", step, run.err.empty() ? run.out : run.err));
    return counts;
  };
  if (!pass(home, retry, "the sync started again")) return found;
  if (!other_device_syncs(home, binary, joined, found)) return found;
  if (!pass(home, sync(home, false, false), "the next sync")) return found;
  const auto quiet = pass(other, sync(home, false, false), "the other device's next sync");
  if (!quiet) return found;
  if (quiet->imported != 0 || quiet->uploaded != 0)
    found.push_back(fmt::format("a sync after both devices synced still takes in {} events and uploads {} entries",
                                quiet->imported, quiet->uploaded));
  const Inspection here = inspect_workspace(home);
  const Inspection there = inspect_workspace(other);
  add(found, "after the next syncs", here.findings);
  add(found, "on the other device", there.findings);
  for (const std::string& id : expected)
    if (!here.facts.receipts.contains(id)) found.push_back("receipt " + id + " is lost");
  if (here.facts.vendors != there.facts.vendors)
    found.push_back(fmt::format("the devices hold different receipts: {} here, {} on the other",
                                here.facts.vendors.size(), there.facts.vendors.size()));
  const auto mine = objects_of(here.facts, found);
  if (mine != objects_of(there.facts, found)) found.push_back("the devices account for different vault entries");
  const auto served = served_objects(home);
  for (const auto& [name, hash] : mine) {
    const auto object = served.find(name);
    if (object == served.end()) found.push_back("the server lacks the object " + name);
    else if (object->second != hash) found.push_back("the server's object " + name + " differs from the device's entry");
  }
  for (const auto& [name, hash] : served)
    if (!mine.contains(name)) found.push_back("the server holds the object " + name + ", which no device accounts for");
  return found;
}

void append(Findings& found, Findings more) { std::ranges::move(more, std::back_inserter(found)); }

// This device holds two receipts with their originals and is connected to
// an empty folder; its first sync makes the vault there. The other device
// has not joined yet.
void prepare_first_upload(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  invoke(binary, home, save_with_original(home, kFirst, "Muster"));
  invoke(binary, home, save_with_original(home, kSecond, "Zweiter"));
  invoke(binary, home, connect(home, true));
  fs::create_directories(other_device(home));
  bootstrap(other_device(home), binary);
}

Scenario first_upload_scenario() {
  Scenario s{"sync_cloud_provider uploading this device's receipts", prepare_first_upload,
             [](const fs::path& home) { return sync(home, true, false); },
             [](const fs::path& home, const fs::path& binary, const ChildRun& run, const Inspection& seen) {
               const std::set<std::string> both{std::string(kFirst), std::string(kSecond)};
               Findings found;
               for (const std::string& id : both)
                 if (!seen.facts.receipts.contains(id)) found.push_back("receipt " + id + " is lost by the sync");
               // The other device tries to join before this one syncs again.
               const bool joined = other_device_syncs(home, binary, false, found);
               if (answered(run)) {
                 if (joined) append(found, other_device_holds(home, both));
                 else found.push_back("the other device finds no vault after the sync answered");
               }
               append(found, converge(home, binary, sync(home, true, false), joined, both));
               return found;
             }};
  s.peers = [](const fs::path& home) -> std::unique_ptr<Peers> { return std::make_unique<WebdavPeers>(home); };
  return s;
}

// Both devices share the vault; the other one uploaded a receipt with its
// original, and this one saved a receipt of its own since its last sync:
// the sync downloads and applies the one and uploads the other.
void prepare_exchange(const fs::path& home, const fs::path& binary) {
  const fs::path other = other_device(home);
  bootstrap(home, binary);
  invoke(binary, home, save_with_original(home, kFirst, "Muster"));
  invoke(binary, home, connect(home, true));
  invoke(binary, home, sync(home, true, false));
  fs::create_directories(other);
  bootstrap(other, binary);
  invoke(binary, other, connect(home, false));
  invoke(binary, other, sync(home, true, true));
  invoke(binary, other, save_with_original(other, kSecond, "Muster Dort"));
  invoke(binary, other, sync(home, false, false));
  invoke(binary, home, save_with_original(home, kThird, "Muster Hier"));
}

Scenario exchange_scenario() {
  Scenario s{"sync_cloud_provider applying another device's receipt", prepare_exchange,
             [](const fs::path& home) { return sync(home, false, false); },
             [](const fs::path& home, const fs::path& binary, const ChildRun& run, const Inspection& seen) {
               Findings found;
               for (const std::string_view id : {kFirst, kThird})
                 if (!seen.facts.receipts.contains(std::string(id)))
                   found.push_back(fmt::format("this device's receipt {} is lost by the sync", id));
               append(found, expect(!answered(run) || seen.facts.receipts.contains(std::string(kSecond)),
                                    "the other device's receipt is missing after the sync answered"));
               if (answered(run) && other_device_syncs(home, binary, true, found))
                 append(found, other_device_holds(home, {std::string(kThird)}));
               append(found, converge(home, binary, sync(home, false, false), true,
                                      {std::string(kFirst), std::string(kSecond), std::string(kThird)}));
               return found;
             }};
  s.peers = [](const fs::path& home) -> std::unique_ptr<Peers> { return std::make_unique<WebdavPeers>(home); };
  return s;
}

}  // namespace

std::vector<Scenario> cloud_sync_scenarios() { return {first_upload_scenario(), exchange_scenario()}; }

}  // namespace moraven::crash_trials
