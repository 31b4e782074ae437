// I/O faults during the writes, with the built moraven-invoke and the write
// shim: a full disk and a read-only folder make a save, a backup and a
// restore answer with the storage texts, and the previous state stays whole.
#include <gtest/gtest.h>

#include "crash_trials/trials.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::crash_trials {
namespace {

namespace fs = std::filesystem;

const Scenario& scenario_named(std::string_view name) {
  for (const auto& s : scenarios())
    if (s.name == name) return s;
  throw std::runtime_error("no scenario " + std::string(name));
}

struct Fault {
  std::string scenario;
  std::string mode;         // "full" or "readonly"
  std::string where;        // below the home: the paths starting with it are faulty
  std::string message_key;  // the storage text the answer holds
};

class IoFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(IoFaults, the_write_answers_with_the_storage_text_and_leaves_the_previous_state_whole) {
  const fs::path binary = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
  if (!fs::exists(binary)) GTEST_SKIP() << "moraven-invoke is not built";
  const Fault& fault = GetParam();
  const Scenario& scenario = scenario_named(fault.scenario);
  moraven::testing::TempDir work;
  const fs::path home = work / "home";
  fs::create_directories(home);
  scenario.prepare(home, binary);
  const auto before = inspect_workspace(home);
  ASSERT_TRUE(before.findings.empty());

  const Invocation call = scenario.command(home);
  std::vector<std::string> argv{binary.string()};
  argv.insert(argv.end(), call.options.begin(), call.options.end());
  argv.push_back(call.command);
  if (!call.json.empty()) argv.push_back(call.json);
  const auto run = run_child(argv, home, std::nullopt,
                             {{"LD_PRELOAD", MORAVEN_WRITE_FAULTS},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                              {"MORAVEN_FAULT", fault.mode},
                              {"MORAVEN_FAULT_DIR", (home / fault.where).string()}});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(i18n::translate(fault.message_key)), std::string::npos) << run.err;

  const auto after = inspect_workspace(home);
  for (const auto& finding : after.findings) ADD_FAILURE() << finding;
  EXPECT_EQ(after.facts.receipts, before.facts.receipts);
  EXPECT_EQ(after.facts.originals, before.facts.originals);
}

// The faults start after the program started: in the folder of originals, in
// the database's files, in the folder a backup goes to and in the staging
// folder a restore unpacks into.
const std::string kOriginals = "Documents/Moraven/originals";
const std::string kDatabase = "Documents/Moraven/moraven.sqlite3-";
const std::string kStaging = "Documents/Moraven/.backup-restore-";

INSTANTIATE_TEST_SUITE_P(
    SaveBackupRestore, IoFaults,
    ::testing::Values(Fault{"save_receipt with an original", "full", kOriginals, "core-storage.storageFull"},
                      Fault{"save_receipt with an original", "readonly", kOriginals, "core-storage.readOnlyLocation"},
                      Fault{"save_receipt with an original", "full", kDatabase, "core-storage.storageFull"},
                      Fault{"export_backup", "full", "Ausgang", "core-storage.storageFull"},
                      Fault{"export_backup", "readonly", "Ausgang", "core-storage.readOnlyLocation"},
                      Fault{"restore_backup", "full", kStaging, "core-storage.storageFull"},
                      Fault{"restore_backup", "readonly", kStaging, "core-storage.readOnlyLocation"}),
    [](const auto& info) {
      const auto& f = info.param;
      std::string name = f.scenario.substr(0, f.scenario.find(' ')) + "_" + f.mode + "_";
      for (char c : f.where.substr(f.where.rfind('/') + 1)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace moraven::crash_trials
