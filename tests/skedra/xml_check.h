#pragma once

// Well-formedness check of a document with expat, for renderer tests.

#include <expat.h>

#include <string>
#include <string_view>
#include <vector>

namespace skedra::testing {

// What an XML parser reads from a document, references decoded.
struct XmlContent {
  std::string error;                          // expat's message and line; empty when well-formed
  std::vector<std::string> texts;             // each element's own character data, where it has any
  std::vector<std::string> attribute_values;  // of every element, in document order
};

inline XmlContent read_xml(std::string_view document) {
  struct Reader {
    XmlContent content;
    std::vector<std::string> open;  // character data of the elements not yet closed
  } reader;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char*, const XML_Char** attributes) {
        auto& r = *static_cast<Reader*>(data);
        for (const XML_Char** a = attributes; *a != nullptr; a += 2) r.content.attribute_values.emplace_back(a[1]);
        r.open.emplace_back();
      },
      [](void* data, const XML_Char*) {
        auto& r = *static_cast<Reader*>(data);
        if (!r.open.back().empty()) r.content.texts.push_back(std::move(r.open.back()));
        r.open.pop_back();
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& r = *static_cast<Reader*>(data);
    if (!r.open.empty()) r.open.back().append(text, static_cast<std::size_t>(length));
  });
  if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_ERROR) {
    reader.content.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                           std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return std::move(reader.content);
}

// Empty when `document` is well-formed XML, else expat's message and line.
inline std::string xml_error(std::string_view document) { return read_xml(document).error; }

}  // namespace skedra::testing
