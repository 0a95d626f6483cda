#pragma once
// The writer's routines and state, for the writer itself, its tests, benchmarks and fuzzing.
// Library users call WriteXMLToFile or WriteXML (writer/writer.h).
//
// Every byte goes through Emit (no line end) or EmitLine (followed by one line feed) into the
// sink of the current TOutputBinding. Indent and InTextContent are process-wide, as is the one
// text converter; the writer writes one document at a time and is not re-entrant.

#include <cstddef>
#include <string>
#include <string_view>

#include "dom/document.h"
#include "dom/node.h"
#include "platform/text_sink.h"

namespace norvex::writer {

// A set of byte values, fixed at compile time.
class TCharSet {
 public:
  constexpr explicit TCharSet(std::string_view chars) {
    for (char c : chars) bits_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool Contains(char c) const noexcept { return bits_[static_cast<unsigned char>(c)]; }

 private:
  bool bits_[256] = {};
};

// Gives the escape text for one byte of an escape set.
using TEscapeProc = std::string_view (*)(char c) noexcept;

// The bytes replaced in attribute values: the double quote and "&".
inline constexpr TCharSet AttrEscapeChars{"\"&"};
// The bytes replaced in text content: "&", "<" and ">".
inline constexpr TCharSet TextEscapeChars{"&<>"};

// "&quot;" for the double quote, "&amp;" for "&"; any other byte is returned as itself.
std::string_view EscapeAttrChar(char c) noexcept;
// "&amp;", "&lt;" and "&gt;" for "&", "<" and ">"; any other byte is returned as itself.
std::string_view EscapeTextChar(char c) noexcept;

// The converter through which text content is written.
class TConvTextClass {
 public:
  virtual ~TConvTextClass() = default;
  // Appends TEXT to RESULT with every byte of SET replaced by its ESCAPE text.
  virtual void ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape,
                           std::string& result) const;
  // TEXT with every byte of SET replaced by its ESCAPE text.
  std::string ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape) const {
    std::string result;
    ConvertText(text, set, escape, result);
    return result;
  }
};

// The one converter of the process, made at start-up.
const TConvTextClass& TextConverter() noexcept;

// The indentation of the current nesting level and the text-content flag.
struct TWriterState {
  std::string Indent;
  bool InTextContent = false;
};
TWriterState& WriterState() noexcept;

// Binds Emit and EmitLine to OUT for its lifetime. Emitted bytes are collected and handed to
// OUT in chunks of about 64 KiB; Finish() hands over the rest. Bytes not yet handed over when
// the binding ends without Finish() (an exception on the way) are dropped. One binding at a
// time; Emit and EmitLine must only be called while one exists.
class TOutputBinding {
 public:
  explicit TOutputBinding(TTextSink& out);
  ~TOutputBinding();
  TOutputBinding(const TOutputBinding&) = delete;
  TOutputBinding& operator=(const TOutputBinding&) = delete;

  // Hands every collected byte to the sink; whatever the sink raises propagates.
  void Finish();

 private:
  friend void Emit(std::string_view text);
  friend void EmitLine(std::string_view text);
  friend void WriteText(const TDOMNode* text);
  void HandOver();

  TTextSink& out_;
  std::string pending_;
  TOutputBinding* previous_;
};

// Writes TEXT; the empty string writes nothing.
void Emit(std::string_view text);
// Writes TEXT and one line feed.
void EmitLine(std::string_view text);

// One indentation step (two spaces) deeper; one step shallower, when Indent has at least two
// characters (otherwise Indent stays as it is).
void IncIndent();
void DecIndent();

// Writes TEXT through Emit with every byte of SET replaced by its ESCAPE text; used for
// attribute values.
void WriteEscaped(std::string_view text, const TCharSet& set, TEscapeProc escape);

// Writes NODE with the writer for its node type. The kinds without a writer of their own print
// their writer's name ("WritePI") as one line on the console and write nothing.
void WriteNode(const TDOMNode* node);

// The XML declaration, then every child of DOCUMENT; resets Indent and InTextContent first.
void WriteDocumentBody(const TXMLDocument* document);
// The start tag with the attributes, the children and the end tag; loops over the subtree with
// an explicit stack, so the depth of the tree costs no stack.
void WriteElement(const TDOMNode* element);
void WriteText(const TDOMNode* text);
void WriteCDATA(const TDOMNode* cdata);
void WriteEntityRef(const TDOMNode* reference);
void WriteComment(const TDOMNode* comment);
// Only a document type named "html" with an entity in its Entities map writes its line.
void WriteDocumentType(const TDOMNode* docType);

// The kinds that are not written.
void WriteAttribute(const TDOMNode* node);
void WriteEntity(const TDOMNode* node);
void WritePI(const TDOMNode* node);
void WriteDocument(const TDOMNode* node);
void WriteDocumentFragment(const TDOMNode* node);
void WriteNotation(const TDOMNode* node);

}  // namespace norvex::writer
