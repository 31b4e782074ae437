/*
 * Reads camt XML into the lines, balances, account and skip counters of one ParsedStatement.
 * parse_camt parses the bytes within limits, gathers the statement elements, and for each takes
 * the account, then the balances, then the entries. read_entry turns an entry into one item or one
 * per transaction, and add_item turns an item into a statement line. All of them write to the same
 * statement, which gathers content over several documents, so parse_fints_camt sorts only once, at
 * the end. A broken entry ends the reading through TRY, while an unusable balance is just passed
 * over.
 */
#include "statement_files/camt_statement.hpp"

#include "i18n/translate.hpp"
#include "statement_files/statement_date.hpp"
#include "tax/bank_values.hpp"
#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"
#include "xml/limits.hpp"

namespace moraven::statement_files {

namespace {

using xml::XmlElement;

std::string unrecognized() { return i18n::translate("core-receipts.statementUnrecognized"); }

// Walks depth first, so text of nested elements comes out in document order. This is why
// `<Sts>BOOK</Sts>` and `<Sts><Cd>BOOK</Cd></Sts>` both read as "BOOK" in read_entry.
void append_text(const XmlElement& element, std::string& out) {
  for (const auto& child : element.children) {
    if (const auto* text = child.text())
      out += *text;
    else if (const auto* inner = child.element())
      append_text(*inner, out);
  }
}

// No value means that a step of the path is missing; an element that exists but is empty gives an
// empty string. Callers that care about the difference test both.
std::optional<std::string> text_at(const XmlElement& element, std::initializer_list<std::string_view> names) {
  const XmlElement* found = xml_path(element, names);
  if (!found) return std::nullopt;
  return xml_text(*found);
}

// Looks at direct children only. The pointers lead into the parsed tree, so they are valid only
// while the document lives.
std::vector<const XmlElement*> children_named(const XmlElement& element, std::string_view name) {
  std::vector<const XmlElement*> out;
  for (const auto& child : element.children)
    if (const auto* inner = child.element(); inner && inner->localName == name) out.push_back(inner);
  return out;
}

// Checks an element before its descendants and returns the first match in document order. add_item
// uses it for names, which may sit directly below the party or deeper.
const XmlElement* first_descendant(const XmlElement& element, std::string_view name) {
  for (const auto& child : element.children) {
    if (const auto* inner = child.element()) {
      if (inner->localName == name) return inner;
      if (const auto* deeper = first_descendant(*inner, name)) return deeper;
    }
  }
  return nullptr;
}

// The date of a `Dt` or `DtTm` below the element, in this order.
std::optional<std::string> date_below(const XmlElement& element) {
  // A `Dt` that is present but unreadable doesn't end the search; `DtTm` is still tried.
  for (std::string_view form : {"Dt", "DtTm"}) {
    if (auto text = text_at(element, {form}))
      if (auto date = parse_statement_date(*text)) return date;
  }
  return std::nullopt;
}

// The booking date wins over the value date, which serves only when the first is missing or
// unreadable. Without either, read_entry refuses the document.
std::optional<std::string> entry_date(const XmlElement& entry) {
  for (std::string_view name : {"BookgDt", "ValDt"}) {
    if (const XmlElement* holder = xml_child(entry, name))
      if (auto date = date_below(*holder)) return date;
  }
  return std::nullopt;
}

// Crosses month and year ends: 2025-01-01 becomes 2024-12-31.
std::optional<std::string> day_before(const std::string& date) {
  auto parsed = tax::parse_iso_date(date);
  if (!parsed) return std::nullopt;
  return tax::format_iso_date(tax::add_days(*parsed, -1));
}

// Each early return drops this balance without failing the document. That differs from read_entry,
// where a missing sign or an unreadable amount is a failure.
void read_balance(const XmlElement& balance, ParsedStatement& statement) {
  // A missing subtype compares unequal to "INTM", so balances without one go on.
  if (text_at(balance, {"Tp", "SubTp", "Cd"}) == "INTM") return;
  const auto type = text_at(balance, {"Tp", "CdOrPrtry", "Cd"});
  const XmlElement* amount_element = xml_child(balance, "Amt");
  if (!type || !amount_element) return;
  auto amount = camt_amount(*amount_element);
  if (!amount || amount->currency != "EUR") return;
  const XmlElement* dated = xml_child(balance, "Dt");
  auto date = dated ? date_below(*dated) : std::nullopt;
  const auto sign = camt_sign(balance);
  if (!date || !sign) return;
  // An opening balance is stored as the end of the day before, so it shares one meaning with the
  // closing balances: OPBD of 2025-01-01 is kept under 2024-12-31. CLBD and PRCD keep their own
  // date, and other types are dropped.
  if (*type == "OPBD")
    date = day_before(*date);
  else if (*type != "CLBD" && *type != "PRCD")
    return;
  if (!date) return;
  // The cast has to come before the product: a negative int times an unsigned 64-bit value would
  // be computed unsigned.
  statement.balances.push_back({*date, *sign * static_cast<std::int64_t>(amount->cents)});
}

// One statement line in the making. `details` points into the parsed tree and is null when the
// entry has no `TxDtls`.
struct Item {
  const XmlElement* details = nullptr;
  int sign = 1;
  CamtAmount amount;
};

// Placeholder texts that identify no transaction count as no reference.
std::optional<std::string> present_reference(std::optional<std::string> text) {
  if (!text || text->empty() || *text == "NOTPROVIDED" || *text == "NONREF") return std::nullopt;
  return text;
}

// Free text comes first, then structured references, then the end-to-end id, whatever their order
// in the document. Ustrd "RE 1" and "RE 2" with Ref "RF18" give "RE 1 RE 2 RF18".
std::string remittance_of(const XmlElement& details) {
  std::vector<std::string> parts;
  if (const XmlElement* remittance = xml_child(details, "RmtInf")) {
    for (const XmlElement* unstructured : children_named(*remittance, "Ustrd"))
      parts.push_back(xml_text(*unstructured));
    for (const XmlElement* structured : children_named(*remittance, "Strd"))
      if (auto ref = text_at(*structured, {"CdtrRefInf", "Ref"})) parts.push_back(*ref);
  }
  if (auto end_to_end = text_at(details, {"Refs", "EndToEndId"}); end_to_end && *end_to_end != "NOTPROVIDED")
    parts.push_back(*end_to_end);
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += part;
  }
  return out;
}

Status add_item(const Item& item, const XmlElement& entry, const std::string& date, const std::string& note,
                bool single, ParsedStatement& statement) {
  // Tested before the currency, so a zero amount in a foreign currency isn't counted as skipped.
  if (item.amount.cents == 0) return {};
  if (item.amount.currency != "EUR") {
    ++statement.skipped_foreign;
    return {};
  }
  std::string counterparty;
  std::string purpose;
  std::optional<std::string> iban;
  std::optional<std::string> reference;
  if (item.details) {
    // The other party is the debtor when money came in and the creditor when it went out. The
    // item's own sign decides, which inside a batch can differ from the entry's.
    const bool received = item.sign > 0;
    if (const XmlElement* party = xml_path(*item.details, {"RltdPties", received ? "Dbtr" : "Cdtr"}))
      if (const XmlElement* name = first_descendant(*party, "Nm")) counterparty = xml_text(*name);
    purpose = remittance_of(*item.details);
    if (auto text = text_at(*item.details, {"RltdPties", received ? "DbtrAcct" : "CdtrAcct", "Id", "IBAN"}))
      iban = tax::normalize_iban(*text);
    reference = text_at(*item.details, {"Refs", "AcctSvcrRef"});
  }
  if (purpose.empty()) purpose = note;
  // The entry's reference is used only when the entry yields one line; in a split batch it would
  // repeat on each line and name none of them.
  if (!reference && single) reference = text_at(entry, {"AcctSvcrRef"});
  reference = present_reference(std::move(reference));
  const std::int64_t cents = item.sign * static_cast<std::int64_t>(item.amount.cents);
  return add_statement_line(statement, date, cents, counterparty, purpose, std::move(iban), reference);
}

Status read_entry(const XmlElement& entry, ParsedStatement& statement) {
  // An entry without a status counts as booked. The check comes first because a pending entry may
  // lack a date and must not fail the document.
  if (auto status = text_at(entry, {"Sts"}); status && *status != "BOOK") {
    ++statement.skipped_pending;
    return {};
  }
  const auto date = entry_date(entry);
  if (!date) return fail(unrecognized());
  const auto sign = camt_sign(entry);
  if (!sign) return fail(unrecognized());
  std::string note;
  if (auto text = text_at(entry, {"AddtlNtryInf"})) note = clean_line_text(*text, kPurposeLimit);

  std::vector<const XmlElement*> details;
  for (const XmlElement* group : children_named(entry, "NtryDtls"))
    for (const XmlElement* one : children_named(*group, "TxDtls")) details.push_back(one);
  std::vector<CamtAmount> amounts;
  // While this stays true, `amounts` has one element per detail at the same index; the split below
  // depends on that.
  bool all_amounts = true;
  for (const XmlElement* one : details) {
    const XmlElement* amount = xml_child(*one, "Amt");
    if (!amount) amount = xml_path(*one, {"AmtDtls", "TxAmt", "Amt"});
    if (!amount) {
      all_amounts = false;
      continue;
    }
    amounts.push_back(TRY(camt_amount(*amount)));
  }

  std::vector<Item> items;
  // Splits only when each of at least two transactions states an amount. Three of 100.00 in an
  // entry of 300.00 give three lines; if one lacks its amount, the entry stays one line of 300.00.
  if (details.size() >= 2 && all_amounts) {
    for (std::size_t i = 0; i < details.size(); ++i)
      items.push_back({details[i], camt_sign(*details[i]).value_or(*sign), amounts[i]});
  } else {
    // The entry's own amount is needed only here. The first transaction, if there is one, supplies
    // the party and purpose for the whole entry.
    const XmlElement* amount = xml_child(entry, "Amt");
    if (!amount) return fail(unrecognized());
    items.push_back({details.empty() ? nullptr : details.front(), *sign, TRY(camt_amount(*amount))});
  }
  for (const Item& item : items) TRY(add_item(item, entry, *date, note, items.size() == 1, statement));
  return {};
}

bool is_statement_group(std::string_view name) {
  return name == "BkToCstmrStmt" || name == "BkToCstmrAcctRpt" || name == "BkToCstmrDbtCdtNtfctn";
}

bool is_statement(std::string_view name) { return name == "Stmt" || name == "Rpt" || name == "Ntfctn"; }

}  // namespace

const XmlElement* xml_child(const XmlElement& element, std::string_view name) {
  return element.first_child(name);
}

// Takes the first child of each name and doesn't go back to try a later sibling. An empty list of
// names gives the element itself.
const XmlElement* xml_path(const XmlElement& element, std::initializer_list<std::string_view> names) {
  const XmlElement* at = &element;
  for (std::string_view name : names) {
    at = xml_child(*at, name);
    if (!at) return nullptr;
  }
  return at;
}

std::string xml_text(const XmlElement& element) {
  std::string out;
  append_text(element, out);
  return std::string(tax::trim_white_space(out));
}

// Splits at the first dot: "12.5" is parsed as "12" and "5" and gives 1250 cents. Without a dot
// the fraction is empty.
Result<CamtAmount> camt_amount(const XmlElement& amount) {
  const std::string text = xml_text(amount);
  const std::size_t dot = text.find('.');
  const std::string_view all(text);
  const auto cents = dot == std::string::npos
                         ? tax::parse_decimal_digits(all, "")
                         : tax::parse_decimal_digits(all.substr(0, dot), all.substr(dot + 1));
  if (!cents || *cents < 0) return fail(unrecognized());
  CamtAmount out;
  out.cents = static_cast<std::uint64_t>(*cents);
  const auto currency = amount.attribute("Ccy");
  out.currency = currency ? std::string(*currency) : std::string("EUR");
  return out;
}

// No value covers both a missing indicator and an unknown text. read_entry refuses that for an
// entry but lets a transaction inherit the entry's sign.
std::optional<int> camt_sign(const XmlElement& element) {
  const XmlElement* indicator = xml_child(element, "CdtDbtInd");
  if (!indicator) return std::nullopt;
  const std::string text = xml_text(*indicator);
  if (text == "CRDT") return 1;
  if (text == "DBIT") return -1;
  return std::nullopt;
}

Status parse_camt(std::string_view bytes, ParsedStatement& statement) {
  auto document = xml::parse_xml_with_limits(bytes, kMaxCamtBytes, kMaxCamtNodes);
  if (!document) {
    // Only the two size limits get their own message; other parse errors read as an unrecognized
    // file.
    if (document.error() == xml::XmlLimitError::TooLarge ||
        document.error() == xml::XmlLimitError::TooComplex)
      return fail(i18n::translate("core-receipts.statementTooComplex"));
    return fail(unrecognized());
  }
  const XmlElement& root = document->root;
  if (root.localName != "Document") return fail(unrecognized());
  // Gathered before anything is read, so a document without statements fails while `statement` is
  // still unchanged. The pointers stay valid because `document` lives until the end of the
  // function.
  std::vector<const XmlElement*> statements;
  for (const XmlElement* group : root.child_elements()) {
    if (!is_statement_group(group->localName)) continue;
    for (const XmlElement* one : group->child_elements())
      if (is_statement(one->localName)) statements.push_back(one);
  }
  if (statements.empty()) return fail(unrecognized());
  for (const XmlElement* one : statements) {
    // A missing or unreadable IBAN leaves the account as it is. One that differs from an account
    // already set makes set_statement_account fail.
    if (auto text = text_at(*one, {"Acct", "Id", "IBAN"}))
      if (auto iban = tax::normalize_iban(*text)) TRY(set_statement_account(statement, *iban));
    for (const XmlElement* balance : children_named(*one, "Bal")) read_balance(*balance, statement);
    for (const XmlElement* entry : children_named(*one, "Ntry")) TRY(read_entry(*entry, statement));
  }
  return {};
}

Result<ParsedStatement> parse_fints_camt(const std::vector<std::string>& documents) {
  ParsedStatement statement;
  statement.from_camt = true;
  for (const std::string& document : documents) TRY(parse_camt(document, statement));
  sort_statement(statement);
  return statement;
}

}  // namespace moraven::statement_files
