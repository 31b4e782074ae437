#include "elster/field_tree.hpp"

#include "elster/xml_text.hpp"

namespace moraven::elster {

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::string_view element_name_of(std::string_view segment) { return segment.substr(0, segment.find('#')); }

std::string render_field_tree(const std::vector<FieldElement>& elements) {
  std::vector<std::string_view> open;
  std::string out;
  auto close_to = [&](std::size_t depth) {
    while (open.size() > depth) {
      out += "</";
      out += element_name_of(open.back());
      out += '>';
      open.pop_back();
    }
  };
  for (const auto& element : elements) {
    const auto segments = split_path(element.path);
    const std::size_t parents = segments.size() - 1;
    std::size_t common = 0;
    while (common < open.size() && common < parents && open[common] == segments[common]) ++common;
    close_to(common);
    for (std::size_t i = common; i < parents; ++i) {
      out += '<';
      out += element_name_of(segments[i]);
      out += '>';
      open.push_back(segments[i]);
    }
    const std::string_view leaf = segments.back();
    out += '<';
    out += leaf;
    out += '>';
    out += escape_xml_text(element.value);
    out += "</";
    out += leaf;
    out += '>';
  }
  close_to(0);
  return out;
}

}  // namespace moraven::elster
