// SPDX-License-Identifier: MIT
#pragma once
// The writer's routines and state, for the writer itself, its tests, benchmarks and fuzzing.
// Library users call WriteXMLToFile or WriteXML (writer/writer.h).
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <norvex/dom/document.h>
#include <norvex/dom/node.h>
#include <norvex/platform/buffered_sink.h>

namespace norvex::writer {

// A set of byte values, fixed at compile time.
class TCharSet {
 public:
  constexpr explicit TCharSet(std::string_view chars) {
    for (char c : chars) {
      const auto b = static_cast<unsigned char>(c);
      if (bits_[b]) continue;
      bits_[b] = true;
      if (count_ < kWordMembers) members_[count_] = b;
      ++count_;
    }
  }
  constexpr bool Contains(char c) const noexcept { return bits_[static_cast<unsigned char>(c)]; }

  // The position of the first byte of TEXT at or after FROM that is in the set, or
  // TEXT.size(). Small sets are searched eight bytes at a time.
  std::size_t Find(std::string_view text, std::size_t from) const noexcept {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time for the sets of two and three bytes the writer uses.
    if (count_ == 2 || count_ == 3) {
      const __m128i a = _mm_set1_epi8(static_cast<char>(members_[0]));
      const __m128i b = _mm_set1_epi8(static_cast<char>(members_[1]));
      const __m128i c = _mm_set1_epi8(static_cast<char>(members_[count_ - 1]));
      const auto hits = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                         _mm_cmpeq_epi8(v, c));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
      };
      for (; i + 16 <= size; i += 16) {
        if (const unsigned mask = hits(i)) {
          return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
      }
      // The rest of a text of sixteen bytes or more: its last sixteen bytes, without the ones
      // already searched.
      if (i < size && size >= 16) {
        const unsigned mask = hits(size - 16) >> (i - (size - 16));
        return mask ? i + static_cast<std::size_t>(std::countr_zero(mask)) : size;
      }
    }
#endif
    if (count_ <= kWordMembers) {
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      constexpr std::uint64_t kHighs = 0x8080808080808080u;
      for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        std::uint64_t found = 0;
        for (unsigned m = 0; m < count_; ++m) {
          // A byte equal to the member becomes zero; the lowest zero byte is flagged exactly.
          const std::uint64_t x = word ^ (kOnes * members_[m]);
          found |= (x - kOnes) & ~x & kHighs;
        }
        if (found) {
          if constexpr (std::endian::native == std::endian::little) {
            return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
          } else {
            break;  // the byte loop below finds it
          }
        }
      }
    }
    while (i < size && !Contains(data[i])) ++i;
    return i;
  }

 private:
  static constexpr unsigned kWordMembers = 4;
  bool bits_[256] = {};
  unsigned char members_[kWordMembers] = {};
  unsigned count_ = 0;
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
                           TBufferedSink& result) const;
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

 private:
  TBufferedOutput output_;
  TWriterState state_;
  TOutputBinding* previous_;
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
