// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the reader tests: read a text as a document or a DTD and give back either the
// structure dump or the full error message, so that one table row states one outcome.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>

namespace norvex::test {

// EXPECTED written with "\n" line ends; the dump ends its lines with CR LF.
inline std::string Crlf(std::string_view expected) {
  std::string out;
  for (char c : expected) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  if (!out.empty() && out.back() != '\n') out.append("\r\n");
  return out;
}

inline std::string Dump(const TDOMNode* node) {
  TStringSink sink;
  DumpNode(node, "| ", sink);
  return sink.Text;
}

enum class Kind { Document, DTD };

// The dump of what TEXT reads into, or the message of the exception it raises.
inline std::string Outcome(Kind kind, std::string_view text, std::string_view name) {
  TXMLDocument* document = nullptr;
  try {
    if (kind == Kind::Document) {
      ReadXMLText(document, text, name);
    } else {
      ReadDTDText(document, text, name);
    }
  } catch (const EXMLReadError& e) {
    if (document) return "document handed out after an error";
    return e.Message();
  }
  if (!document) return "no document and no error";
  std::unique_ptr<TXMLDocument> owner(document);
  return Dump(document);
}

// One row: an input and either the expected dump (written with "\n", starting with
// "| Document") or the exact error message (starting with "In ").
struct Case {
  std::string input;
  std::string expected;
};

inline std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << "input: " << testing::PrintToString(c.input);
}

inline std::string Expected(const Case& c) {
  return c.expected.rfind("In ", 0) == 0 ? c.expected : Crlf(c.expected);
}

// Reads an owned document, failing the test on any exception.
inline std::unique_ptr<TXMLDocument> ReadDocument(std::string_view text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "doc.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

}  // namespace norvex::test
