// SPDX-License-Identifier: MIT
// Where a node was read. The reader records, in each node it makes, an offset into the input
// that the document keeps (see detail::TSourceKind); most records point at the node's first
// byte. A text that an element or attribute held as its value until something asked for it
// is found from its holder, and an attribute made from a compact one from its value: those
// few steps over the input are taken here, when someone asks, instead of while reading.

#include <cstring>

#include <norvex/reader/reader.h>
#include "dom/node_access.h"
#include "dom/tag_syntax.h"

namespace norvex {
namespace {

using detail::IsNameByte;
using detail::IsTagSpace;
using detail::TSourceKind;

// The bytes of the input, from BEGIN to END, the end marker; the reader accepted them up to
// the point asked about, so every step below stays inside.
struct TInput {
  const char* begin;
  const char* end;

  const char* SkipWhitespace(const char* p) const noexcept {
    while (p < end && IsTagSpace(*p)) ++p;
    return p;
  }
  const char* SkipName(const char* p) const noexcept {
    while (p < end && IsNameByte(*p)) ++p;
    return p;
  }
  // After the byte C from P on, or END.
  const char* After(const char* p, char c) const noexcept {
    const auto* q = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
    return q ? q + 1 : end;
  }
  // After the first "?>" from P on, or END.
  const char* AfterPI(const char* p) const noexcept {
    for (p = After(p, '?'); p < end; p = After(p, '?')) {
      if (*p == '>') return p + 1;
    }
    return end;
  }

  // The first byte of the value of the attribute whose name begins at P: after the name, "="
  // with the whitespace around it, and the quote.
  const char* ValueOf(const char* p) const noexcept {
    p = SkipWhitespace(SkipName(p));
    if (p < end && *p == '=') ++p;
    p = SkipWhitespace(p);
    return p < end ? p + 1 : end;
  }

  // The first byte of the name of the attribute whose value begins at P: back over the
  // quote, whitespace, "=", whitespace and the name.
  const char* NameOf(const char* p) const noexcept {
    return detail::BackToName(begin, p - 1);  // before the quote
  }

  // The first byte of the one text of the element whose start tag begins at P. The content
  // before it holds nothing the reader keeps: whitespace, processing instructions, character
  // references, and whitespace between them (a text begins with whitespace only when
  // something of that kind came before it).
  const char* ContentTextOf(const char* p) const noexcept {
    p = SkipName(p + 1);
    for (;;) {  // the attributes, up to the ">" of the start tag
      p = SkipWhitespace(p);
      if (p >= end || *p == '>' || *p == '/') break;
      p = ValueOf(p);
      if (p >= end) return end;
      p = After(p, p[-1]);
    }
    if (p < end) ++p;
    p = SkipWhitespace(p);
    for (;;) {
      if (p + 1 < end && p[0] == '<' && p[1] == '?') {
        p = AfterPI(p + 2);
      } else if (p + 1 < end && p[0] == '&' && p[1] == '#') {
        p = After(p, ';');
      } else {
        return p;
      }
      const char* q = SkipWhitespace(p);
      if (q < end && (*q == '<' || *q == '&')) p = q;  // whitespace alone makes no text
    }
  }
};

}  // namespace

std::optional<TSourcePosition> SourcePosition(const TDOMNode& node) {
  const detail::TNodeStore* store = detail::NodeAccess::StoreOf(node);
  // The records of an input too long for them are not to be trusted.
  if (!store || !store->InputBegin() ||
      static_cast<std::uint64_t>(store->InputEnd() - store->InputBegin()) >=
          detail::NodeAccess::kSourceLimit) {
    return std::nullopt;
  }
  const detail::TSource source = detail::NodeAccess::Source(&node);
  const TInput input{store->InputBegin(), store->InputEnd()};
  const char* at = input.begin + source.offset;
  switch (source.kind) {
    case TSourceKind::At:
    case TSourceKind::AtReplaced:
      break;
    case TSourceKind::ValueAt:
    case TSourceKind::ValueAtReplaced:
      at = input.NameOf(at);
      break;
    case TSourceKind::Held:
      at = *at == '<' ? input.ContentTextOf(at) : input.ValueOf(at);
      break;
    default:
      return std::nullopt;
  }
  const auto offset = static_cast<std::uint64_t>(at - input.begin);
  // The line feeds before the offset give the line; the last of them, where the line begins.
  std::uint64_t lineStart = 0;
  const std::uint64_t before = store->FeedsBefore(offset, lineStart);
  return TSourcePosition{before + 1, offset - lineStart + 1};
}

}  // namespace norvex
