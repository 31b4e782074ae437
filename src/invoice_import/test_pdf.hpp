/*
 * Assembles a PDF in memory. Tests add objects, each of which takes the next free number, and
 * build() then writes them one after another, notes the byte offset of each and ends with the
 * matching cross-reference data. Adding an object returns its number, so an object can be named in
 * the body of a later one. Whether any compressed object has been listed decides between the plain
 * table and the cross-reference stream. build() changes no state and can be called again after
 * more objects are added.
 */
#pragma once
// Small PDFs written byte by byte for the tests: plain objects, streams,
// object streams and embedded XML files, with a cross-reference table or,
// once objects are compressed, a cross-reference stream.

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace moraven::invoice_import::testing_support {

// Gives zlib data, the form that /FlateDecode names. compressBound is the upper limit for the
// output, so the buffer starts at that size; compress then puts the length really written into
// `size`.
inline std::string deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  // Without the cut the unused zero bytes would become part of the stream and of its /Length.
  out.resize(size);
  return out;
}

// Holds just the root and the guideline id, enough to tell the profile but with no invoice data.
// The profile is inserted as it is, so it has to be valid XML text already.
inline std::string xrechnung_cii(
    std::string_view profile = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0") {
  return std::string(
             R"(<?xml version="1.0" encoding="UTF-8"?>)"
             R"(<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100")"
             R"( xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100">)"
             R"(<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>)") +
         std::string(profile) +
         R"(</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>)"
         R"(</rsm:CrossIndustryInvoice>)";
}

class TestPdf {
 public:
  // These two must come first: the catalog becomes object 1, which build() names as /Root, and it
  // points to object 2, the page tree without pages.
  TestPdf() {
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [] /Count 0 >>");
  }

  int add(std::string body) {
    plain_.emplace_back(next_, std::move(body));
    return next_++;
  }
  // A plain object under a number already used by a compressed one.
  void add_as(int number, std::string body) { plain_.emplace_back(number, std::move(body)); }

  // `data` has to be encoded already, as the dictionary says. /Length counts exactly these bytes
  // and not the line break before endstream.
  int stream(const std::string& dictionary, const std::string& data) {
    return add("<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
  }

  // An embedded file and the /Filespec dictionary that names it; the object number of that dictionary.
  int attach(const std::string& name, const std::string& content, bool compressed = true) {
    const int file = compressed ? stream("/Type /EmbeddedFile /Filter /FlateDecode", deflate(content))
                                : stream("/Type /EmbeddedFile", content);
    return add("<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F " + std::to_string(file) +
               " 0 R >> >>");
  }

  // An object stream holding the given objects; `dictionary` adds or replaces filters.
  int object_stream(const std::vector<std::pair<int, std::string>>& members, bool listed = true,
                    const std::string& filter = "/Filter /FlateDecode", std::string padding = "") {
    std::string header, body;
    for (const auto& [number, text] : members) {
      // The body's size before the text is appended is the member's offset, counted from /First.
      // Members 5 "<< >>" and 6 "null" give the header "5 0 6 6 ", so /First is 8.
      header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
      body += text + "\n";
    }
    const std::string data = header + body + padding;
    const bool flate = filter.find("/FlateDecode") != std::string::npos;
    const int self = stream("/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                                std::to_string(header.size()) + " " + filter,
                            flate ? deflate(data) : data);
    // With `listed` false the members are in the stream but get no cross-reference entry from it.
    // An entry holds the member's index within the stream, not its byte offset.
    if (listed)
      for (std::size_t i = 0; i < members.size(); ++i)
        compressed_[members[i].first] = {self, static_cast<int>(i)};
    return self;
  }
  int reserve() { return next_++; }

  // The cross-reference stream compressed, with `padding` zero bytes after its rows.
  void compress_cross_references(std::size_t padding = 0) {
    compress_xref_ = true;
    xref_padding_ = padding;
  }

  std::string build() const {
    std::string out = "%PDF-1.7\n";
    std::map<int, std::size_t> offsets;
    for (const auto& [number, body] : plain_) {
      // Taken before the object is written, so it points at its number. When a number was added
      // twice, both bodies are written and the later offset wins.
      offsets[number] = out.size();
      out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Leaves one number beyond those handed out for the cross-reference stream itself. A fresh
    // file has next_ at 3, so the stream would be object 3 and the size 4, while the plain table
    // ends at size 3.
    const int size = next_ + 1;
    if (compressed_.empty()) {
      const std::size_t xref = out.size();
      out += "xref\n0 " + std::to_string(size - 1) + "\n0000000000 65535 f \n";
      for (int n = 1; n < size - 1; ++n) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets.contains(n) ? offsets.at(n) : 0);
        out += offsets.contains(n) ? std::string(line) : "0000000000 65535 f \n";
      }
      out += "trailer\n<< /Size " + std::to_string(size - 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
      return out;
    }
    const int self = size - 1;
    std::string rows;
    // One row is 1 + 8 + 4 bytes with the high byte first, as /W [1 8 4] declares.
    auto row = [&rows](int type, std::uint64_t a, std::uint32_t b) {
      rows += static_cast<char>(type);
      for (int shift = 56; shift >= 0; shift -= 8) rows += static_cast<char>((a >> shift) & 0xFF);
      for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((b >> shift) & 0xFF);
    };
    const std::size_t xref = out.size();
    for (int n = 0; n < size; ++n) {
      if (n == self) {
        row(1, xref, 0);
      } else if (offsets.contains(n)) {
        row(1, offsets.at(n), 0);
      } else if (compressed_.contains(n)) {
        // An object written plainly has been handled above, so it takes precedence over a
        // compressed one of the same number.
        row(2, static_cast<std::uint64_t>(compressed_.at(n).first),
            static_cast<std::uint32_t>(compressed_.at(n).second));
      } else {
        row(0, 0, 0);
      }
    }
    if (compress_xref_) rows = deflate(rows + std::string(xref_padding_, '\0'));
    out += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           " /W [1 8 4] /Root 1 0 R" + (compress_xref_ ? " /Filter /FlateDecode" : "") + " /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  int next_ = 1;
  std::vector<std::pair<int, std::string>> plain_;
  std::map<int, std::pair<int, int>> compressed_;
  bool compress_xref_ = false;
  std::size_t xref_padding_ = 0;
};

}  // namespace moraven::invoice_import::testing_support
