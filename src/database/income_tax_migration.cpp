#include "database/schema.hpp"

namespace moraven::database {

Status migrate_v45_income_tax_inputs(Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT year, inputs_json FROM income_tax_inputs"));
  if (TRY(statement.step())) return fail(std::string("income-tax inputs cannot be rewritten yet"));
  return {};
}

}  // namespace moraven::database
