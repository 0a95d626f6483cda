// SPDX-License-Identifier: MIT
#include <norvex/writer/writer.h>

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
#include "platform/look_ahead.h"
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

// The escape texts of both sets (no byte is in both with different texts).
constexpr std::string_view EscapeText(char c) noexcept {
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return {};
  }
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

// The escape texts of the bytes of the writer's two sets, by the low six bits of the byte (in
// which the four bytes differ), each stored as eight bytes so that one fixed-size move puts
// it into the output.
struct TEscapeTable {
  char text[64][8];
  std::uint8_t size[64];
};

constexpr TEscapeTable kEscapes = [] {
  TEscapeTable table{};
  for (const char c : {'"', '&', '<', '>'}) {
    const std::string_view escape = EscapeText(c);
    const unsigned slot = static_cast<unsigned char>(c) & 63u;
    for (std::size_t i = 0; i < escape.size(); ++i) table.text[slot][i] = escape[i];
    table.size[slot] = static_cast<std::uint8_t>(escape.size());
  }
  return table;
}();
static_assert(kEscapes.size['"' & 63] == 6 && kEscapes.size['&' & 63] == 5 &&
                  kEscapes.size['<' & 63] == 4 && kEscapes.size['>' & 63] == 4,
              "the four bytes need slots of their own");

// Stores the escape text of C, a byte of one of the two sets, at TO (eight bytes of room) and
// returns the position after it.
inline char* PutEscape(char* to, char c) noexcept {
  const unsigned slot = static_cast<unsigned char>(c) & 63u;
  std::memcpy(to, kEscapes.text[slot], 8);
  return to + kEscapes.size[slot];
}

// Texts up to this size are escaped in one pass (AppendEscapedInPlace); a longer one is
// searched first, so that a long run without escapes goes to the sink in one piece, which a
// sink hands on without a copy when it is as large as its block.
constexpr std::size_t kInPlaceTextBytes = 4096;

// Room in the block for a block of sixteen bytes and for the escape after it.
constexpr std::size_t kBlockRoom = 16 + 8;
// Room for a rest of up to fifteen bytes that are all escaped.
constexpr std::size_t kRestRoom = 15 * 8;

// Copies the bytes from P on to TO, the block's position, while they are searched for the bytes
// of SET: thirty-two a step (two blocks with one test for both) while 32 are left before END
// and TO is at most LASTPAIR, from where a pair and an escape still fit. At a block that holds a
// byte of SET, TO and P move on to the first such byte, which is replaced by its escape text.
template <const TCharSet& Set>
[[gnu::always_inline]] inline void CopyBlockPairs(const char*& p, const char* end, char*& to,
                                                  const char* lastPair) noexcept {
  while (end - p >= 32 && to <= lastPair) {
    const scan::TBlock16 first = scan::Load16(p);
    const scan::TBlock16 second = scan::Load16(p + 16);
    scan::Store16(to, first);
    scan::Store16(to + 16, second);
    const unsigned mask = scan::SetMask16(first, Set) | scan::SetMask16(second, Set) << 16;
    if (mask == 0) {
      p += 32;
      to += 32;
    } else {
      const unsigned at = static_cast<unsigned>(std::countr_zero(mask));
      to = PutEscape(to + at, p[at]);
      p += at + 1;
    }
  }
}

// As CopyBlockPairs, sixteen bytes a step, while 16 are left and TO is at most LAST.
template <const TCharSet& Set>
[[gnu::always_inline]] inline void CopyBlocks(const char*& p, const char* end, char*& to,
                                              const char* last) noexcept {
  while (end - p >= 16 && to <= last) {
    const scan::TBlock16 block = scan::Load16(p);
    scan::Store16(to, block);
    const unsigned mask = scan::SetMask16(block, Set);
    if (mask == 0) {
      p += 16;
      to += 16;
    } else {
      const unsigned at = static_cast<unsigned>(std::countr_zero(mask));
      to = PutEscape(to + at, p[at]);
      p += at + 1;
    }
  }
}

// The last bytes of TEXT, fewer than sixteen from P on, escaped at TO (with kRestRoom), with one
// mask for all of them: from a load of TEXT's last sixteen bytes when it has as many, else from
// a short read. Returns the position after them.
template <const TCharSet& Set>
[[gnu::always_inline]] inline char* EscapeRest(std::string_view text, const char* p,
                                               char* to) noexcept {
  const char* const end = text.data() + text.size();
  const std::size_t rest = static_cast<std::size_t>(end - p);
  unsigned mask = text.size() >= 16 ? scan::SetMask16(scan::Load16(end - 16), Set) >> (16 - rest)
                                    : scan::SetMaskShort(p, rest, Set);
  while (mask != 0) {
    const unsigned at = static_cast<unsigned>(std::countr_zero(mask));
    norvex::detail::CopyBytes(to, p, at);
    to = PutEscape(to + at, p[at]);
    p += at + 1;
    mask >>= at + 1;
  }
  const std::size_t tail = static_cast<std::size_t>(end - p);
  norvex::detail::CopyBytes(to, p, tail);
  return to + tail;
}

// AppendEscaped for SET, AttrEscapeChars or TextEscapeChars with their escape texts, into the
// block of OUT: sixteen bytes at a time are copied into the block while they are searched, and
// the position moves on past the bytes before the first one to escape, so that a text without
// escapes is one pass over its bytes.
template <const TCharSet& Set, TEscapeProc Escape>
[[gnu::noinline]] void AppendEscapedInBlocks(std::string_view text, TSinkCursor& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // Asked for once, so that the later requests, which are smaller, are met.
  if (!out.Reserve(kRestRoom)) {
    AppendEscaped(text, Set, Escape, out);
    return;
  }
  char* to = out.Position();
  if (end - p >= 16) {
    for (;;) {
      // The last position from which a block and an escape still fit.
      const char* const last = to + (out.Room() - kBlockRoom);
      // Two blocks a step while there is room for them, with one test for both.
      if (out.Room() >= 2 * kBlockRoom) {
        const char* const lastPair = last - 16;
        CopyBlockPairs<Set>(p, end, to, lastPair);
      }
      CopyBlocks<Set>(p, end, to, last);
      out.MoveTo(to);
      if (end - p < 16) break;
      // Keeps the copied bytes: the block is flushed with what is stored up to TO only.
      out.Reserve(kBlockRoom);
      to = out.Position();
    }
    if (p == end) return;
    out.Reserve(kRestRoom);
    to = out.Position();
  }
  out.MoveTo(EscapeRest<Set>(text, p, to));
}

// AppendEscapedInBlocks, with the most common case settled before the call: a text shorter
// than a block that has nothing to escape (most attribute values, the short texts between
// elements) is one test and one copy.
template <const TCharSet& Set, TEscapeProc Escape>
inline void AppendEscapedInPlace(std::string_view text, TSinkCursor& out) {
  const std::size_t n = text.size();
  if (n < 16 && n <= out.Room() && !scan::AnyInSetShort(text.data(), n, Set)) {
    char* const to = out.Position();
    norvex::detail::CopyBytes(to, text.data(), n);
    out.MoveTo(to + n);
  } else {
    AppendEscapedInBlocks<Set, Escape>(text, out);
  }
}

// TEXT with the bytes of SET escaped by ESCAPE, through OUT: in place for the writer's own two
// sets with their escape texts and a text that is not long, else by AppendEscaped.
inline void AppendEscapedTo(std::string_view text, const TCharSet& set, TEscapeProc escape,
                            TSinkCursor& out) {
  if (text.size() <= kInPlaceTextBytes) {
    if (&set == &TextEscapeChars && escape == EscapeTextChar) {
      AppendEscapedInPlace<TextEscapeChars, EscapeTextChar>(text, out);
      return;
    }
    if (&set == &AttrEscapeChars && escape == EscapeAttrChar) {
      AppendEscapedInPlace<AttrEscapeChars, EscapeAttrChar>(text, out);
      return;
    }
  }
  AppendEscaped(text, set, escape, out);
}

// Appends CLOSER, a tag's end with its line feed ("/>\n", ">\n"), to OUT, without the line
// feed when IN_TEXT: both bytes are stored, and the position moves past the ones kept.
template <std::size_t N>
[[gnu::always_inline]] inline void AppendCloser(TSinkCursor& out, const char (&closer)[N],
                                                bool inText) {
  constexpr std::size_t kSize = N - 1;
  if (out.Room() >= kSize) [[likely]] {
    char* const to = out.Position();
    std::memcpy(to, closer, kSize);
    out.MoveTo(to + kSize - (inText ? 1 : 0));
  } else {
    out.Append(std::string_view(closer, kSize - (inText ? 1 : 0)));
  }
}

// Appends the end tag "</" NAME ">" to OUT, and a line feed unless IN_TEXT.
[[gnu::always_inline]] inline void AppendEndTag(TSinkCursor& out, std::string_view name,
                                                bool inText) {
  const std::size_t n = name.size();
  if (n + 4 <= out.Room()) [[likely]] {
    char* const to = out.Position();
    std::memcpy(to, "</", 2);
    norvex::detail::CopyBytes(to + 2, name.data(), n);
    std::memcpy(to + 2 + n, ">\n", 2);
    out.MoveTo(to + 4 + n - (inText ? 1 : 0));
  } else {
    out.Append("</");
    out.Append(name);
    out.Append(inText ? std::string_view(">") : std::string_view(">\n"));
  }
}

// Appends ' NAME="VALUE"' to OUT with VALUE escaped.
[[gnu::always_inline]] inline void AppendAttribute(TSinkCursor& out, std::string_view name,
                                                   std::string_view value) {
  // Most attributes are short with nothing to escape in the value: the whole piece is stored
  // after one test of the room.
  if (value.size() < 16 && name.size() + value.size() + 4 <= out.Room() &&
      !scan::AnyInSetShort(value.data(), value.size(), AttrEscapeChars)) {
    char* to = out.Position();
    *to = ' ';
    norvex::detail::CopyBytes(to + 1, name.data(), name.size());
    to += 1 + name.size();
    std::memcpy(to, "=\"", 2);
    norvex::detail::CopyBytes(to + 2, value.data(), value.size());
    to += 2 + value.size();
    *to = '"';
    out.MoveTo(to + 1);
    return;
  }
  out.Append(" ");
  out.Append(name);
  out.Append("=\"");
  if (value.size() <= kInPlaceTextBytes) {
    AppendEscapedInPlace<AttrEscapeChars, EscapeAttrChar>(value, out);
  } else {
    AppendEscaped(value, AttrEscapeChars, EscapeAttrChar, out);
  }
  out.Append("\"");
}

// Appends to OUT the start tag of ELEMENT (of VIEW) up to its end, after the indentation when
// not in text content: "<", the name and the attributes, each as ' name="value"' with the value
// escaped (a reference in it shows as "&" name ";", whose "&" is escaped like any other).
template <bool WithAttributes>
[[gnu::always_inline]] inline void AppendStartTag(TSinkCursor& out, const TWriterState& state,
                                                  const TDOMNode* element,
                                                  const norvex::detail::TNodeView& view) {
  if (!state.InTextContent) out.Append(state.Indent);
  out.Append("<");
  out.Append(element->NodeName());
  if constexpr (WithAttributes) {
    view.ForEachAttribute([&out](const auto& attribute) {
      const std::string_view name = attribute.Name();
      attribute.Value([&out, name](std::string_view value) { AppendAttribute(out, name, value); });
    });
  }
}

void CloseInnermost(std::vector<TOpenElement>& open);

// The start tag of ELEMENT after its attributes, through OUT: with HELD, its text and its end
// tag; else the start tag's end before FIRST, its first child. Returns FIRST or null as
// OpenElementOf.
template <class Held>
[[gnu::noinline]] const TDOMNode* FinishStartTag(TSinkCursor& out, const TDOMNode* element,
                                                 const Held& held, const TDOMNode* first,
                                                 std::vector<TOpenElement>& open) {
  TWriterState& state = WriterState();
  if (held) {
    out.Append(">");
    kTextConverter.ConvertText(*held, TextEscapeChars, EscapeTextChar, out);
    AppendEndTag(out, element->NodeName(), state.InTextContent);
    return nullptr;
  }
  AppendCloser(out, ">\n", state.InTextContent || IsTextClass(first));
  open.push_back({element, state.InTextContent});
  IncIndent();
  return first;
}

// The start tag of ELEMENT (of VIEW). Returns the first child when the element has children
// (which are then to be written, followed by CloseInnermost), or null when the element was
// written whole (as an empty-element tag, or with the one text it holds as a value).
template <bool WithAttributes>
[[gnu::always_inline]] inline const TDOMNode* OpenElementOf(const TDOMNode* element,
                                                            const norvex::detail::TNodeView& view,
                                                            std::vector<TOpenElement>& open) {
  TWriterState& state = WriterState();
  // Asked once: another thread may make the held text a node meanwhile.
  const auto held = view.HeldText();
  const TDOMNode* first = held ? nullptr : view.FirstChild();
  {
    // Through a cursor of its own, which keeps the output position in registers across the
    // many short pieces of a start tag: nothing else appends to the output meanwhile.
    TSinkCursor out(Output());
    AppendStartTag<WithAttributes>(out, state, element, view);
    if (!held && !first) {
      // Written whole as an empty-element tag.
      AppendCloser(out, "/>\n", state.InTextContent);
      return nullptr;
    }
    if constexpr (WithAttributes) {
      return FinishStartTag(out, element, held, first, open);
    }
    if (held) {
      // One text child held as a value: the element is written whole here, as the walk would
      // write it with that child. The text makes its content text content, so the end tag
      // follows without indentation; Indent and InTextContent are back as they were after it.
      out.Append(">");
      kTextConverter.ConvertText(*held, TextEscapeChars, EscapeTextChar, out);
      AppendEndTag(out, element->NodeName(), state.InTextContent);
      return nullptr;
    }
    // A first text child makes the content text content.
    const bool inText = state.InTextContent || IsTextClass(first);
    AppendCloser(out, ">\n", inText);
  }
  open.push_back({element, state.InTextContent});
  IncIndent();
  return first;
}

// The look ahead of the elements with many attributes written on this thread (see
// TLookAhead): their entries lie between them and the next nodes, a kilobyte or more, where the
// walk would wait for the next nodes' lines; closer nodes the processor's own look ahead serves.
constexpr std::int32_t kManyAttributes = 8;
thread_local constinit norvex::detail::TLookAhead tManyAttributesAhead;

// OpenElementOf for an element with attributes, out of line: the loop over many attributes
// then has the registers to itself, apart from the walk.
[[gnu::noinline]] const TDOMNode* OpenElementWithAttributes(const TDOMNode* element,
                                                            const norvex::detail::TNodeView& view,
                                                            std::vector<TOpenElement>& open) {
  if (view.AttributeCount() >= kManyAttributes) tManyAttributesAhead.At(element);
  return OpenElementOf<true>(element, view, open);
}

// OpenElementOf, in the walk itself for an element without attributes (most elements inside
// text).
inline const TDOMNode* OpenElement(const TDOMNode* element, std::vector<TOpenElement>& open) {
  const norvex::detail::TNodeView view(*element);
  return view.AttributeCount() == 0 ? OpenElementOf<false>(element, view, open)
                                    : OpenElementWithAttributes(element, view, open);
}

// The end tag of the innermost open element; restores the flag that element found on entry.
void CloseElement(const TOpenElement& top) {
  TWriterState& state = WriterState();
  DecIndent();
  TSinkCursor out(Output());
  if (!state.InTextContent) out.Append(state.Indent);
  state.InTextContent = top.SavedInTextContent;
  AppendEndTag(out, top.Element->NodeName(), state.InTextContent);
}

// Takes the innermost element off OPEN and writes its end tag.
void CloseInnermost(std::vector<TOpenElement>& open) {
  const TOpenElement top = open.back();
  open.pop_back();
  CloseElement(top);
}

}  // namespace

std::string_view EscapeAttrChar(char c) noexcept {
  return AttrEscapeChars.Contains(c) ? EscapeText(c) : ByteItself(c);
}

std::string_view EscapeTextChar(char c) noexcept {
  return TextEscapeChars.Contains(c) ? EscapeText(c) : ByteItself(c);
}

void TConvTextClass::ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape,
                                 TBufferedSink& result) const {
  TSinkCursor out(result);
  ConvertText(text, set, escape, out);
}

void TConvTextClass::ConvertText(std::string_view text, const TCharSet& set, TEscapeProc escape,
                                 TSinkCursor& result) const {
  AppendEscapedTo(text, set, escape, result);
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
  TSinkCursor out(Output());
  AppendEscapedTo(text, set, escape, out);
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
    } else if (node->NodeType() == TEXT_NODE) {
      WriteText(node);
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
  // without the intermediate string. The value is GetNodeValue's (the stored data for the
  // library's own class, without a call).
  norvex::detail::TNodeView(*text).Value([](std::string_view value) {
    kTextConverter.ConvertText(value, TextEscapeChars, EscapeTextChar, Output());
  });
}

void WriteCDATA(const TDOMNode* cdata) {
  TWriterState& state = WriterState();
  if (!state.InTextContent) Emit(state.Indent);
  Emit("<![CDATA[");
  norvex::detail::TNodeView(*cdata).Value([](std::string_view value) { Emit(value); });
  if (state.InTextContent) {
    Emit("]]>");
  } else {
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
  if (!state.InTextContent) Emit(state.Indent);
  Emit("<!--");
  norvex::detail::TNodeView(*comment).Value([](std::string_view value) { Emit(value); });
  if (state.InTextContent) {
    Emit("-->");
  } else {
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
