#include "invoice_import/pdf_container.hpp"

#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <stdexcept>

#include "i18n/translate.hpp"
#include "invoice_import/e_invoice_xml.hpp"

namespace moraven::invoice_import {

namespace {

bool is_pdf_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether any name in the raw bytes reads "Encrypt", also when written with
// "#xx" escapes.
bool names_encryption(std::string_view bytes) {
  for (std::size_t at = bytes.find('/'); at != std::string_view::npos; at = bytes.find('/', at + 1)) {
    std::string name;
    for (std::size_t i = at + 1;
         i < bytes.size() && !is_pdf_space(bytes[i]) && name.size() < kMaxScannedNameLength; ++i) {
      if (bytes[i] == '#' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
          hex_value(bytes[i + 2]) >= 0) {
        name += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
        i += 2;
      } else {
        name += bytes[i];
      }
    }
    if (name == "Encrypt") return true;
  }
  return false;
}

// Collects a stream's decoded bytes and gives up past its limit.
class LimitedSink : public Pipeline {
 public:
  explicit LimitedSink(std::size_t limit) : Pipeline("limited sink", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t length) override {
    if (length > limit_ - data_.size()) throw std::length_error("stream too large");
    data_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  std::string& data() { return data_; }

 private:
  std::size_t limit_;
  std::string data_;
};

std::size_t filter_count(QPDFObjectHandle dictionary) {
  QPDFObjectHandle filter = dictionary.getKey("/Filter");
  if (filter.isArray()) return static_cast<std::size_t>(filter.getArrayNItems());
  return filter.isNull() ? 0 : 1;
}

std::optional<std::string> decode_object_stream(QPDFObjectHandle stream, std::size_t limit) {
  const bool filtered = filter_count(stream.getDict()) == 1;
  LimitedSink sink(limit);
  bool attempted = false;
  try {
    if (!stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (filtered && !attempted) return std::nullopt;
  return std::move(sink.data());
}

std::optional<long long> read_integer(const std::string& text, std::size_t& at) {
  while (at < text.size() && (is_pdf_space(text[at]) || text[at] == '\f' || text[at] == '\0')) ++at;
  const std::size_t start = at;
  long long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 12)
    value = value * 10 + (text[at++] - '0');
  if (at == start) return std::nullopt;
  return value;
}

// The objects of one decoded object stream by object number.
std::optional<std::vector<std::pair<int, QPDFObjectHandle>>> read_object_stream(QPDF& reader,
                                                                                QPDFObjectHandle dictionary,
                                                                                const std::string& data) {
  QPDFObjectHandle count = dictionary.getKey("/N");
  QPDFObjectHandle first = dictionary.getKey("/First");
  if (!count.isInteger() || !first.isInteger() || count.getIntValue() < 0 || first.getIntValue() < 0 ||
      static_cast<unsigned long long>(first.getIntValue()) > data.size())
    return std::nullopt;
  const std::string header = data.substr(0, static_cast<std::size_t>(first.getIntValue()));
  std::vector<std::pair<int, long long>> offsets;
  std::size_t at = 0;
  for (long long i = 0; i < count.getIntValue(); ++i) {
    const auto number = read_integer(header, at);
    const auto offset = read_integer(header, at);
    if (!number || !offset || *number > std::numeric_limits<int>::max()) return std::nullopt;
    offsets.emplace_back(static_cast<int>(*number), first.getIntValue() + *offset);
  }
  auto input = std::make_shared<BufferInputSource>("object stream", data);
  std::vector<std::pair<int, QPDFObjectHandle>> objects;
  for (const auto& [number, offset] : offsets) {
    if (static_cast<unsigned long long>(offset) >= data.size()) return std::nullopt;
    input->seek(offset, SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    QPDFObjectHandle object =
        QPDFObjectHandle::parse(input, "object stream member", tokenizer, empty, nullptr, &reader);
    if (empty) return std::nullopt;
    objects.emplace_back(number, object);
  }
  return objects;
}

// Expands every object stream ourselves, so the reader never inflates one
// without a bound; members join the object table where no plain object of
// the same number is.
Status expand_object_streams(QPDF& reader) {
  const auto refuse = [] { return fail(i18n::translate("core-receipts.pdfUncheckable")); };
  const std::map<QPDFObjGen, QPDFXRefEntry> table = reader.getXRefTable();
  for (const auto& [id, entry] : table)
    if (entry.getType() == 2) reader.replaceObject(id, QPDFObjectHandle::newNull());
  std::vector<QPDFObjGen> streams;
  for (const auto& [id, entry] : table) {
    if (entry.getType() != 1) continue;
    QPDFObjectHandle object = reader.getObject(id);
    if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/ObjStm"))
      streams.push_back(id);
  }
  std::size_t budget = kObjectStreamBudget;
  std::map<int, QPDFObjectHandle> remembered;
  for (const QPDFObjGen& id : streams) {
    QPDFObjectHandle stream = reader.getObject(id);
    if (filter_count(stream.getDict()) > 1) return refuse();
    const auto data = decode_object_stream(stream, std::min(kMaxObjectStreamBytes, budget));
    if (!data) return refuse();
    std::optional<std::vector<std::pair<int, QPDFObjectHandle>>> members;
    try {
      members = read_object_stream(reader, stream.getDict(), *data);
    } catch (const std::exception&) {
      return refuse();
    }
    if (!members) return refuse();
    for (auto& [number, object] : *members) {
      const auto listed = table.find(QPDFObjGen(number, 0));
      if (listed != table.end() && listed->second.getType() == 2 &&
          listed->second.getObjStreamNumber() != id.getObj())
        continue;
      remembered.emplace(number, object);
    }
    budget -= data->size();
  }
  for (const auto& [number, object] : remembered) {
    const auto listed = table.find(QPDFObjGen(number, 0));
    if (listed == table.end() || listed->second.getType() == 2)
      reader.replaceObject(QPDFObjGen(number, 0), object);
  }
  return {};
}

bool walk_active(QPDFObjectHandle object, bool top) {
  if (!top && object.isIndirect()) return false;
  if (object.isStream()) object = object.getDict();
  if (object.isDictionary()) {
    if (pdf_object_has_active_content(object)) return true;
    for (auto& [key, value] : object.ditems())
      if (walk_active(value, false)) return true;
  } else if (object.isArray()) {
    for (auto& item : object.aitems())
      if (walk_active(item, false)) return true;
  }
  return false;
}

// A PDF text string: UTF-16 big-endian after FE FF, else Latin-1; none for
// UTF-16 with a lone surrogate.
std::optional<std::string> read_pdf_text(const std::string& raw) {
  icu::UnicodeString text;
  const bool utf16 = raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE &&
                     static_cast<unsigned char>(raw[1]) == 0xFF;
  if (utf16) {
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
      text.append(static_cast<UChar>((static_cast<unsigned char>(raw[i]) << 8) |
                                     static_cast<unsigned char>(raw[i + 1])));
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
      if (U_IS_SURROGATE(text.char32At(i))) return std::nullopt;
  } else {
    for (unsigned char c : raw) text.append(static_cast<UChar>(c));
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string file_spec_name(QPDFObjectHandle spec) {
  for (const char* key : {"/UF", "/F"}) {
    QPDFObjectHandle value = spec.getKey(key);
    if (!value.isString()) continue;
    if (auto text = read_pdf_text(value.getStringValue())) {
      std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      });
      return *text;
    }
  }
  return {};
}

constexpr std::array<std::string_view, 4> kKnownNames = {"factur-x.xml", "zugferd-invoice.xml",
                                                         "xrechnung.xml", "xrechnung-ubl.xml"};

std::optional<EmbeddedFileCandidate> candidate_of(QPDFObjectHandle object) {
  if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Filespec")) return std::nullopt;
  std::string name = file_spec_name(object);
  if (!name.ends_with(".xml")) return std::nullopt;
  QPDFObjectHandle files = object.getKey("/EF");
  if (!files.isDictionary()) return std::nullopt;
  QPDFObjectHandle stream = files.getKey("/UF");
  if (stream.isNull()) stream = files.getKey("/F");
  if (!stream.isIndirect() || stream.isNull()) return std::nullopt;
  const auto known = std::find(kKnownNames.begin(), kKnownNames.end(), name);
  return EmbeddedFileCandidate{std::move(name), static_cast<int>(known - kKnownNames.begin()),
                               stream.getObjGen()};
}

std::string raw_content(QPDFObjectHandle stream) {
  const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

// Zlib data inflated into at most `limit` bytes; reading stops one byte past
// the limit. `complete` when the data ended within it.
struct Inflated {
  std::string data;
  bool complete = false;
};

Inflated inflate_at_most(std::string_view content, std::size_t limit) {
  Inflated out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  std::array<char, 65536> chunk{};
  int status = Z_OK;
  while (status == Z_OK && out.data.size() <= limit) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(std::min(chunk.size(), limit + 1 - out.data.size()));
    status = inflate(&z, Z_NO_FLUSH);
    out.data.append(chunk.data(),
                    static_cast<std::size_t>(z.next_out - reinterpret_cast<Bytef*>(chunk.data())));
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  out.complete = status == Z_STREAM_END && out.data.size() <= limit;
  return out;
}

// The content unchanged without a filter, inflated from plain FlateDecode
// into at most 5 MiB; none for any other filter or decoding parameters.
std::optional<std::string> inflate_content(QPDFObjectHandle dictionary, const std::string& content) {
  if (filter_count(dictionary) == 0) return content;
  QPDFObjectHandle filter = dictionary.getKey("/Filter");
  if (filter.isArray()) filter = filter.getArrayItem(0);
  if (filter_count(dictionary) != 1 || !filter.isNameAndEquals("/FlateDecode") ||
      dictionary.hasKey("/DecodeParms"))
    return std::nullopt;
  Inflated inflated = inflate_at_most(content, kMaxEmbeddedFileBytes);
  if (!inflated.complete) return std::nullopt;
  return std::move(inflated.data);
}

bool is_pdf_delimiter(char c) {
  return is_pdf_space(c) || c == '\f' || c == '\0' || c == '(' || c == ')' || c == '<' || c == '>' ||
         c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// The names of a piece of PDF syntax, "#xx" escapes read.
std::vector<std::string> names_in(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    std::string name;
    std::size_t i = at + 1;
    for (; i < text.size() && !is_pdf_delimiter(text[i]); ++i) {
      if (text[i] == '#' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
          hex_value(text[i + 2]) >= 0) {
        name += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
        i += 2;
      } else {
        name += text[i];
      }
    }
    names.push_back(std::move(name));
    at = i - 1;
  }
  return names;
}

bool is_inflate_filter(std::string_view name) { return name == "FlateDecode" || name == "Fl"; }
bool is_other_filter(std::string_view name) {
  static constexpr std::array<std::string_view, 17> kFilters = {"LZWDecode",
                                                                "LZW",
                                                                "ASCII85Decode",
                                                                "A85",
                                                                "ASCIIHexDecode",
                                                                "AHx",
                                                                "RunLengthDecode",
                                                                "RL",
                                                                "CCITTFaxDecode",
                                                                "CCF",
                                                                "DCTDecode",
                                                                "DCT",
                                                                "JBIG2Decode",
                                                                "JPXDecode",
                                                                "Crypt",
                                                                "BrotliDecode",
                                                                "Br"};
  return std::find(kFilters.begin(), kFilters.end(), name) != kFilters.end();
}

// The places of a keyword in the raw bytes, not counting those that end
// "end" + keyword ("endobj", "endstream").
std::vector<std::size_t> keyword_places(std::string_view bytes, std::string_view keyword) {
  std::vector<std::size_t> places;
  for (std::size_t at = bytes.find(keyword); at != std::string_view::npos; at = bytes.find(keyword, at + 1))
    if (at < 3 || bytes.substr(at - 3, 3) != "end") places.push_back(at);
  return places;
}

// The reader inflates cross-reference streams by itself while it loads, with
// no bound of its own; each of them is tried here first, on the raw bytes,
// under the bounds of the object streams (4 MiB each, 16 MiB in all). The
// data is inflated from the start of the stream to the end of the file, which
// is at least what the reader can take from it, whatever its /Length says.
// A stream belongs to the last "obj" before it; the dictionaries read so do
// not overlap, so the scan stays linear in the size of the file.
bool cross_reference_streams_within_limit(std::string_view bytes) {
  const std::vector<std::size_t> objects = keyword_places(bytes, "obj");
  std::size_t budget = kObjectStreamBudget;
  std::size_t next_object = 0;
  std::optional<std::size_t> last_owner;
  for (std::size_t at : keyword_places(bytes, "stream")) {
    while (next_object < objects.size() && objects[next_object] < at) ++next_object;
    if (next_object == 0) continue;
    const std::size_t owner = objects[next_object - 1];
    if (owner == last_owner) continue;
    last_owner = owner;
    const std::vector<std::string> names = names_in(bytes.substr(owner + 3, at - owner - 3));
    bool cross_reference = false;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
      cross_reference = cross_reference || (names[i] == "Type" && names[i + 1] == "XRef");
    if (!cross_reference) continue;
    if (std::any_of(names.begin(), names.end(), is_other_filter)) return false;
    if (std::none_of(names.begin(), names.end(), is_inflate_filter)) continue;
    std::size_t data = at + 6;
    while (data < bytes.size() && is_pdf_space(bytes[data])) ++data;
    const std::size_t limit = std::min(kMaxObjectStreamBytes, budget);
    const std::size_t inflated = inflate_at_most(bytes.substr(data), limit).data.size();
    if (inflated > limit) return false;
    budget -= inflated;
  }
  return true;
}

}  // namespace

Result<std::optional<PdfDocument>> parse_pdf_objects(std::string_view bytes) {
  if (names_encryption(bytes)) return std::optional<PdfDocument>{};
  if (!cross_reference_streams_within_limit(bytes))
    return fail(i18n::translate("core-receipts.pdfUncheckable"));
  PdfDocument document{std::string(bytes), std::make_unique<QPDF>()};
  try {
    document.reader->setSuppressWarnings(true);
    document.reader->processMemoryFile("document", document.bytes.data(), document.bytes.size());
    TRY(expand_object_streams(*document.reader));
  } catch (const std::exception&) {
    return std::optional<PdfDocument>{};
  }
  return std::optional<PdfDocument>(std::move(document));
}

bool pdf_object_has_active_content(QPDFObjectHandle dictionary) {
  static constexpr std::array<std::string_view, 8> kActions = {
      "/JavaScript",       "/Launch",    "/SubmitForm", "/ImportData",
      "/RichMediaExecute", "/Rendition", "/GoToR",      "/GoToE"};
  try {
    QPDFObjectHandle action = dictionary.getKey("/S");
    if (action.isName() && std::find(kActions.begin(), kActions.end(), action.getName()) != kActions.end())
      return true;
    return dictionary.getKey("/Subtype").isNameAndEquals("/RichMedia") || dictionary.hasKey("/JS") ||
           dictionary.hasKey("/JavaScript") || dictionary.hasKey("/XFA");
  } catch (const std::exception&) {
    return false;
  }
}

bool pdf_has_active_content(QPDFObjectHandle object) {
  try {
    return walk_active(object, true);
  } catch (const std::exception&) {
    return false;
  }
}

EmbeddedFiles pdf_embedded_files_sorted(PdfDocument& document) {
  EmbeddedFiles files;
  try {
    for (QPDFObjectHandle object : document.reader->getAllObjects())
      if (auto candidate = candidate_of(object)) files.candidates.push_back(std::move(*candidate));
  } catch (const std::exception&) {
  }
  std::stable_sort(files.candidates.begin(), files.candidates.end(),
                   [](const auto& a, const auto& b) { return a.kind < b.kind; });
  return files;
}

std::optional<std::pair<std::string, std::string>> embedded_file_bytes(
    PdfDocument& document, const EmbeddedFileCandidate& candidate) {
  try {
    QPDFObjectHandle stream = document.reader->getObject(candidate.stream);
    if (!stream.isStream()) return std::nullopt;
    const std::string raw = raw_content(stream);
    if (raw.size() > kMaxEmbeddedFileBytes) return std::nullopt;
    auto bytes = inflate_content(stream.getDict(), raw);
    if (!bytes) return std::nullopt;
    return std::make_pair(candidate.fileName, std::move(*bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> inflate_pdf_stream(QPDFObjectHandle stream) {
  try {
    return inflate_content(stream.getDict(), raw_content(stream));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> embedded_e_invoice_of_pdf(std::string_view bytes) {
  auto parsed = parse_pdf_objects(bytes);
  if (!parsed || !*parsed) return std::nullopt;
  PdfDocument& document = **parsed;
  EmbeddedFiles files = pdf_embedded_files_sorted(document);
  for (const EmbeddedFileCandidate& candidate : files.candidates) {
    if (files.examined.contains(candidate.stream)) continue;
    if (files.triesLeft == 0) break;
    --files.triesLeft;
    files.examined.insert(candidate.stream);
    auto file = embedded_file_bytes(document, candidate);
    if (file && require_xrechnung_xml(file->second)) return std::move(file->second);
  }
  return std::nullopt;
}

}  // namespace moraven::invoice_import
