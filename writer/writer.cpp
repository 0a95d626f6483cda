// SPDX-License-Identifier: MIT
#include <norvex/writer/writer.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <norvex/dom/document_type.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/platform/console.h>
#include <norvex/platform/file_stream.h>
#include "dom/node_view.h"
#include "writer/writer_core.h"

namespace norvex {
namespace writer {
namespace {

const TConvTextClass kTextConverter;

// Every byte value once, so that an escape routine can hand back an ordinary byte as itself.
constexpr auto kAllBytes = [] {
  struct {
    char bytes[256];
  } table{};
  for (int i = 0; i < 256; ++i) table.bytes[i] = static_cast<char>(i);
  return table;
}();

std::string_view ByteItself(char c) noexcept {
  return {&kAllBytes.bytes[static_cast<unsigned char>(c)], 1};
}

// Appends TEXT to OUT (a TBufferedSink or a TSinkCursor) with every byte of SET replaced by its
// ESCAPE text. Runs of ordinary bytes are appended whole; only the bytes of SET are looked up.
template <class Out>
void AppendEscaped(std::string_view text, const TCharSet& set, TEscapeProc escape, Out& out) {
  std::size_t runStart = 0;
  for (std::size_t i = set.Find(text, 0); i < text.size(); i = set.Find(text, runStart)) {
    if (i > runStart) out.Append(text.substr(runStart, i - runStart));
    out.Append(escape(text[i]));
    runStart = i + 1;
  }
  if (runStart < text.size()) out.Append(text.substr(runStart));
}

// Appends to OUT the start tag of ELEMENT (of VIEW) up to its end, after the indentation when
// not in text content: "<", the name and the attributes, each as ' name="value"' with the value
// escaped (a reference in it shows as "&" name ";", whose "&" is escaped like any other).
void AppendStartTag(TSinkCursor& out, const TWriterState& state, const TDOMNode* element,
                    const norvex::detail::TNodeView& view) {
  if (!state.InTextContent) out.Append(state.Indent);
  out.Append("<");
  out.Append(element->NodeName());
  view.ForEachAttribute([&out](const auto& attribute) {
    out.Append(" ");
    out.Append(attribute.Name());
    out.Append("=\"");
    attribute.Value([&out](std::string_view value) {
      // Most values have nothing to escape: one search settles that here, without a call.
      if (AttrEscapeChars.Find(value, 0) == value.size()) {
        out.Append(value);
      } else {
        AppendEscaped(value, AttrEscapeChars, EscapeAttrChar, out);
      }
    });
    out.Append("\"");
  });
}

void CloseInnermost(std::vector<TOpenElement>& open);

// The start tag of ELEMENT. Returns the first child when the element has children (which are
// then to be written, followed by CloseInnermost), or null when the element was written whole
// (as an empty-element tag, or with the one text it holds as a value).
const TDOMNode* OpenElement(const TDOMNode* element, std::vector<TOpenElement>& open) {
  TWriterState& state = WriterState();
  const norvex::detail::TNodeView view(*element);
  // Asked once: another thread may make the held text a node meanwhile.
  const auto held = view.HeldText();
  const TDOMNode* first = held ? nullptr : view.FirstChild();
  {
    // Through a cursor of its own, which keeps the output position in registers across the
    // many short pieces of a start tag: nothing else appends to the output meanwhile.
    TSinkCursor out(Output());
    AppendStartTag(out, state, element, view);
    if (!held && !first) {
      // Written whole as an empty-element tag.
      out.Append(state.InTextContent ? std::string_view("/>") : std::string_view("/>\n"));
      return nullptr;
    }
    // A held text is text content, as a first text child is.
    const bool inText = held || state.InTextContent || IsTextClass(first);
    out.Append(inText ? std::string_view(">") : std::string_view(">\n"));
  }
  open.push_back({element, state.InTextContent});
  IncIndent();
  if (held) {
    // One text child held as a value: the element is written whole here, as the loop of
    // WriteElement would write it with that child.
    state.InTextContent = true;
    kTextConverter.ConvertText(*held, TextEscapeChars, EscapeTextChar, Output());
    CloseInnermost(open);
    return nullptr;
  }
  return first;
}

// The end tag of the innermost open element; restores the flag that element found on entry.
void CloseElement(const TOpenElement& top) {
  TWriterState& state = WriterState();
  DecIndent();
  TSinkCursor out(Output());
  if (!state.InTextContent) out.Append(state.Indent);
  state.InTextContent = top.SavedInTextContent;
  out.Append("</");
  out.Append(top.Element->NodeName());
  out.Append(state.InTextContent ? std::string_view(">") : std::string_view(">\n"));
}

// Takes the innermost element off OPEN and writes its end tag.
void CloseInnermost(std::vector<TOpenElement>& open) {
  const TOpenElement top = open.back();
  open.pop_back();
  CloseElement(top);
}

}  // namespace

std::string_view EscapeAttrChar(char c) noexcept {
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    default:
      return ByteItself(c);
  }
}

std::string_view EscapeTextChar(char c) noexcept {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return ByteItself(c);
  }
}

void TConvTextClass::ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape,
                                 TBufferedSink& result) const {
  AppendEscaped(text, set, escape, result);
}

std::string TConvTextClass::ConvertText(std::string_view text, const TCharSet& set,
                                        TEscapeProc escape) const {
  TStringSink sink;
  TSinkBuffer buffer(sink);
  ConvertText(text, set, escape, buffer);
  buffer.Flush();
  return std::move(sink.Text);
}

const TConvTextClass& TextConverter() noexcept { return kTextConverter; }

thread_local constinit TOutputBinding* detail::CurrentBinding = nullptr;
thread_local constinit TBufferedSink* detail::CurrentOutput = nullptr;

TOutputBinding::TOutputBinding(TTextSink& out) : output_(out), previous_(detail::CurrentBinding) {
  detail::CurrentBinding = this;
  detail::CurrentOutput = &output_.Sink();
}

TOutputBinding::~TOutputBinding() {
  detail::CurrentBinding = previous_;
  detail::CurrentOutput = previous_ ? &previous_->Buffer() : nullptr;
}

void WriteEscaped(std::string_view text, const TCharSet& set, TEscapeProc escape) {
  AppendEscaped(text, set, escape, Output());
}

void WriteNode(const TDOMNode* node) {
  switch (node->NodeType()) {
    case ELEMENT_NODE:
      WriteElement(node);
      break;
    case ATTRIBUTE_NODE:
      WriteAttribute(node);
      break;
    case TEXT_NODE:
      WriteText(node);
      break;
    case CDATA_SECTION_NODE:
      WriteCDATA(node);
      break;
    case ENTITY_REFERENCE_NODE:
      WriteEntityRef(node);
      break;
    case ENTITY_NODE:
      WriteEntity(node);
      break;
    case PROCESSING_INSTRUCTION_NODE:
      WritePI(node);
      break;
    case COMMENT_NODE:
      WriteComment(node);
      break;
    case DOCUMENT_NODE:
      WriteDocument(node);
      break;
    case DOCUMENT_TYPE_NODE:
      WriteDocumentType(node);
      break;
    case DOCUMENT_FRAGMENT_NODE:
      WriteDocumentFragment(node);
      break;
    case NOTATION_NODE:
      WriteNotation(node);
      break;
    default:
      // Every node carries one of the twelve codes; there is nothing to write for another.
      break;
  }
}

void WriteDocumentBody(const TXMLDocument* document, unsigned threads, std::size_t runBytes) {
  TWriterState& state = WriterState();
  state.InTextContent = false;
  Emit("<?xml version=\"");
  Emit(document->XMLVersion.empty() ? std::string_view("1.0") : document->XMLVersion);
  Emit("\"");
  if (!document->Encoding.empty()) {
    Emit(" encoding=\"");
    Emit(document->Encoding);
    Emit("\"");
  }
  EmitLine("?>");
  state.Indent.clear();
  for (const TDOMNode* child = document->GetFirstChild(); child; child = child->NextSibling()) {
    if (threads > 0 && child->NodeType() == ELEMENT_NODE) {
      WriteElementInParallel(child, threads, runBytes);
    } else {
      WriteNode(child);
    }
  }
}

void WriteElement(const TDOMNode* element) {
  std::vector<TOpenElement> open;
  WriteFrom(element, element, nullptr, open);
}

void WriteFrom(const TDOMNode* top, const TDOMNode* node, const TDOMNode* stop,
               std::vector<TOpenElement>& open) {
  TWriterState& state = WriterState();
  // The walk goes down to the children that OpenElement found, and gives each element it went
  // down into its end tag when it leaves it.
  while (node != stop) {
    // From the first text or CDATA child on, the rest of the element is text content.
    if (IsTextClass(node)) state.InTextContent = true;
    const TDOMNode* child = nullptr;
    if (node->NodeType() == ELEMENT_NODE) {
      child = OpenElement(node, open);
    } else {
      WriteNode(node);
    }
    if (child) {
      node = child;
      continue;
    }
    const TDOMNode* at = node;
    node = nullptr;
    while (at != top) {
      if (const TDOMNode* next = at->NextSibling()) {
        node = next;
        break;
      }
      at = at->ParentNode();
      CloseInnermost(open);
    }
    if (!node) return;
  }
}

void WriteText(const TDOMNode* text) {
  // The converter appends straight to the output: the same bytes as one Emit of its result,
  // without the intermediate string.
  kTextConverter.ConvertText(text->NodeValue(), TextEscapeChars, EscapeTextChar, Output());
}

void WriteCDATA(const TDOMNode* cdata) {
  TWriterState& state = WriterState();
  if (state.InTextContent) {
    Emit("<![CDATA[");
    Emit(cdata->NodeValue());
    Emit("]]>");
  } else {
    Emit(state.Indent);
    Emit("<![CDATA[");
    Emit(cdata->NodeValue());
    EmitLine("]]>");
  }
}

void WriteEntityRef(const TDOMNode* reference) {
  Emit("&");
  Emit(reference->NodeName());
  Emit(";");
}

void WriteComment(const TDOMNode* comment) {
  TWriterState& state = WriterState();
  if (state.InTextContent) {
    Emit("<!--");
    Emit(comment->NodeValue());
    Emit("-->");
  } else {
    Emit(state.Indent);
    Emit("<!--");
    Emit(comment->NodeValue());
    EmitLine("-->");
  }
}

void WriteDocumentType(const TDOMNode* docType) {
  // The identifiers come from the first entity of the document type's Entities map, the
  // record the reader makes for "html"; without one there is nothing to write.
  if (docType->NodeName() != "html") return;
  const auto* type = dynamic_cast<const TDOMDocumentType*>(docType);
  const TDOMNamedNodeMap* entities = type ? type->Entities() : nullptr;
  if (!entities || entities->Length() < 1) return;
  const auto* entity = dynamic_cast<const TDOMEntity*>((*entities)[0]);
  if (!entity) return;
  Emit("<!DOCTYPE ");
  Emit(docType->NodeName());
  Emit(" PUBLIC \"");
  Emit(entity->PublicID);
  Emit("\" \"");
  Emit(entity->SystemID);
  EmitLine("\" >");
}

namespace {
// The line of a node kind the writer does not write: into the lines sink of the current write
// when it has one, else on the console, which is one for the process: threads writing at once
// take turns for their lines.
void StubLine(std::string_view name) {
  if (TTextSink* lines = detail::CurrentBinding ? detail::CurrentBinding->StubLines() : nullptr) {
    lines->Write(name);
    lines->Write("\r\n");
    return;
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  Console().WriteLine(name);
}
}  // namespace

void WriteAttribute(const TDOMNode*) { StubLine("WriteAttribute"); }
void WriteEntity(const TDOMNode*) { StubLine("WriteEntity"); }
void WritePI(const TDOMNode*) { StubLine("WritePI"); }
void WriteDocument(const TDOMNode*) { StubLine("WriteDocument"); }
void WriteDocumentFragment(const TDOMNode*) { StubLine("WriteDocumentFragment"); }
void WriteNotation(const TDOMNode*) { StubLine("WriteNotation"); }

}  // namespace writer

void WriteXML(TXMLDocument* document, TTextSink& out) {
  writer::TOutputBinding binding(out);
  writer::WriteDocumentBody(document);
  binding.Finish();
}

void WriteXML(TXMLDocument* document, TTextSink& out, TTextSink& stubLines) {
  writer::TOutputBinding binding(out);
  binding.SetStubLines(&stubLines);
  writer::WriteDocumentBody(document);
  binding.Finish();
}

void WriteXML(TXMLDocument* document, TTextSink& out, TTextSink& stubLines, unsigned threads) {
  writer::TOutputBinding binding(out);
  binding.SetStubLines(&stubLines);
  writer::WriteDocumentBody(document, threads);
  binding.Finish();
}

void WriteXMLToFile(TXMLDocument* document, std::string_view fileName) {
  TFileStream stream(fileName, TFileStream::Mode::Create);
  // The writer appends straight into the stream's buffer.
  WriteXML(document, stream);
  // Close reports what the last flush or the close itself could not write.
  stream.Close();
}

}  // namespace norvex
