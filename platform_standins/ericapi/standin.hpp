#pragma once
// The stand-in's own pieces: its work folder (the log folder the program
// names at initialisation) with the journal of calls and the scenario a
// test writes, and the checks of a transfer document.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// One rule finding of a check.
struct Finding {
  std::string field;  // the field identifier, e.g. "/Anmeldungssteuern/Kz83"
  std::string text;
};

// Settings a test wrote into "ericapi-scenario.txt" (key=value lines).
using Scenario = std::map<std::string, std::string>;

// The findings of a document for the data kind and version it was handed with.
std::vector<Finding> check_document(std::string_view data, std::string_view data_kind_version);

// Whether the transfer header carries the test marker.
bool has_test_marker(std::string_view data);

}  // namespace standin
