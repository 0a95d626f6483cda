// SPDX-License-Identifier: MIT
#pragma once
// The writer's routines and state, for the writer itself, its tests, benchmarks and fuzzing.
// Library users call WriteXMLToFile or WriteXML (<norvex/writer/writer.h>).
//
// Every byte goes through Emit (no line end) or EmitLine (followed by one line feed) into the
// sink of the current TOutputBinding. Indent and InTextContent belong to that binding too, so
// each write has its own state: threads write documents of their own at the same time, and a
// binding made inside another one leaves the outer write's state alone. The one text
// converter has no state.

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <norvex/dom/document.h>
#include <norvex/dom/node.h>
#include <norvex/platform/buffered_sink.h>
#include "platform/scan.h"

namespace norvex::writer {

// A set of byte values, fixed at compile time; Find gives the position of the first member
// in a text.
using TCharSet = scan::TByteSet;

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
                           TBufferedSink& result) const;
  // The same through a cursor on the sink, which the caller keeps open around it.
  void ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape,
                   TSinkCursor& result) const;
  // TEXT with every byte of SET replaced by its ESCAPE text.
  std::string ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape) const;
};

// The one converter of the process, made at start-up.
const TConvTextClass& TextConverter() noexcept;

// The indentation of the current nesting level and the text-content flag of one write.
struct TWriterState {
  std::string Indent;
  bool InTextContent = false;
};

// Binds Emit and EmitLine to OUT, and Indent and InTextContent to a fresh state (empty, false),
// for its lifetime and on the calling thread, through a TBufferedOutput: into OUT's own block
// when OUT buffers (a file stream), otherwise through a TSinkBuffer in front of it. Finish()
// hands over what that buffer still collects; those bytes are dropped when the binding ends
// without Finish() (an exception on the way). Bindings nest: the end of one brings back the
// one that was current when it was made. Emit, EmitLine, the indentation and WriterState must
// only be used while one exists on the thread.
class TOutputBinding {
 public:
  explicit TOutputBinding(TTextSink& out);
  ~TOutputBinding();
  TOutputBinding(const TOutputBinding&) = delete;
  TOutputBinding& operator=(const TOutputBinding&) = delete;

  void Finish() { output_.Finish(); }
  TBufferedSink& Buffer() const noexcept { return output_.Sink(); }
  TWriterState& State() noexcept { return state_; }
  // Where the lines for node kinds the writer does not write go; null for the console.
  TTextSink* StubLines() const noexcept { return stubLines_; }
  void SetStubLines(TTextSink* lines) noexcept { stubLines_ = lines; }

 private:
  TBufferedOutput output_;
  TWriterState state_;
  TOutputBinding* previous_;
  TTextSink* stubLines_ = nullptr;
};

namespace detail {
// The buffer and the binding of the current write on this thread, null outside one.
// Constant-initialised, so that reading them costs one thread-local load and no
// initialisation check.
extern thread_local constinit TBufferedSink* CurrentOutput;
extern thread_local constinit TOutputBinding* CurrentBinding;
}  // namespace detail

// The buffer of the current binding.
inline TBufferedSink& Output() noexcept {
  assert(detail::CurrentOutput && "writer output used outside an output binding");
  return *detail::CurrentOutput;
}

// Indent and InTextContent of the current binding.
inline TWriterState& WriterState() noexcept {
  assert(detail::CurrentBinding && "writer state used outside an output binding");
  return detail::CurrentBinding->State();
}

// Writes TEXT; the empty string writes nothing.
inline void Emit(std::string_view text) { Output().Append(text); }
// Writes TEXT and one line feed.
inline void EmitLine(std::string_view text) {
  TBufferedSink& out = Output();
  out.Append(text);
  out.Append("\n");
}

// The indentation step: two spaces.
inline constexpr std::string_view kIndentStep = "  ";

// One indentation step deeper.
inline void IncIndent() { WriterState().Indent.append(kIndentStep); }
// One step shallower, when Indent has at least two characters (otherwise Indent stays as it is).
inline void DecIndent() {
  std::string& indent = WriterState().Indent;
  if (indent.size() >= kIndentStep.size()) indent.resize(indent.size() - kIndentStep.size());
}

// Writes TEXT through Emit with every byte of SET replaced by its ESCAPE text; used for
// attribute values.
void WriteEscaped(std::string_view text, const TCharSet& set, TEscapeProc escape);

// A TDOMText by class: text nodes and CDATA sections (the only classes with these codes).
inline bool IsTextClass(const TDOMNode* node) noexcept {
  return node->NodeType() == TEXT_NODE || node->NodeType() == CDATA_SECTION_NODE;
}

// An element whose children are being written, with the text-content flag it found on entry.
struct TOpenElement {
  const TDOMNode* Element;
  bool SavedInTextContent;
};

// Writes NODE with the writer for its node type. The kinds without a writer of their own print
// their writer's name ("WritePI") as one line on the console and write nothing.
void WriteNode(const TDOMNode* node);

// About how many bytes of markup a run of the writer on several threads holds.
inline constexpr std::size_t kParallelRunBytes = 128 * 1024;

// The XML declaration, then every child of DOCUMENT; resets Indent and InTextContent first.
// With THREADS, the markup of each element child is made on up to THREADS threads besides the
// calling one in runs of about RUNBYTES (WriteElementInParallel).
void WriteDocumentBody(const TXMLDocument* document, unsigned threads = 0,
                       std::size_t runBytes = kParallelRunBytes);
// The start tag with the attributes, the children and the end tag; loops over the subtree with
// an explicit stack, so the depth of the tree costs no stack.
void WriteElement(const TDOMNode* element);
// The part of WriteElement(TOP) from NODE up to STOP (null: to TOP's end tag), from the state
// WriteElement(TOP) has at NODE: the current binding's indentation and text-content flag, and
// OPEN, NODE's ancestors up to TOP with the flags they found on entry. It writes the end tags of
// the elements that end before STOP. WriteElement is WriteFrom(element, element, null, {}).
void WriteFrom(const TDOMNode* top, const TDOMNode* node, const TDOMNode* stop,
               std::vector<TOpenElement>& open);
// WriteElement with the markup of ELEMENT's subtree made in runs on up to THREADS threads
// besides the calling one and handed to the output in order: the same bytes, and the lines of
// the kinds that are not written in the same places among them. For the calling binding's
// stub lines only when it has a sink for them (the console is one for the process): without
// one, and for a subtree of one or two runs, it is WriteElement. RUNBYTES is about how many
// bytes of markup a run holds.
void WriteElementInParallel(const TDOMNode* element, unsigned threads,
                            std::size_t runBytes = kParallelRunBytes);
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
