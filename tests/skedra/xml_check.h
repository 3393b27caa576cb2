#pragma once

// Well-formedness check of a document with expat, for renderer tests.

#include <expat.h>

#include <string>
#include <string_view>

namespace skedra::testing {

// Empty when `document` is well-formed XML, else expat's message and line.
inline std::string xml_error(std::string_view document) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  std::string error;
  if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) ==
      XML_STATUS_ERROR) {
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return error;
}

}  // namespace skedra::testing
