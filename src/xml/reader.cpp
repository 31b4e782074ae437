#include "xml/reader.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace moraven::xml {

namespace {

// Expat joins namespace and local name with this byte; it never occurs in
// UTF-8, so it cannot be part of either.
constexpr char kNamespaceSeparator = '\xFF';

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

void split_name(const XML_Char* name, std::string& namespace_uri, std::string& local_name) {
  const std::string_view full(name);
  const std::size_t separator = full.find(kNamespaceSeparator);
  if (separator == std::string_view::npos) {
    local_name = full;
    return;
  }
  namespace_uri = full.substr(0, separator);
  local_name = full.substr(separator + 1);
}

// The tree under construction and the counts the limits need.
class TreeBuilder {
 public:
  TreeBuilder(XML_Parser parser, const XmlReadOptions& options) : parser_(parser), options_(options) {}

  void start_element(const XML_Char* name, const XML_Char** attributes) {
    if (!count_node()) return;
    XmlElement element;
    split_name(name, element.namespaceUri, element.localName);
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
      XmlAttribute& attribute = element.attributes.emplace_back();
      split_name(a[0], attribute.namespaceUri, attribute.localName);
      attribute.value = a[1];
    }
    text_open_ = false;
    if (open_.empty()) {
      root_ = std::move(element);
      open_.push_back(&root_);
      return;
    }
    XmlElement& parent = *open_.back();
    parent.children.push_back(XmlNode{std::move(element)});
    open_.push_back(&std::get<XmlElement>(parent.children.back().content));
  }

  void end_element() {
    text_open_ = false;
    if (!open_.empty()) open_.pop_back();
  }

  void character_data(std::string_view data) {
    // Expat reports no text outside the root element but white space, and
    // that belongs to no element.
    if (open_.empty()) return;
    std::vector<XmlNode>& children = open_.back()->children;
    if (text_open_) {
      std::get<std::string>(children.back().content) += data;
      return;
    }
    if (!count_node()) return;
    children.push_back(XmlNode{std::string(data)});
    text_open_ = true;
  }

  // Comments and processing instructions: counted, not kept.
  void other_node() {
    text_open_ = false;
    count_node();
  }

  void refuse_doctype() { stop(XmlReadFailure::doctype, "document type declarations are not allowed"); }
  void out_of_memory() { stop(XmlReadFailure::malformed, "the document does not fit into memory"); }

  const std::optional<XmlReadError>& failure() const { return failure_; }
  XmlElement take_root() { return std::move(root_); }

 private:
  bool count_node() {
    if (nodes_ < options_.nodeLimit) {
      ++nodes_;
      return true;
    }
    stop(XmlReadFailure::nodeLimit,
         "the document has more than " + std::to_string(options_.nodeLimit) + " nodes");
    return false;
  }

  void stop(XmlReadFailure kind, std::string message) {
    if (failure_) return;
    failure_ = XmlReadError{kind, std::move(message)};
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_;
  const XmlReadOptions& options_;
  std::uint64_t nodes_ = 0;
  XmlElement root_;
  std::vector<XmlElement*> open_;
  bool text_open_ = false;
  std::optional<XmlReadError> failure_;
};

// Nothing may be thrown through expat's C frames: a failed allocation in a
// handler stops the parse instead.
template <class F>
void guarded(void* data, F&& work) {
  auto* builder = static_cast<TreeBuilder*>(data);
  if (builder->failure()) return;
  try {
    work(*builder);
  } catch (const std::bad_alloc&) {
    builder->out_of_memory();
  }
}

void install_handlers(XML_Parser parser) {
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        guarded(data, [&](TreeBuilder& b) { b.start_element(name, attributes); });
      },
      [](void* data, const XML_Char*) { guarded(data, [](TreeBuilder& b) { b.end_element(); }); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    guarded(data, [&](TreeBuilder& b) {
      b.character_data(std::string_view(text, static_cast<std::size_t>(length)));
    });
  });
  XML_SetCommentHandler(
      parser, [](void* data, const XML_Char*) { guarded(data, [](TreeBuilder& b) { b.other_node(); }); });
  XML_SetProcessingInstructionHandler(parser, [](void* data, const XML_Char*, const XML_Char*) {
    guarded(data, [](TreeBuilder& b) { b.other_node(); });
  });
  XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                            int) { static_cast<TreeBuilder*>(data)->refuse_doctype(); });
}

std::string expat_message(XML_Parser parser) {
  return std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
         std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

}  // namespace

bool read_limited_xml(std::string_view text, const XmlReadOptions& options, XmlDocument& document,
                      XmlReadError& error) {
  document = {};
  if (!nesting_within_limit(text)) {
    error = {XmlReadFailure::tooDeep,
             "elements are nested deeper than " + std::to_string(kMaxXmlDepth) + " levels"};
    return false;
  }
  // The text is UTF-8 whatever its declaration says.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
  if (!parser) {
    error = {XmlReadFailure::malformed, "the document does not fit into memory"};
    return false;
  }
  TreeBuilder builder(parser.get(), options);
  XML_SetUserData(parser.get(), &builder);
  install_handlers(parser.get());
  // Expat takes lengths as int: longer texts go in pieces.
  bool parsed = true;
  std::size_t offset = 0;
  do {
    const std::size_t piece = std::min<std::size_t>(text.size() - offset, INT_MAX);
    const bool last = offset + piece == text.size();
    parsed = XML_Parse(parser.get(), text.data() + offset, static_cast<int>(piece),
                       last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    offset += piece;
  } while (parsed && offset < text.size());
  if (builder.failure()) {
    error = *builder.failure();
    return false;
  }
  if (!parsed) {
    error = {XmlReadFailure::malformed, expat_message(parser.get())};
    return false;
  }
  document.root = builder.take_root();
  return true;
}

}  // namespace moraven::xml
