#pragma once
// The engine's reading and writing machinery (stub while the engine lands).
#include <string>
#include <string_view>

#include "records/json_form.hpp"
#include "records/json_value.hpp"

namespace moraven::records {

template <class T>
bool read_json_to(std::string_view, T&, std::string& error) {
  error = "not implemented";
  return false;
}
template <class T>
bool read_value_to(const Value&, T&, std::string& error) {
  error = "not implemented";
  return false;
}
template <class T>
void append_json(std::string&, const T&, Layout = Layout::compact) {}
template <class T>
Value to_value_tree(const T&) {
  return {};
}

}  // namespace moraven::records
