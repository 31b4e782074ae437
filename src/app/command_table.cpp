/*
 * Turns a hand-written list of names and kinds into two arrays at compile time, one in list order
 * and one sorted by name. The position in the list becomes an entry's index, and the sorted copy
 * carries it along, so a binary search by name can lead back to the entry in list order. Static
 * assertions check the length, the uniqueness of the names and the number of synchronous entries,
 * so a slip in the list stops the build. Both arrays are constants, so a lookup needs no setup
 * call and changes no state.
 */
#include "app/command_table.hpp"

#include <algorithm>
#include <array>

namespace moraven::app {

namespace {

// One line of the hand-written list. It has no index, because make_table derives that from the
// position.
struct Entry {
  std::string_view name;
  // Decides how dispatch_command runs the command, and registration is held to it: save_receipt is
  // a task here, so registering it as synchronous ends the program.
  CommandKind kind;
};

// The order here is the order command_table hands out, and it sets the indices: bootstrap follows
// 27 lines and has index 27, and a line inserted above it would make that 28. The lookup does not
// depend on this order. A new command needs its line here, a higher command_count in the header
// and, if it is synchronous, a higher number in the count_sync assertion.
constexpr Entry entries[] = {
    // Application shell and command layer
    {"app_language", CommandKind::sync},
    {"set_language", CommandKind::sync},
    {"record_diagnostic_event", CommandKind::sync},
    {"diagnostic_events", CommandKind::sync},
    {"report_app_view", CommandKind::sync},
    {"report_app_session", CommandKind::sync},
    {"take_crash_notice", CommandKind::sync},
    {"take_incoming_paths", CommandKind::sync},
    {"take_incoming_documents", CommandKind::sync},
    {"native_ocr_capability", CommandKind::sync},
    {"system_share_capability", CommandKind::sync},
    {"icloud_capability", CommandKind::sync},
    {"set_app_theme", CommandKind::sync},
    {"open_update_store", CommandKind::sync},
    {"check_app_update", CommandKind::task},
    {"update_status", CommandKind::task},
    {"install_app_update", CommandKind::task},
    {"support_report", CommandKind::task},
    {"support_online_report", CommandKind::task},
    {"submit_support_request", CommandKind::task},
    {"share_documents", CommandKind::task},
    {"stage_documents", CommandKind::task},
    {"read_granted_file", CommandKind::task},
    {"scan_document", CommandKind::task},
    {"document_scanner_capability", CommandKind::task},
    {"recognize_image_native", CommandKind::task},
    {"set_module_used", CommandKind::task},
    // Storage, workspace and backup
    {"bootstrap", CommandKind::task},
    {"workspace_choice", CommandKind::task},
    {"create_first_workspace", CommandKind::task},
    {"locate_workspace", CommandKind::task},
    {"set_storage_root", CommandKind::task},
    {"set_theme", CommandKind::task},
    {"update_settings", CommandKind::task},
    {"export_backup", CommandKind::task},
    {"inspect_backup", CommandKind::task},
    {"restore_backup", CommandKind::task},
    {"sync_folder_vault", CommandKind::task},
    {"clear_sync_location", CommandKind::task},
    {"connect_icloud_drive", CommandKind::task},
    {"sync_icloud_drive", CommandKind::task},
    {"disconnect_icloud_drive", CommandKind::task},
    {"open_foreign_icloud_vault", CommandKind::task},
    // Master data
    {"partner_record", CommandKind::task},
    {"partner_revenue", CommandKind::task},
    {"master_data_duplicates", CommandKind::task},
    {"read_master_import", CommandKind::task},
    {"save_master_import", CommandKind::task},
    {"save_customer", CommandKind::task},
    {"save_service", CommandKind::task},
    {"capture_partner", CommandKind::task},
    {"match_partners", CommandKind::task},
    {"merge_master_data", CommandKind::task},
    {"set_master_archived", CommandKind::task},
    {"delete_partner", CommandKind::task},
    {"partner_deletion_obstacle", CommandKind::task},
    {"fetch_partner_logo", CommandKind::task},
    {"confirm_vat_id", CommandKind::task},
    {"monthly_exchange_rate", CommandKind::task},
    {"exchange_rate_quote", CommandKind::task},
    // Receipts
    {"save_receipt", CommandKind::task},
    {"save_generated_invoice", CommandKind::task},
    {"receipt_context", CommandKind::task},
    {"delete_receipt", CommandKind::task},
    {"resolve_sync_conflict", CommandKind::task},
    {"recurring_series", CommandKind::task},
    {"archive_legal_document", CommandKind::task},
    {"mark_invoices_sent", CommandKind::task},
    {"open_receipt_original", CommandKind::task},
    {"read_original_bytes", CommandKind::task},
    {"read_mail_pdf", CommandKind::task},
    {"stored_xrechnung", CommandKind::task},
    // Accounting core
    {"datev_standard", CommandKind::sync},
    {"fiscal_year_preview", CommandKind::sync},
    {"euer_preview", CommandKind::task},
    {"accounting_export_review", CommandKind::task},
    {"accounting_package_due", CommandKind::task},
    {"margin_purchases", CommandKind::task},
    {"settle_trade_in", CommandKind::task},
    {"release_trade_in", CommandKind::task},
    // Settlements, payments and recurring costs
    {"payment_context", CommandKind::task},
    {"financing_schedule", CommandKind::task},
    {"advance_candidates", CommandKind::task},
    {"invoice_advances_of", CommandKind::task},
    {"save_receipt_payments", CommandKind::task},
    {"save_receipt_full_payment", CommandKind::task},
    {"recurring_costs", CommandKind::task},
    {"set_recurring_cost_cancelled", CommandKind::task},
    {"set_recurring_receipt_settled", CommandKind::task},
    // Receipt intake, listing, journal and trash
    {"receipt_page", CommandKind::task},
    {"invoice_attention", CommandKind::task},
    {"restore_receipt", CommandKind::task},
    {"import_receipt_bytes", CommandKind::task},
    {"import_receipt_archive", CommandKind::task},
    {"attach_receipt_original", CommandKind::task},
    // Sales documents and mail sending
    {"email_attachment_names", CommandKind::sync},
    {"quote_billing_basis", CommandKind::task},
    {"record_quote_decision", CommandKind::task},
    {"cancel_order_confirmation", CommandKind::task},
    {"create_order_confirmation", CommandKind::task},
    {"create_delivery_note", CommandKind::task},
    {"delivery_log", CommandKind::task},
    {"delete_issued_invoice", CommandKind::task},
    {"prepare_invoice_cancellation", CommandKind::task},
    {"issue_invoice_cancellation", CommandKind::task},
    {"send_invoice_email", CommandKind::task},
    {"send_plain_mail", CommandKind::task},
    // Bank connections
    {"fints_bank", CommandKind::sync},
    {"bank_overview", CommandKind::task},
    {"bank_lines", CommandKind::task},
    {"bank_private_totals", CommandKind::task},
    {"bank_review", CommandKind::task},
    {"bank_duplicates", CommandKind::task},
    {"answer_bank_duplicate", CommandKind::task},
    {"decide_bank_line", CommandKind::task},
    {"release_bank_line", CommandKind::task},
    {"confirm_bank_lines", CommandKind::task},
    {"add_bank_rule", CommandKind::task},
    {"remove_bank_rule", CommandKind::task},
    {"save_bank_account", CommandKind::task},
    {"remove_bank_account", CommandKind::task},
    {"import_bank_file", CommandKind::task},
    {"inspect_bank_file", CommandKind::task},
    {"bank_connections", CommandKind::task},
    {"connect_bank", CommandKind::task},
    {"disconnect_bank", CommandKind::task},
    {"share_bank_login", CommandKind::task},
    {"fetch_bank_lines", CommandKind::task},
    {"auto_fetch_bank_lines", CommandKind::task},
    {"cancel_bank_fetch", CommandKind::task},
    {"continue_bank_fetch", CommandKind::task},
    {"choose_bank_tan_method", CommandKind::task},
    {"rechoose_bank_tan_method", CommandKind::task},
    {"choose_bank_tan_medium", CommandKind::task},
    {"connect_paypal", CommandKind::task},
    {"connect_qonto", CommandKind::task},
    // Tax calendar, events and filings
    {"tax_calendar", CommandKind::task},
    {"tax_deadlines", CommandKind::task},
    {"tax_reserve", CommandKind::task},
    {"year_closing", CommandKind::task},
    {"trade_tax_return", CommandKind::task},
    {"income_tax_handover", CommandKind::task},
    {"record_assessment", CommandKind::task},
    {"tax_assessments", CommandKind::task},
    {"open_tax_document", CommandKind::task},
    // ELSTER filings
    {"elster_setup", CommandKind::task},
    {"elster_accept_notice", CommandKind::task},
    {"elster_store_certificate", CommandKind::task},
    {"elster_remove_certificate", CommandKind::task},
    {"elster_tax_offices", CommandKind::task},
    {"elster_filings", CommandKind::task},
    {"elster_fetch_notices", CommandKind::task},
    {"pending_notices", CommandKind::task},
    {"vat_annual_summary", CommandKind::task},
    {"elster_special_prepayment", CommandKind::task},
    {"elster_check_period", CommandKind::task},
    {"elster_send_period", CommandKind::task},
    {"elster_check_annual", CommandKind::task},
    {"elster_send_annual", CommandKind::task},
    {"elster_check_euer", CommandKind::task},
    {"elster_send_euer", CommandKind::task},
    {"elster_check_trade_tax", CommandKind::task},
    {"elster_send_trade_tax", CommandKind::task},
    {"elster_check_registration", CommandKind::task},
    {"elster_send_registration", CommandKind::task},
    {"elster_send_extension", CommandKind::task},
    // Income tax
    {"income_tax_return", CommandKind::task},
    {"income_tax_previous", CommandKind::task},
    {"income_tax_preview", CommandKind::task},
    {"save_income_tax_inputs", CommandKind::task},
    {"apply_tax_documents", CommandKind::task},
    {"fetch_tax_documents", CommandKind::task},
    {"request_partner_documents", CommandKind::task},
    {"unlock_partner_documents", CommandKind::task},
    {"partner_handover", CommandKind::task},
    {"open_partner_handover", CommandKind::task},
    {"elster_check_income_tax", CommandKind::task},
    {"elster_send_income_tax", CommandKind::task},
    // Reports and exports
    {"report_data", CommandKind::task},
    {"bwa_report", CommandKind::task},
    {"cash_forecast", CommandKind::task},
    {"export_csv", CommandKind::task},
    {"export_tax_csv", CommandKind::task},
    {"export_accounting_package", CommandKind::task},
    {"prepare_accounting_package_mail", CommandKind::task},
    {"send_accounting_package", CommandKind::task},
    {"write_export_file", CommandKind::task},
    // Mail accounts and import
    {"cancel_browser_authorization", CommandKind::sync},
    {"mail_accounts_status", CommandKind::task},
    {"discover_mail_account", CommandKind::task},
    {"connect_mail_account", CommandKind::task},
    {"save_mail_account", CommandKind::task},
    {"inspect_mailbox", CommandKind::task},
    {"delete_mail_account", CommandKind::task},
    {"scan_mail_import", CommandKind::task},
    {"mail_import_log", CommandKind::task},
    // Cloud sync
    {"cloud_capabilities", CommandKind::sync},
    {"begin_dropbox_authorization", CommandKind::task},
    {"complete_cloud_callback", CommandKind::task},
    {"connect_google_drive", CommandKind::task},
    {"connect_webdav", CommandKind::task},
    {"disconnect_cloud_provider", CommandKind::task},
    {"sync_cloud_provider", CommandKind::task},
    {"failed_sync_snapshot", CommandKind::task},
};

// The array takes its length from the list, so it has to be compared with the header's count.
// make_table reads exactly command_count entries: a short list would be read past its end, and a
// long one would lose its last lines.
static_assert(std::size(entries) == command_count);

// Numbers the entries by position. The names are views of string literals, which last for the
// whole run, so no text is copied.
constexpr std::array<CommandInfo, command_count> make_table() {
  std::array<CommandInfo, command_count> table{};
  // The cast is written out because a braced initialiser refuses the narrowing from size_t. The
  // largest index is 203, which fits in 16 bits.
  for (std::size_t i = 0; i < command_count; ++i)
    table[i] = CommandInfo{entries[i].name, entries[i].kind, static_cast<std::uint16_t>(i)};
  return table;
}

// Callers get spans of and pointers into this array. Being constexpr, it is ready before any code
// that runs at start-up can ask for it.
constexpr std::array<CommandInfo, command_count> table = make_table();

// The same entries in ascending byte order of their names, for the lookup.
constexpr std::array<CommandInfo, command_count> make_sorted() {
  // Sorts a copy, because table must keep the list order for the indices to hold.
  auto sorted = table;
  // std::sort works in constant evaluation since C++20. It may reorder equal elements, which does
  // not matter as names_unique rules them out. The index travels with its name: app_language keeps
  // index 0 wherever it lands.
  std::sort(sorted.begin(), sorted.end(),
            [](const CommandInfo& a, const CommandInfo& b) { return a.name < b.name; });
  return sorted;
}

constexpr std::array<CommandInfo, command_count> by_name = make_sorted();

// Comparing neighbours is enough because equal names stand side by side after the sort. This needs
// by_name; in table two equal names could lie far apart.
constexpr bool names_unique() {
  for (std::size_t i = 1; i < command_count; ++i)
    if (by_name[i - 1].name == by_name[i].name) return false;
  return true;
}
// A repeated name would pass the length check if another line were missing, and find_command would
// then reach one of the two entries but not the other.
static_assert(names_unique(), "every command name stands once in the table");

constexpr std::size_t count_sync() {
  std::size_t n = 0;
  for (const auto& e : table) n += e.kind == CommandKind::sync ? 1 : 0;
  return n;
}
// Catches a changed kind, which neither the length nor the names would reveal. Turning one task
// into a synchronous command makes the count 21 and stops the build until this number is changed
// too.
static_assert(count_sync() == 20);

}  // namespace

// The span refers to an array with static storage, so it and the addresses of its elements stay
// valid for the whole run.
std::span<const CommandInfo> command_table() { return table; }

// Searches by_name in about eight comparisons for 204 names, then steps over to table through the
// index. The name need not end in a zero byte, since the view carries its length.
const CommandInfo* find_command(std::string_view name) {
  // Finds the first entry whose name is not less than the wanted one, which is no more than a
  // candidate. The text save lands on save_bank_account, save_receipts on save_service, and
  // Save_receipt on the very first entry, because upper-case letters come before lower-case ones.
  auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                             [](const CommandInfo& e, std::string_view n) { return e.name < n; });
  // A name beyond the last entry, such as zebra, yields the end iterator, which must be ruled out
  // before it is dereferenced. An empty name lands on the first entry and fails the comparison.
  if (it == by_name.end() || it->name != name) return nullptr;
  // Returns the element of table rather than the one found in by_name, so the pointer equals the
  // address of the same entry in command_table().
  return &table[it->index];
}

}  // namespace moraven::app
