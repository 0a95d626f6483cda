// SPDX-License-Identifier: MIT
#pragma once
// Byte scanning: the searches and comparisons that run over long stretches of bytes (the
// reader's text, values and names, the inline strings of the document, the writer's escapes).
// Each function has a portable form in scan::portable and, where the processor has SSE2, a form
// that works sixteen bytes at a time in scan::sse2, with the same results; the names in scan
// itself are the fastest form the build allows. Internal to the libraries: no public header
// includes this one, so no user of the headers sees the processor's intrinsics.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvex::scan {

#if defined(__SSE2__)
inline constexpr bool kSse2 = true;
#else
inline constexpr bool kSse2 = false;
#endif

// A set of byte values, fixed at compile time, for FindInSet. Up to four members are searched
// a word at a time; larger sets a byte at a time.
class TByteSet {
 public:
  static constexpr unsigned kWordMembers = 4;

  constexpr explicit TByteSet(std::string_view chars) {
    for (char c : chars) {
      const auto b = static_cast<unsigned char>(c);
      if (bits_[b]) continue;
      bits_[b] = true;
      if (count_ < kWordMembers) members_[count_] = b;
      ++count_;
    }
  }
  constexpr bool Contains(char c) const noexcept { return bits_[static_cast<unsigned char>(c)]; }
  // The number of distinct members, and the first kWordMembers of them.
  constexpr unsigned Count() const noexcept { return count_; }
  constexpr unsigned char Member(unsigned i) const noexcept { return members_[i]; }

  // The position of the first byte of TEXT at or after FROM that is in the set, or
  // TEXT.size() (FindInSet).
  std::size_t Find(std::string_view text, std::size_t from) const noexcept;

 private:
  bool bits_[256] = {};
  unsigned char members_[kWordMembers] = {};
  unsigned count_ = 0;
};

// The address of the last sixteen bytes of the text from TEXT to END, as a number (so that no
// pointer before TEXT is made); 0 when the text is shorter than sixteen bytes.
inline std::uintptr_t LastBlock(const char* text, const char* end) noexcept {
  return end - text >= 16 ? reinterpret_cast<std::uintptr_t>(end) - 16 : 0;
}

namespace portable {

// The first byte from P on that is A or B, or END.
inline const char* FindEither(const char* p, const char* end, char a, char b) noexcept {
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

// FindEither over a text whose END is a NUL marker with no NUL byte before it; A and B are not
// NUL. The marker ends the search, so the loop needs no bound.
inline const char* FindEitherMarked(const char* p, const char* /*end*/, char a, char b) noexcept {
  while (*p != a && *p != b && *p != '\0') ++p;
  return p;
}

// FindEitherMarked for a caller that searches the same text many times: LAST is
// LastBlock(TEXT, END) of the text, so that the test of the bytes left is one comparison.
inline const char* FindEitherMarked(const char* p, const char* end, std::uintptr_t /*last*/, char a,
                                    char b) noexcept {
  return FindEitherMarked(p, end, a, b);
}

// True when the N bytes at A equal the N bytes at B. N is at most 16 and sixteen bytes can be
// read from each.
inline bool EqualShort(const char* a, const char* b, std::size_t n) noexcept {
  return std::memcmp(a, b, n) == 0;
}

// Copies SIZE bytes from FROM to TO (which do not overlap) and returns the position of the
// first NUL byte among them, or SIZE.
inline std::size_t CopyFindingNul(char* to, const char* from, std::size_t size) noexcept {
  if (size == 0) return 0;
  std::memcpy(to, from, size);
  const void* nul = std::memchr(from, '\0', size);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - from) : size;
}

inline std::size_t FindInSet(std::string_view text, std::size_t from,
                             const TByteSet& set) noexcept {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  const unsigned count = set.Count();
  if (count <= TByteSet::kWordMembers) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      std::uint64_t found = 0;
      for (unsigned m = 0; m < count; ++m) {
        // A byte equal to the member becomes zero; the lowest zero byte is flagged exactly.
        const std::uint64_t x = word ^ (kOnes * set.Member(m));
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
  while (i < size && !set.Contains(data[i])) ++i;
  return i;
}

// Sixteen bytes held as two words, in memory order.
struct TBlock16 {
  std::uint64_t low;
  std::uint64_t high;
};

// The sixteen bytes at P.
inline TBlock16 Load16(const void* p) noexcept {
  TBlock16 block;
  std::memcpy(&block.low, p, 8);
  std::memcpy(&block.high, static_cast<const char*>(p) + 8, 8);
  return block;
}
inline void Store16(void* p, TBlock16 block) noexcept {
  std::memcpy(p, &block.low, 8);
  std::memcpy(static_cast<char*>(p) + 8, &block.high, 8);
}
inline bool Equal16(TBlock16 a, TBlock16 b) noexcept { return a.low == b.low && a.high == b.high; }
// The first and the last eight bytes as numbers.
inline std::uint64_t Low64(TBlock16 block) noexcept { return block.low; }
inline std::uint64_t High64(TBlock16 block) noexcept { return block.high; }

// The N bytes at P (N at most 15, sixteen bytes readable from P), then zero bytes, and LAST
// (below 256) as the sixteenth byte.
inline TBlock16 LoadPrefix16(const char* p, std::size_t n, unsigned last) noexcept {
  unsigned char bytes[16] = {};
  if (n) std::memcpy(bytes, p, n);
  bytes[15] = static_cast<unsigned char>(last);
  return Load16(bytes);
}
// LoadPrefix16 with 0x80 + N as the sixteenth byte: a short string with its length.
inline TBlock16 LoadSized16(const char* p, std::size_t n) noexcept {
  return LoadPrefix16(p, n, 0x80 | static_cast<unsigned>(n));
}

// A mask of the bytes of BLOCK that are in SET: bit I for byte I.
inline unsigned SetMask16(TBlock16 block, const TByteSet& set) noexcept {
  unsigned char bytes[16];
  Store16(bytes, block);
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    mask |= static_cast<unsigned>(set.Contains(static_cast<char>(bytes[i]))) << i;
  }
  return mask;
}

// The same mask for the N bytes at P (N below 16); only those N bytes are read.
inline unsigned SetMaskShort(const char* p, std::size_t n, const TByteSet& set) noexcept {
  unsigned mask = 0;
  for (std::size_t i = 0; i < n; ++i) mask |= static_cast<unsigned>(set.Contains(p[i])) << i;
  return mask;
}

// True when one of the N bytes at P (N below 16) is in SET; only those N bytes are read.
inline bool AnyInSetShort(const char* p, std::size_t n, const TByteSet& set) noexcept {
  return SetMaskShort(p, n, set) != 0;
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

inline unsigned MatchMask(__m128i bytes, __m128i a, __m128i b) noexcept {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b))));
}

inline __m128i LoadBytes(const void* p) noexcept {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The first byte from P on that is A or B, searched sixteen bytes at a time while sixteen
// remain before END; nullptr when none is, with P moved to the rest (fewer than sixteen bytes)
// for the portable form to finish.
inline const char* FindEitherBlocks(const char*& p, const char* end, char a, char b) noexcept {
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  // Compared as addresses, so that the bound is worked out once for searches that end at END.
  const auto stop = reinterpret_cast<std::uintptr_t>(end);
  for (; reinterpret_cast<std::uintptr_t>(p) + 16 <= stop; p += 16) {
    if (const unsigned mask = MatchMask(LoadBytes(p), va, vb)) return p + std::countr_zero(mask);
  }
  return nullptr;
}

inline const char* FindEither(const char* p, const char* end, char a, char b) noexcept {
  if (const char* found = FindEitherBlocks(p, end, a, b)) return found;
  return portable::FindEither(p, end, a, b);
}

inline const char* FindEitherMarked(const char* p, const char* end, char a, char b) noexcept {
  if (end - p >= 16) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    // The last block that lies before END begins here: one comparison a step.
    const char* const last = end - 16;
    do {
      if (const unsigned mask = MatchMask(LoadBytes(p), va, vb)) return p + std::countr_zero(mask);
      p += 16;
    } while (p <= last);
  }
  return portable::FindEitherMarked(p, end, a, b);
}

// The last block, as for FindEitherMarked with LAST: sixteen bytes at a time while P is at
// most LAST.
inline const char* FindEitherMarked(const char* p, const char* end, std::uintptr_t last, char a,
                                    char b) noexcept {
  if (reinterpret_cast<std::uintptr_t>(p) <= last) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    do {
      if (const unsigned mask = MatchMask(LoadBytes(p), va, vb)) return p + std::countr_zero(mask);
      p += 16;
    } while (reinterpret_cast<std::uintptr_t>(p) <= last);
  }
  return portable::FindEitherMarked(p, end, a, b);
}

inline bool EqualShort(const char* a, const char* b, std::size_t n) noexcept {
  const unsigned equal =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(LoadBytes(a), LoadBytes(b))));
  const unsigned wanted = (1u << n) - 1;
  return (equal & wanted) == wanted;
}

// One pass over the bytes instead of a copy and a search.
inline std::size_t CopyFindingNul(char* to, const char* from, std::size_t size) noexcept {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  // A hundred and twenty-eight bytes a step while they hold no NUL (one test of their smallest
  // byte); the bytes with a NUL are copied again by the loops below, which find where it is.
  for (; i + 128 <= size; i += 128) {
    __m128i bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = LoadBytes(from + i + 16 * k);
    const __m128i least = _mm_min_epu8(
        _mm_min_epu8(_mm_min_epu8(bytes[0], bytes[1]), _mm_min_epu8(bytes[2], bytes[3])),
        _mm_min_epu8(_mm_min_epu8(bytes[4], bytes[5]), _mm_min_epu8(bytes[6], bytes[7])));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero))) break;
    for (int k = 0; k < 8; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16 * k), bytes[k]);
  }
  // Sixty-four bytes a step in the same way.
  for (; i + 64 <= size; i += 64) {
    const __m128i a = LoadBytes(from + i);
    const __m128i b = LoadBytes(from + i + 16);
    const __m128i c = LoadBytes(from + i + 32);
    const __m128i d = LoadBytes(from + i + 48);
    const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero))) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
  }
  for (; i + 16 <= size; i += 16) {
    const __m128i v = LoadBytes(from + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) {
      const std::size_t nul =
          i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
      std::memcpy(to + i + 16, from + i + 16, size - i - 16);
      return nul;
    }
  }
  const std::size_t rest = portable::CopyFindingNul(to + i, from + i, size - i);
  return i + rest;
}

inline std::size_t FindInSet(std::string_view text, std::size_t from,
                             const TByteSet& set) noexcept {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  // Sixteen bytes at a time for the sets of two and three bytes the writer uses.
  const unsigned count = set.Count();
  if (count == 2 || count == 3) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(set.Member(0)));
    const __m128i b = _mm_set1_epi8(static_cast<char>(set.Member(1)));
    const __m128i c = _mm_set1_epi8(static_cast<char>(set.Member(count - 1)));
    const auto match = [&](__m128i v) {
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                       _mm_cmpeq_epi8(v, c));
      return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    const auto hits = [&](std::size_t at) { return match(LoadBytes(data + at)); };
    for (; i + 16 <= size; i += 16) {
      if (const unsigned mask = hits(i))
        return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    // The rest of a text of sixteen bytes or more: its last sixteen bytes, without the ones
    // already searched.
    if (i < size && size >= 16) {
      const unsigned mask = hits(size - 16) >> (i - (size - 16));
      return mask ? i + static_cast<std::size_t>(std::countr_zero(mask)) : size;
    }
    // A short rest (most attribute values) in one test, from two loads within the text that
    // may overlap: the first and the last eight bytes (or four) of the rest side by side. The
    // first half is searched first; a hit only in the second half lies beyond the first.
    const std::size_t rest = size - i;
    if (rest >= 4) {
      const std::size_t width = rest >= 8 ? 8 : 4;
      const std::size_t last = size - width;
      __m128i front;
      __m128i back;
      if (width == 8) {
        front = _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(data + i)));
        back = _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(data + last)));
      } else {
        std::int32_t first4;
        std::int32_t last4;
        std::memcpy(&first4, data + i, 4);
        std::memcpy(&last4, data + last, 4);
        front = _mm_cvtsi32_si128(first4);
        back = _mm_cvtsi32_si128(last4);
      }
      const unsigned mask = match(_mm_unpacklo_epi64(front, back));
      const unsigned frontMask = mask & ((1u << width) - 1);
      if (frontMask) return i + static_cast<std::size_t>(std::countr_zero(frontMask));
      const unsigned backMask = (mask >> 8) & ((1u << width) - 1);
      return backMask ? last + static_cast<std::size_t>(std::countr_zero(backMask)) : size;
    }
  }
  return portable::FindInSet(text, i, set);
}

struct TBlock16 {
  __m128i bytes;
};

inline TBlock16 Load16(const void* p) noexcept { return {LoadBytes(p)}; }
inline void Store16(void* p, TBlock16 block) noexcept {
  _mm_storeu_si128(static_cast<__m128i*>(p), block.bytes);
}
inline bool Equal16(TBlock16 a, TBlock16 b) noexcept {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a.bytes, b.bytes)) == 0xFFFF;
}
inline std::uint64_t Low64(TBlock16 block) noexcept {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(block.bytes));
}
inline std::uint64_t High64(TBlock16 block) noexcept {
  return static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm_unpackhi_epi64(block.bytes, block.bytes)));
}

// Sixteen bytes of ones, then sixteen zeros: the sixteen from 16 - N on keep the first N bytes.
alignas(32) inline constexpr unsigned char kPrefixKeep[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One load and two masks: the mask of the kept bytes is loaded, not computed from N.
inline TBlock16 LoadPrefix16(const char* p, std::size_t n, unsigned last) noexcept {
  const __m128i keep = LoadBytes(kPrefixKeep + 16 - n);
  const __m128i tag = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(last)), 15);
  return {_mm_or_si128(_mm_and_si128(LoadBytes(p), keep), tag)};
}

// For each N below 16, the mask that keeps the first N bytes and the sixteen bytes of
// 0x80 + N as the sixteenth byte alone, side by side: LoadSized16 reads both from one row.
struct alignas(32) TSizedRow {
  unsigned char keep[16];
  unsigned char last[16];
};
constexpr std::array<TSizedRow, 16> MakeSizedRows() noexcept {
  std::array<TSizedRow, 16> rows{};
  for (unsigned n = 0; n < 16; ++n) {
    for (unsigned i = 0; i < n; ++i) rows[n].keep[i] = 0xFF;
    rows[n].last[15] = static_cast<unsigned char>(0x80 | n);
  }
  return rows;
}
inline constexpr std::array<TSizedRow, 16> kSizedRows = MakeSizedRows();

// One load of the text and two of a row, without computing the last byte from N.
inline TBlock16 LoadSized16(const char* p, std::size_t n) noexcept {
  const TSizedRow& row = kSizedRows[n];
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(row.keep));
  const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(row.last));
  return {_mm_or_si128(_mm_and_si128(LoadBytes(p), keep), last)};
}

// The bytes of V that are A, B or C, as a mask.
[[gnu::always_inline]] inline unsigned MatchMask3(__m128i v, __m128i a, __m128i b,
                                                  __m128i c) noexcept {
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// The bytes of V that are in SET (of two or three members), as a mask.
[[gnu::always_inline]] inline unsigned SetMatch(__m128i v, const TByteSet& set) noexcept {
  return MatchMask3(v, _mm_set1_epi8(static_cast<char>(set.Member(0))),
                    _mm_set1_epi8(static_cast<char>(set.Member(1))),
                    _mm_set1_epi8(static_cast<char>(set.Member(set.Count() - 1))));
}

// One comparison per member for the sets of two and three bytes the writer uses.
[[gnu::always_inline]] inline unsigned SetMask16(TBlock16 block, const TByteSet& set) noexcept {
  const unsigned count = set.Count();
  if (count == 2 || count == 3) return SetMatch(block.bytes, set);
  alignas(16) unsigned char bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), block.bytes);
  return portable::SetMask16(portable::Load16(bytes), set);
}

// Two loads within the N bytes that may overlap, the first and the last eight (or four) side
// by side, in one test; fewer than four bytes one by one.
[[gnu::always_inline]] inline unsigned SetMaskShort(const char* p, std::size_t n,
                                                    const TByteSet& set) noexcept {
  const unsigned count = set.Count();
  if ((count == 2 || count == 3) && n >= 4) {
    if (n >= 8) {
      const __m128i front =
          _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)));
      const __m128i back =
          _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p + n - 8)));
      const unsigned mask = SetMatch(_mm_unpacklo_epi64(front, back), set);
      return (mask & 0xFFu) | ((mask >> 8) << (n - 8));
    }
    std::int32_t first4;
    std::int32_t last4;
    std::memcpy(&first4, p, 4);
    std::memcpy(&last4, p + n - 4, 4);
    // The zero bytes beside each half are masked off: a set may hold NUL.
    const unsigned mask =
        SetMatch(_mm_unpacklo_epi64(_mm_cvtsi32_si128(first4), _mm_cvtsi32_si128(last4)), set);
    return (mask & 0xFu) | (((mask >> 8) & 0xFu) << (n - 4));
  }
  return portable::SetMaskShort(p, n, set);
}

// SetMaskShort(P, N, SET) != 0 with fewer steps: the two loads of four or eight bytes fill a
// register with bytes of the text only, and the position of a member is not needed. Below four
// bytes, the first, the middle and the last byte cover them.
[[gnu::always_inline]] inline bool AnyInSetShort(const char* p, std::size_t n,
                                                 const TByteSet& set) noexcept {
  const unsigned count = set.Count();
  if (count != 2 && count != 3) return portable::AnyInSetShort(p, n, set);
  if (n >= 8) {
    const __m128i front = _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)));
    const __m128i back =
        _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p + n - 8)));
    return SetMatch(_mm_unpacklo_epi64(front, back), set) != 0;
  }
  if (n >= 4) {
    std::uint32_t first4;
    std::uint32_t last4;
    std::memcpy(&first4, p, 4);
    std::memcpy(&last4, p + n - 4, 4);
    const auto both = static_cast<long long>(first4 | static_cast<std::uint64_t>(last4) << 32);
    return (SetMatch(_mm_cvtsi64_si128(both), set) & 0xFFu) != 0;
  }
  return n > 0 && (set.Contains(p[0]) || set.Contains(p[n / 2]) || set.Contains(p[n - 1]));
}

}  // namespace sse2

using sse2::AnyInSetShort;
using sse2::CopyFindingNul;
using sse2::Equal16;
using sse2::EqualShort;
using sse2::FindEither;
using sse2::FindEitherMarked;
using sse2::FindInSet;
using sse2::High64;
using sse2::Load16;
using sse2::LoadPrefix16;
using sse2::LoadSized16;
using sse2::Low64;
using sse2::SetMask16;
using sse2::SetMaskShort;
using sse2::Store16;
using sse2::TBlock16;
#else
using portable::AnyInSetShort;
using portable::CopyFindingNul;
using portable::Equal16;
using portable::EqualShort;
using portable::FindEither;
using portable::FindEitherMarked;
using portable::FindInSet;
using portable::High64;
using portable::Load16;
using portable::LoadPrefix16;
using portable::LoadSized16;
using portable::Low64;
using portable::SetMask16;
using portable::SetMaskShort;
using portable::Store16;
using portable::TBlock16;
#endif

inline std::size_t TByteSet::Find(std::string_view text, std::size_t from) const noexcept {
  return FindInSet(text, from, *this);
}

}  // namespace norvex::scan
