#pragma once
// Form data as a flat list of slash-separated element paths and values,
// rendered into nested XML. A parent segment may carry a "#" suffix that
// only tells repeated sibling groups of one name apart.

#include <string>
#include <string_view>
#include <vector>

namespace moraven::elster {

struct FieldElement {
  std::string path;
  std::string value;  // not yet escaped
};

// Elements in list order, sharing the open parents they have in common.
std::string render_field_tree(const std::vector<FieldElement>& elements);

// The element name of a path segment: the part before its first "#".
std::string_view element_name_of(std::string_view segment);

}  // namespace moraven::elster
