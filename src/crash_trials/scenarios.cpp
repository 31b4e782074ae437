// The writes the crash trials cover, each with the home it starts from and
// what must hold after a kill on top of the generic checks.

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "app/payload_bytes.hpp"
#include "backup/archive.hpp"
#include "crash_trials/cloud_scenarios.hpp"
#include "crash_trials/scenario_steps.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"
#include "records/receipt.hpp"
#include "records/workspace.hpp"
#include "receipts/test_support.hpp"

namespace moraven::crash_trials {

namespace fs = std::filesystem;

namespace {

// A scenario lists its name, the preparation of the home, the function that builds the command and
// the check of what is left. bootstrap has the preparation's two parameters, so it stands here
// directly.
Scenario save_receipt_scenario() {
  return {"save_receipt with an original", bootstrap,
          [](const fs::path& home) { return save_with_original(home, kFirst, "Muster"); },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // Reads as an implication: a killed or failed save promises nothing, so a missing
            // receipt is a finding only after an answered run.
            return expect(!answered(run) || seen.facts.receipts.contains(std::string(kFirst)),
                          "a receipt answered as saved is missing");
          }};
}

Scenario import_archive_scenario() {
  return {"import_receipt_archive",
          [](const fs::path& home, const fs::path& binary) {
            // The preparation does all the packing, so that the command on trial is the import
            // alone.
            bootstrap(home, binary);
            const fs::path folder = home / "Archiv";
            write_file(folder / "a.pdf", pdf_bytes("Archiv A"));
            write_file(folder / "b.pdf", pdf_bytes("Archiv B"));
            // The child runs in `home`, so the relative name "Archiv" makes the zip's entries
            // start with "Archiv/" and not with the path of the trial's home.
            const auto zipped = run_child({"/usr/bin/zip", "-q", "-r", (home / "belege.zip").string(), "Archiv"}, home);
            // run_child reports a failure only through its result: a zip program that is not there
            // gives status 127, which has to be turned into an error here.
            if (zipped.status != 0) throw std::runtime_error("zip failed: " + zipped.err);
            const std::string archive = file_text(home / "belege.zip");
            // The payload joins the JSON description and the archive's raw bytes. It is written to
            // a file once, and the command then only names that file.
            const auto payload = app::make_ipc_payload(
                R"({"fileName":"belege.zip","mimeType":"application/zip"})",
                std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()));
            write_file(home / "belege.payload", std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
          },
          [](const fs::path& home) {
            // The request is already in the payload file, so the JSON argument stays empty.
            return Invocation{{"--raw", (home / "belege.payload").string()}, "import_receipt_archive", ""};
          },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // The two PDFs must give two receipts once the import has answered. After a kill this
            // check accepts whatever count is left and leaves the rest to the generic checks.
            return expect(!answered(run) || seen.facts.receipts.size() == 2,
                          fmt::format("an archive answered as imported left {} receipts", seen.facts.receipts.size()));
          }};
}

// Starts a home with one filed receipt, kFirst, so that the command has something to lose. The
// checks for the moves and the syncs look for this id afterwards.
void prepare_with_receipt(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  invoke(binary, home, save_with_original(home, kFirst, "Muster"));
}

Scenario export_backup_scenario() {
  return {"export_backup", prepare_with_receipt,
          [](const fs::path& home) {
            const fs::path target = home / "Ausgang" / "backup.zip";
            // The target's folder is made while the command is being built, before the program
            // starts. Making it again does no harm.
            fs::create_directories(target.parent_path());
            return Invocation{{"--save-as", target.string()}, "export_backup", R"({"fileName":"backup.zip"})"};
          },
          [](const fs::path& home, const fs::path&, const ChildRun& run, const Inspection&) {
            const fs::path target = home / "Ausgang" / "backup.zip";
            Findings found;
            if (answered(run) && !fs::exists(target)) found.push_back("a backup answered as written is missing");
            // This part runs after a kill too: having no file is fine then, but a file that exists
            // must pass the scan.
            if (fs::exists(target)) {
              // What lies under the chosen name is a whole backup, never a part of one.
              const fs::path staging = home / "scan";
              fs::create_directories(staging);
              auto scan = backup::scan_backup_archive(target, staging, backup::Extraction::database_only);
              if (!scan) found.push_back("the file under the backup's name is no whole backup: " + scan.error());
              // The scan's folder is removed again from the trial's home; an error while removing
              // it is no finding about the backup.
              std::error_code ignored;
              fs::remove_all(staging, ignored);
            }
            return found;
          }};
}

Scenario restore_backup_scenario() {
  Scenario s{"restore_backup",
             [](const fs::path& home, const fs::path& binary) {
               prepare_with_receipt(home, binary);
               const fs::path archive = home / "Ausgang" / "backup.zip";
               fs::create_directories(archive.parent_path());
               // The export has to come between the two saves: the backup then holds kFirst alone,
               // while the workspace ends up with kFirst and kSecond. Without this difference the
               // check could not tell the restored state from the old one.
               invoke(binary, home, {{"--save-as", archive.string()}, "export_backup", R"({"fileName":"backup.zip"})"});
               invoke(binary, home, save_with_original(home, kSecond, "Zweiter"));
             },
             [](const fs::path& home) {
               const fs::path archive = home / "Ausgang" / "backup.zip";
               // The granted path and the path in the request are the same archive, the one the
               // preparation exported.
               return Invocation{{"--grant", archive.string()},
                                 "restore_backup",
                                 "{\"path\":" + json_text(archive.string()) + ",\"missingOriginalsAccepted\":false}"};
             },
             [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
               // The old workspace (both receipts) or the restored one (the first), never a mixture.
               const std::set<std::string> restored{std::string(kFirst)};
               const std::set<std::string> old{std::string(kFirst), std::string(kSecond)};
               Findings found;
               // Whole sets are compared, not counts: a workspace with kSecond alone holds one
               // receipt, as the restored one does, and is still a finding.
               if (seen.facts.receipts != restored && seen.facts.receipts != old)
                 found.push_back(fmt::format("the workspace holds {} receipts, neither the old nor the restored ones",
                                             seen.facts.receipts.size()));
               // Both states pass after a kill, but once the restore has answered only the set
               // with kFirst alone will do.
               if (answered(run) && seen.facts.receipts != restored)
                 found.push_back("a restore answered as done left the old receipts");
               return found;
             }};
  s.restore_may_be_interrupted = true;
  return s;
}

Scenario storage_root_scenario() {
  // The new place is an empty folder in the trial's home, made before the program starts and
  // granted to it by the same path that the request names.
  return {"set_storage_root", prepare_with_receipt,
          [](const fs::path& home) {
            const fs::path target = home / "Neuer Ort";
            fs::create_directories(target);
            return Invocation{{"--grant", target.string()}, "set_storage_root", "{\"path\":" + json_text(target.string()) + "}"};
          },
          [](const fs::path&, const fs::path&, const ChildRun&, const Inspection& seen) {
            // The run is left out of account: the receipt was there before the command, so it has
            // to be there whether the move was killed, failed or answered.
            return expect(seen.facts.receipts.contains(std::string(kFirst)), "the receipt is lost by the move");
          }};
}

Scenario refiling_scenario() {
  return {"update_settings with a hierarchy change", prepare_with_receipt,
          [](const fs::path& home) {
            return Invocation{{},
                              "update_settings",
                              "{\"settings\":{\"storageRoot\":" + json_text(workspace_root(home).string()) +
                                  ",\"hierarchy\":\"category-year\"}}"};
          },
          [](const fs::path&, const fs::path&, const ChildRun&, const Inspection& seen) {
            // As with the move of the storage root, the receipt is older than the command, so no
            // outcome of the run excuses its loss.
            return expect(seen.facts.receipts.contains(std::string(kFirst)), "the receipt is lost by refiling");
          }};
}

// save_generated_invoice of an invoice to "Kunde Alpha" with the given data.
Invocation issue_invoice(std::string_view number, std::string_view category, std::string_view data_json) {
  // The id is fixed to kFirst, so a home can take one such invoice, and the checks and later
  // requests can name it without reading it back.
  records::Receipt invoice = expense(kFirst, "Kunde Alpha");
  // The sample receipt is an expense; the kind, the deductible VAT and the category are
  // overwritten to make it an income.
  invoice.kind = "income";
  invoice.deductibleVatAmount = 0;
  invoice.category = std::string(category);
  invoice.invoiceNumber = std::string(number);
  // `data_json` has to be valid JSON, because the parsed value is taken straight away.
  invoice.invoiceData = records::parse_json(data_json).value();
  // The PDF travels inside the JSON text, so its filler is 8 KiB here and not the default 256 KiB,
  // which keeps the request small.
  return {{}, "save_generated_invoice",
          "{\"receipt\":" + records::write_json(invoice) + ",\"pdfBytes\":" +
              receipts::testing_support::byte_array(pdf_bytes("Rechnung", 8 * 1024)) + "}"};
}

Scenario generated_invoice_scenario() {
  return {"save_generated_invoice", bootstrap,
          [](const fs::path&) { return issue_invoice("RE-2026-1", "Dienstleistung", R"({"language":"de"})"); },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // The invoice is made by the command itself, so it may be missing after a kill, though
            // not after an answer.
            return expect(!answered(run) || seen.facts.receipts.contains(std::string(kFirst)),
                          "an invoice answered as saved is missing");
          }};
}

Scenario partner_scenario() {
  return {"save_customer", bootstrap,
          [](const fs::path&) {
            // No id is set on the customer, so the check finds it by name. The name here and the
            // one in the check have to stay the same.
            records::Customer partner;
            partner.name = "Kunde Beta GmbH";
            partner.city = "Berlin";
            return Invocation{{}, "save_customer", "{\"customer\":" + records::write_json(partner) + "}"};
          },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            return expect(!answered(run) || seen.facts.partners.contains("Kunde Beta GmbH"),
                          "a partner answered as saved is missing");
          }};
}

// sync_folder_vault with a folder the devices share, made or joined.
Invocation folder_sync(const fs::path& folder, bool create) {
  // Building the call makes the folder, so it exists before the program starts. Later calls for
  // the same folder find it there and change nothing.
  fs::create_directories(folder);
  return {{"--grant", folder.string()},
          "sync_folder_vault",
          "{\"location\":" + json_text(folder.string()) + ",\"create\":" + (create ? "true" : "false") +
              ",\"activate\":true,\"verify\":false,\"relist\":false,\"onProgress\":null}"};
}

Scenario folder_vault_scenario() {
  // The preparation never syncs, so the killed command is the first sync, the one that makes the
  // vault in the empty folder.
  return {"sync_folder_vault", prepare_with_receipt,
          [](const fs::path& home) { return folder_sync(home / "Sync", true); },
          [](const fs::path&, const fs::path&, const ChildRun&, const Inspection& seen) {
            // The sync only has to hand the receipt on, so it must still be on this device after
            // any outcome, a kill in the middle included.
            return expect(seen.facts.receipts.contains(std::string(kFirst)), "the receipt is lost by the sync");
          }};
}

// The second device's side: both devices share a vault, the other one
// publishes a receipt with its original, and this one applies it.
Scenario folder_vault_applying_scenario() {
  return {"sync_folder_vault applying another device's receipt",
          [](const fs::path& home, const fs::path& binary) {
            prepare_with_receipt(home, binary);
            // This device makes the vault and syncs before the other one has saved anything.
            // kSecond can therefore reach it only through the command on trial.
            invoke(binary, home, folder_sync(home / "Sync", true));
            const fs::path other = home / "Zweites Gerät";
            fs::create_directories(other);
            bootstrap(other, binary);
            // The other device joins with `create` false, as the vault exists by now, then saves
            // its receipt and syncs again to publish it. Without that last sync the command would
            // have nothing to apply.
            invoke(binary, other, folder_sync(home / "Sync", false));
            invoke(binary, other, save_with_original(other, kSecond, "Muster Dort"));
            invoke(binary, other, folder_sync(home / "Sync", false));
          },
          [](const fs::path& home) { return folder_sync(home / "Sync", false); },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // The two receipts follow different rules: kFirst was here before and must survive any
            // outcome, while kSecond is required only once the sync has answered.
            Findings findings =
                expect(seen.facts.receipts.contains(std::string(kFirst)), "this device's receipt is lost by the sync");
            std::ranges::move(expect(!answered(run) || seen.facts.receipts.contains(std::string(kSecond)),
                                     "the other device's receipt is missing after the sync answered"),
                              std::back_inserter(findings));
            return findings;
          }};
}

// A filed receipt saved again under another category, which moves its
// filed document to the category's folder; the request goes to `home`/recategorised.json.
void prepare_recategorised(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  // The second save starts from the receipt the program answered, not from the one that was sent,
  // so what the program filled in goes back with it and only the category differs.
  records::Receipt stored =
      reply_of<records::Receipt>(invoke(binary, home, save_with_original(home, kFirst, "Muster")), "save_receipt");
  stored.category = "Reisen";
  // The command function gets nothing but `home`, so whatever the preparation learns from the
  // program has to pass through a file there. The later scenarios with a prepared request do the
  // same.
  write_file(home / "recategorised.json", "{\"receipt\":" + records::write_json(stored) + ",\"archive\":true}");
}

Scenario recategorised_scenario() {
  return {"save_receipt moving its filed document", prepare_recategorised,
          [](const fs::path& home) { return Invocation{{}, "save_receipt", file_text(home / "recategorised.json")}; },
          [](const fs::path&, const fs::path&, const ChildRun&, const Inspection& seen) {
            // The start checks that the filed document is where the row says.
            return expect(seen.facts.receipts.contains(std::string(kFirst)), "the receipt is lost by moving its document");
          }};
}

// Both the loop that writes the statement and the check use this count, so they cannot drift
// apart. The header line of the file is not part of it.
constexpr std::size_t kStatementLines = 400;

// A bank account and a statement file of its lines; the import's arguments
// go to `home`/statement.json.
void prepare_statement(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  // The import has to name the account by the id the program gave it, which only this answer
  // tells.
  const auto account = records::parse_json(
      invoke(binary, home,
             {{}, "save_bank_account",
              R"({"account":{"name":"Giro","iban":"DE89370400440532013000","startDate":"2025-01-01"}})"})
          .out);
  if (!account || account->find("id") == nullptr) throw std::runtime_error("preparing: the bank account was not saved");
  // Eight columns, and each line below has to fill all of them; the empty field between the two
  // semicolons is the account number.
  std::string csv = "Buchungstag;Valutadatum;Buchungstext;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;"
                    "Kontonummer/IBAN;Betrag;Waehrung\r\n";
  for (std::size_t i = 0; i < kStatementLines; ++i)
    csv += fmt::format("{0:02}.{1:02}.2025;{0:02}.{1:02}.2025;KARTE;Einkauf {2};Laden {2};;-{3},50;EUR\r\n",
                       i % 28 + 1, i / 28 % 12 + 1, i, i % 90 + 1);
  const fs::path file = home / "Eingang" / "umsaetze.csv";
  write_file(file, csv);
  // The id is written back as the JSON value it came as, so this does not depend on whether it is
  // a number or a string.
  write_file(home / "statement.json", "{\"path\":" + json_text(file.string()) +
                                          ",\"accountId\":" + records::write_value(*account->find("id")) + "}");
}

Scenario statement_scenario() {
  return {"import_bank_file",
          prepare_statement,
          [](const fs::path& home) {
            return Invocation{{"--grant", (home / "Eingang" / "umsaetze.csv").string()},
                              "import_bank_file",
                              file_text(home / "statement.json")};
          },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // The statement's lines arrive all together or not at all.
            Findings found = expect(seen.facts.bank_lines == 0 || seen.facts.bank_lines == kStatementLines,
                                    fmt::format("a statement was half imported: {} lines", seen.facts.bank_lines));
            // The test above accepts 0 lines, which is right only without an answer. An answered
            // run with 0 lines gives this finding alone; one with 200 lines gives both.
            if (answered(run) && seen.facts.bank_lines != kStatementLines)
              found.push_back("a statement answered as imported is missing lines");
            return found;
          }};
}

// The vendor is what tells the two versions apart, so these names have to differ from each other.
constexpr std::string_view kVendorHere = "Muster Hier";
constexpr std::string_view kVendorThere = "Muster Dort";

// Two devices edit one receipt differently and sync through a folder; the
// home's device then holds both versions in conflict. The command chooses the
// version its row does not show, which the trial keeps in `home`/resolution.json.
void prepare_conflict(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  const fs::path other = home / "Zweites Gerät";
  fs::create_directories(other);
  bootstrap(other, binary);
  // The receipt is saved and synced to both devices before either edits it, so the two edits start
  // from the same version.
  const records::Receipt first = saved_receipt(binary, home, expense(kFirst, "Muster"));
  invoke(binary, home, folder_sync(home / "Sync", true));
  invoke(binary, other, folder_sync(home / "Sync", false));
  // Both edits are copies of `first`, the receipt as answered by the first save; neither is built
  // on the other.
  records::Receipt here = first;
  here.vendor = std::string(kVendorHere);
  (void)saved_receipt(binary, home, here);
  records::Receipt there = first;
  there.vendor = std::string(kVendorThere);
  (void)saved_receipt(binary, other, there);
  // The order matters: the other device publishes its edit first, then this one syncs and meets it
  // with an edit of its own. That leaves the conflict on the home's device, where the command will
  // run.
  invoke(binary, other, folder_sync(home / "Sync", false));
  invoke(binary, home, folder_sync(home / "Sync", false));
  const auto snapshot = records::parse_json(invoke(binary, home, {{}, "bootstrap", "{}"}).out);
  const records::Value* sync = snapshot ? snapshot->find("sync") : nullptr;
  // An unreadable snapshot and one without a sync state both end as a failed result, so the one
  // test below covers them and a sync state that cannot be read.
  const Result<records::VaultSyncState> read =
      sync ? records::read_value<records::VaultSyncState>(*sync) : fail("the snapshot has no sync state");
  if (!read) throw std::runtime_error("preparing: the sync state cannot be read: " + read.error());
  const records::VaultSyncState& state = *read;
  // The sizes are tested from left to right, so the first item is looked at only when there is
  // exactly one. Anything else means the preparation went wrong, which is an error and not a
  // finding.
  if (state.conflictItems.size() != 1 || state.conflictItems[0].versions.size() != 2)
    throw std::runtime_error(fmt::format("preparing: {} conflicts instead of one of two versions", state.conflictItems.size()));
  // Which of the two versions the row shows is read from the workspace and not assumed, and the
  // choice below depends on it.
  const std::string shown = inspect_workspace(home).facts.vendors[std::string(kFirst)];
  std::vector<std::string> expected;
  std::string chosen;
  for (const records::ConflictVersion& version : state.conflictItems[0].versions) {
    // Every version's event goes into the list, while only one with a receipt and another vendor
    // than the shown one can be chosen. If the row shows "Muster Hier", the event of "Muster Dort"
    // is chosen. Choosing the shown version would leave the row as it is, and the check could not
    // see whether the choice was applied.
    expected.push_back(version.eventId);
    if (version.receipt && version.receipt->vendor != shown) chosen = version.eventId;
  }
  if (chosen.empty()) throw std::runtime_error("preparing: both versions of the conflict show " + shown);
  write_file(home / "resolution.json", "{\"receiptId\":" + json_text(kFirst) + ",\"eventId\":" + json_text(chosen) +
                                           ",\"expectedEventIds\":" + records::write_json(expected) + "}");
  // Holds the bare name without a line end, because the check compares the whole content of the
  // file with the vendor.
  write_file(home / "chosen-vendor", shown == kVendorHere ? kVendorThere : kVendorHere);
}

Scenario resolve_conflict_scenario() {
  return {"resolve_sync_conflict", prepare_conflict,
          [](const fs::path& home) { return Invocation{{}, "resolve_sync_conflict", file_text(home / "resolution.json")}; },
          [](const fs::path& home, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // Still in conflict, showing one of the versions, or resolved and showing the chosen one.
            const std::string chosen = file_text(home / "chosen-vendor");
            const auto shown = seen.facts.vendors.find(std::string(kFirst));
            // Without the row there is no vendor to compare, so the check ends here with this one
            // finding.
            if (shown == seen.facts.vendors.end()) return Findings{"the receipt in conflict is missing"};
            const bool open = seen.facts.conflicted.contains(std::string(kFirst));
            Findings found;
            // While the conflict is open either vendor is accepted, since a kill may come before
            // or after the row changes.
            if (open && shown->second != kVendorHere && shown->second != kVendorThere)
              found.push_back("the receipt in conflict shows neither version: " + shown->second);
            // This holds after a kill as well: a conflict that is gone while the row shows the
            // other vendor was closed without the choice being applied.
            if (!open && shown->second != chosen)
              found.push_back(fmt::format("the resolved receipt shows {}, not the chosen {}", shown->second, chosen));
            if (answered(run) && open) found.push_back("a conflict answered as resolved is still open");
            return found;
          }};
}

// Serves twice: as the id of the trade-in on the invoice, and as the id under which the check
// looks for the purchase receipt.
constexpr std::string_view kTradeIn = "c7a5e2f0-0000-4000-8000-0000000000a1";

// An issued invoice stating one trade-in; its version goes to `home`/settlement.json for the command.
void prepare_trade_in(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  const std::string trade_ins =
      "{\"tradeIns\":[{\"id\":" + json_text(kTradeIn) + ",\"description\":\"Altgerät\",\"amount\":50}]}";
  // The invoice is issued during the preparation because the settlement has to name its version,
  // and the version is known only from this answer.
  const auto issued = reply_of<records::Receipt>(
      invoke(binary, home, issue_invoice("RE-2026-7", "Warenverkauf", trade_ins)), "save_generated_invoice");
  const std::string request = "{\"invoiceId\":" + json_text(kFirst) + ",\"invoiceVersion\":" +
                              records::write_json(issued.versionEventId) + ",\"tradeInId\":" + json_text(kTradeIn) +
                              ",\"date\":\"2026-08-20\",\"number\":\"RE-2026-7-A1\"}";
  // The purchase's PDF is put into the stored request too, so the command only reads the file and
  // passes it on.
  write_file(home / "settlement.json", "{\"request\":" + request + ",\"pdfBytes\":" +
                                           receipts::testing_support::byte_array(pdf_bytes("Ankauf", 8 * 1024)) + "}");
}

Scenario trade_in_scenario() {
  return {"settle_trade_in", prepare_trade_in,
          [](const fs::path& home) { return Invocation{{}, "settle_trade_in", file_text(home / "settlement.json")}; },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // The purchase exists with both offsets, or neither does.
            const std::string invoice(kFirst);
            const std::string purchase(kTradeIn);
            const bool bought = seen.facts.receipts.contains(purchase);
            // An offset is looked up as a pair, with the receipt that carries it first. The two
            // directions are separate entries, and either could be missing without the other.
            const bool offset_invoice = seen.facts.offsets.contains({invoice, purchase});
            const bool offset_purchase = seen.facts.offsets.contains({purchase, invoice});
            Findings found;
            if (!seen.facts.receipts.contains(invoice)) found.push_back("the invoice is missing");
            // All three must agree: all true is a settled trade-in, all false an untouched one. A
            // purchase with the offset on the invoice but none of its own is half settled.
            if (bought != offset_invoice || bought != offset_purchase)
              found.push_back(fmt::format("a half-settled trade-in: purchase {}, offset on the invoice {}, on the purchase {}",
                                          bought, offset_invoice, offset_purchase));
            // All three being false passes the test above, which is wrong once the command has
            // answered.
            if (answered(run) && !bought) found.push_back("a trade-in answered as settled has no purchase");
            return found;
          }};
}

// A paid invoice of March, the tax office and the sender a filing needs, and
// the library's notice accepted: the month's VAT return can be sent with the
// identity card (answered by the stand-in library).
void prepare_vat_return(const fs::path& home, const fs::path& binary) {
  bootstrap(home, binary);
  const auto snapshot = records::parse_json(invoke(binary, home, {{}, "bootstrap", "{}"}).out);
  const records::Value* stored = snapshot ? snapshot->find("settings") : nullptr;
  const Result<records::AppSettings> read =
      stored ? records::read_value<records::AppSettings>(*stored) : fail("the snapshot has no settings");
  if (!read) throw std::runtime_error("preparing: the settings cannot be read: " + read.error());
  // The changes go into a copy, because the profile as it was read is sent along in the same
  // request as `accountingProfileBase`.
  records::AccountingProfile profile = read->accountingProfile;
  profile.taxOffice = "9181";
  profile.activity = "profession";
  // The text opens the outer object and `settings` in its first piece, and the last raw literal
  // closes both. A new member has to go in before those two braces.
  invoke(binary, home,
         {{}, "update_settings",
          "{\"settings\":{\"storageRoot\":" + json_text(read->storageRoot) +
              ",\"accountingProfile\":" + records::write_json(profile) +
              ",\"accountingProfileBase\":" + records::write_json(read->accountingProfile) +
              R"(,"invoiceProfile":{"taxNumber":"181/815/08155","sender":{"name":"Muster Design",)"
              R"("street":"Hauptstraße 1","postalCode":"80331","city":"München"}},"invoiceProfileBase":null}})"});
  records::Receipt income = expense(kFirst, "Kunde AG");
  income.kind = "income";
  // The invoice and its payment are both dated in March 2026, the month that the command sends;
  // they have to move together with the period there and in the check.
  income.invoiceDate = "2026-03-05";
  income.deductibleVatAmount = 0;
  income.category = "Dienstleistung";
  // The payment request names the version of the receipt it applies to, so the receipt is saved
  // first and its answer kept.
  const records::Receipt saved = saved_receipt(binary, home, income);
  invoke(binary, home,
         {{}, "save_receipt_full_payment",
          "{\"receiptId\":" + json_text(kFirst) + ",\"receiptVersion\":" + records::write_json(saved.versionEventId) +
              R"(,"request":{"payment":{"date":"2026-03-05","full":true},"expectedVersions":[]}})"});
  invoke(binary, home, {{}, "elster_accept_notice", "{}"});
}

Scenario vat_return_scenario() {
  return {"elster_send_period", prepare_vat_return,
          [](const fs::path&) { return Invocation{{}, "elster_send_period", R"({"year":"2026","period":"2026-03"})"}; },
          [](const fs::path&, const fs::path&, const ChildRun& run, const Inspection& seen) {
            // One send records one filing, with its protocol (checked by the inspection), or none before its answer.
            const auto recorded = std::ranges::count(seen.facts.filings, std::string("vat-return 2026-03"));
            // The records are counted and not just looked up, so that a doubled one shows. Without
            // an answer 0 and 1 both pass, since the kill may come after the record was written;
            // with an answer only 1 does, and 2 is always a finding.
            Findings found = expect(recorded <= 1, fmt::format("one send recorded {} filings", recorded));
            if (answered(run) && recorded != 1) found.push_back("a VAT return answered as sent is not recorded");
            return found;
          }};
}

}  // namespace

// The I/O fault tests pick scenarios from this list by their exact name, so renaming one here
// makes their lookup throw.
const std::vector<Scenario>& scenarios() {
  // Built once, on the first call, and kept until the program ends, so references to single
  // scenarios stay valid. Building the list only gathers functions: no home is prepared and no
  // server started.
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> every{save_receipt_scenario(),  import_archive_scenario(), export_backup_scenario(),
                                restore_backup_scenario(), storage_root_scenario(),   refiling_scenario(),
                                generated_invoice_scenario(), partner_scenario(),     folder_vault_scenario(),
                                folder_vault_applying_scenario(), resolve_conflict_scenario(),
                                trade_in_scenario(), recategorised_scenario(), statement_scenario(),
                                vat_return_scenario()};
    // The cloud scenarios come last. Each brings a function that starts its server and keyring,
    // which is not called here.
    std::ranges::move(cloud_sync_scenarios(), std::back_inserter(every));
    return every;
  }();
  return all;
}

}  // namespace moraven::crash_trials
