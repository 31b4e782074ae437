/*
 * Rewrites the stored income tax inputs of each year: the top-level "sameTaxOffice" is dropped,
 * and the single commute of personA and personB becomes a list. Rows are read, changed as parsed
 * JSON and written back under their year. Inputs already in the new form keep their content.
 */
#include "database/schema.hpp"

#include <vector>

#include "records/json.hpp"

namespace moraven::database {

namespace {

using records::Object;
using records::Value;

// A copy of the object without `key`.
Object without(const Object& object, std::string_view key) {
  Object kept;
  for (const auto& member : object)
    if (member.key != key) kept.set(member.key, member.value);
  return kept;
}

// One person's wages held a single commute; they now hold a list of them.
void move_commute(Object& inputs, std::string_view person) {
  Value* entry = inputs.find(person);
  if (entry == nullptr || !entry->is_object()) return;
  Value* wages = entry->as_object().find("wages");
  if (wages == nullptr || !wages->is_object() || !wages->as_object().contains("commute")) return;
  // Copied out first, because the wages object it belongs to is replaced below.
  Value commute = *wages->as_object().find("commute");
  Object changed = without(wages->as_object(), "commute");
  // {"commute": X} becomes {"commutes": [X]}; a null commute loses its key and gets no list.
  if (!commute.is_null()) changed.set("commutes", Value(records::Array{std::move(commute)}));
  *wages = Value(std::move(changed));
}

}  // namespace

Status migrate_v45_income_tax_inputs(Connection& connection) {
  struct Row {
    std::int64_t year;
    std::string inputs;
  };
  // Rows are collected before the updates, so the SELECT is finished when its table is written to.
  std::vector<Row> rows;
  {
    auto statement = TRY(connection.prepare("SELECT year, inputs_json FROM income_tax_inputs"));
    while (TRY(statement.step())) rows.push_back({TRY(statement.integer(0)), TRY(statement.text(1))});
  }
  for (const auto& row : rows) {
    Value value = TRY(records::parse_json(row.inputs));
    // JSON that is not an object keeps its value and is merely written back in sorted form.
    if (value.is_object()) {
      Object inputs = without(value.as_object(), "sameTaxOffice");
      move_commute(inputs, "personA");
      move_commute(inputs, "personB");
      value = Value(std::move(inputs));
    }
    TRY(connection.run("UPDATE income_tax_inputs SET inputs_json = ?1 WHERE year = ?2",
                       {records::write_value_sorted(value), row.year}));
  }
  return {};
}

}  // namespace moraven::database
