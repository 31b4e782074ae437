/*
 * Keeps the data of the income-tax return in the workspace database: the inputs as one JSON text
 * per year, the fetched documents as rows per person and year, and the requests for a partner's
 * documents. Functions that take a storage lock the connection themselves for the length of the
 * call; those that take a connection work on one the caller already holds. Carrying inputs over to
 * a new year touches no database and leaves saving to the caller.
 */
#include "income_tax_return/inputs_store.hpp"

#include <map>

#include "core/clock.hpp"
#include "country/de/income_tax_estimate.hpp"
#include "master_data/keys.hpp"
#include "records/json.hpp"

namespace moraven::income_tax_return {

namespace {

// The newest partner request is found by sorting these texts, so the format must keep the order of
// time when compared as text.
std::string now_text() { return master_data::rfc3339_text(Clock::system().now()); }

// Copies only what describes the person. Wages, insurance and other amounts belong to one year and
// stay at their defaults in the new record.
records::PersonInputs carried_person(const records::PersonInputs& old) {
  records::PersonInputs person;
  person.idNumber = old.idNumber;
  person.firstName = old.firstName;
  person.lastName = old.lastName;
  person.title = old.title;
  person.birthDate = old.birthDate;
  person.religion = old.religion;
  person.occupation = old.occupation;
  return person;
}

}  // namespace

// Tells three outcomes apart: a year without a row is a success holding nullopt, a row gives its
// inputs, and a database error or unreadable JSON is a failure.
Result<std::optional<records::IncomeTaxInputs>> load_income_tax_inputs_row(database::Connection& connection,
                                                                           std::int32_t year) {
  database::Statement statement =
      TRY(connection.prepare("SELECT inputs_json FROM income_tax_inputs WHERE year = ?1"));
  TRY(statement.bind_all({std::int64_t{year}}));
  if (!TRY(statement.step())) return std::nullopt;
  const std::string text = TRY(statement.text(0));
  return TRY(records::read_json<records::IncomeTaxInputs>(text));
}

// Passing no inputs deletes the year's row, after which loading gives nullopt again. Otherwise the
// row is inserted or, if the year exists, overwritten with a new time; the whole JSON text is
// replaced and nothing is merged.
Status save_income_tax_inputs_row(database::Connection& connection, std::int32_t year,
                                  const std::optional<records::IncomeTaxInputs>& inputs) {
  if (!inputs) return connection.run("DELETE FROM income_tax_inputs WHERE year = ?1", {std::int64_t{year}});
  return connection.run(
      "INSERT INTO income_tax_inputs(year, inputs_json, updated_at) VALUES(?1, ?2, ?3)\n"
      "  ON CONFLICT(year) DO UPDATE SET inputs_json = excluded.inputs_json,\n"
      "  updated_at = excluded.updated_at",
      {std::int64_t{year}, records::write_json(*inputs), now_text()});
}

// The guard must live until the row has been read, so it is held in a local variable.
Result<std::optional<records::IncomeTaxInputs>> load_income_tax_inputs(storage::Storage& storage,
                                                                       std::int32_t year) {
  auto guard = TRY(storage.lock_workspace_connection());
  return load_income_tax_inputs_row(guard.connection(), year);
}

Status store_income_tax_inputs(storage::Storage& storage, std::int32_t year,
                               const std::optional<records::IncomeTaxInputs>& inputs) {
  auto guard = TRY(storage.lock_workspace_connection());
  return save_income_tax_inputs_row(guard.connection(), year, inputs);
}

// Starts from an empty record and copies field by field, so a field not named here, such as
// donations or church tax paid, begins the new year at its default. A new lasting field has to be
// added here to be carried over.
records::IncomeTaxInputs carry_over_income_tax_inputs(const records::IncomeTaxInputs& previous,
                                                      std::int32_t year) {
  records::IncomeTaxInputs inputs;
  inputs.personA = carried_person(previous.personA);
  if (previous.personB) inputs.personB = carried_person(*previous.personB);
  inputs.marriedSince = previous.marriedSince;
  inputs.street = previous.street;
  inputs.houseNumber = previous.houseNumber;
  inputs.houseNumberSuffix = previous.houseNumberSuffix;
  inputs.postcode = previous.postcode;
  inputs.city = previous.city;
  inputs.phone = previous.phone;
  inputs.iban = previous.iban;
  inputs.taxNumber = previous.taxNumber;
  // The account can be person B's only if there is a person B, so the mark is dropped when the
  // previous year has none.
  inputs.accountOfB = previous.personB && previous.accountOfB;
  for (const records::ChildInputs& old : previous.children) {
    records::ChildInputs child;
    child.idNumber = old.idNumber;
    child.firstName = old.firstName;
    child.birthDate = old.birthDate;
    child.familyOffice = old.familyOffice;
    // Taken from the new year and not from the old record, because the amount depends on the year.
    // Childcare costs are left out.
    child.childBenefitCents = country::de::child_benefit_of_year(year);
    inputs.children.push_back(std::move(child));
  }
  return inputs;
}

// Replaces all documents of one person and year. Deletion and insertion share a transaction, so
// the old set is given up only when the new one is complete; an empty list just clears it.
Status store_tax_documents(storage::Storage& storage, std::int32_t year, std::string_view person,
                           const std::vector<elster_filing::FetchedDocument>& documents) {
  // Read once so that all documents of a fetch carry the same time, which the DISTINCT in
  // list_tax_documents relies on to merge them.
  const std::string fetched_at = now_text();
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  auto transaction = TRY(database::Transaction::begin(connection));
  TRY(connection.run("DELETE FROM tax_documents WHERE year = ?1 AND person = ?2",
                     {std::int64_t{year}, std::string(person)}));
  // Numbers the documents that share an id, starting at 0: the ids i1, i1, i2 are stored as (i1,
  // 0), (i1, 1), (i2, 0).
  std::map<std::string, std::int64_t> parts;
  for (const elster_filing::FetchedDocument& document : documents) {
    std::int64_t& part = parts[document.id];
    TRY(
        connection.run("INSERT INTO tax_documents(id, part, year, person, kind, document_xml, fetched_at)\n"
                       "  VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       {document.id, part, std::int64_t{year}, std::string(person), document.kind,
                        document.xml, fetched_at}));
    ++part;
  }
  return transaction.commit();
}

// Sorting by id and part keeps the parts of one document together and in the order in which they
// were fetched. No documents give an empty list, not a failure.
Result<std::vector<std::string>> load_tax_documents(storage::Storage& storage, std::int32_t year,
                                                    std::string_view person) {
  auto guard = TRY(storage.lock_workspace_connection());
  database::Statement statement = TRY(guard->prepare(
      "SELECT document_xml FROM tax_documents WHERE year = ?1 AND person = ?2\n  ORDER BY id, part"));
  TRY(statement.bind_all({std::int64_t{year}, std::string(person)}));
  std::vector<std::string> texts;
  while (TRY(statement.step())) texts.push_back(TRY(statement.text(0)));
  return texts;
}

// One line per person, kind and time of fetching, not per document: two documents of the same kind
// from one fetch appear once.
Result<std::vector<TaxDocumentSummary>> list_tax_documents(database::Connection& connection,
                                                           std::int32_t year) {
  database::Statement statement =
      TRY(connection.prepare("SELECT DISTINCT person, kind, fetched_at FROM tax_documents\n  WHERE year = ?1 "
                             "ORDER BY person, kind"));
  TRY(statement.bind_all({std::int64_t{year}}));
  std::vector<TaxDocumentSummary> summaries;
  while (TRY(statement.step()))
    summaries.push_back({TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.text(2))});
  return summaries;
}

// The request id identifies the row, and the id number is what the unlock step searches by. Saving
// the time lets that search choose between several requests for one partner.
Status save_partner_request(storage::Storage& storage, std::string_view id_number,
                            std::string_view request_id) {
  auto guard = TRY(storage.lock_workspace_connection());
  return guard->run(
      "INSERT OR REPLACE INTO partner_requests(id, id_number, requested_at)\n  VALUES(?1, ?2, ?3)",
      {std::string(request_id), std::string(id_number), now_text()});
}

// Only the most recent request counts, even if older ones exist for the same id number. Nullopt
// means that none was recorded.
Result<std::optional<std::string>> latest_partner_request(database::Connection& connection,
                                                          std::string_view id_number) {
  database::Statement statement = TRY(connection.prepare(
      "SELECT id FROM partner_requests WHERE id_number = ?1\n  ORDER BY requested_at DESC LIMIT 1"));
  TRY(statement.bind_all({std::string(id_number)}));
  if (!TRY(statement.step())) return std::nullopt;
  return TRY(statement.text(0));
}

}  // namespace moraven::income_tax_return
