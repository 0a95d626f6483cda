// SPDX-License-Identifier: MIT
// The byte scanner: each search and comparison, in its portable form and (where the build has
// SSE2) its sixteen-bytes-at-a-time form, against a plain byte loop, with the byte that stops
// the search at every offset of texts up to a few blocks long, bytes with the high bit set and
// bytes one bit away from the ones searched for.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scan.h"

namespace norvex {
namespace {

// One form of the scanner, behind plain function types.
struct TScanner {
  const char* name;
  const char* (*findEither)(const char*, const char*, char, char);
  const char* (*findEitherMarked)(const char*, const char*, char, char);
  // FindEitherMarked with the last block of the text that begins at the first argument, from
  // the second argument on.
  const char* (*findEitherMarkedLast)(const char*, const char*, const char*, char, char);
  bool (*equalShort)(const char*, const char*, std::size_t);
  std::size_t (*copyFindingNul)(char*, const char*, std::size_t);
  std::size_t (*findInSet)(std::string_view, std::size_t, const scan::TByteSet&);
  // The sixteen bytes of LoadPrefix16, as stored by Store16.
  std::string (*prefix16)(const char*, std::size_t, unsigned);
  // The sixteen bytes of LoadSized16.
  std::string (*sized16)(const char*, std::size_t);
  bool (*equal16)(const char*, const char*);
  std::uint64_t (*low64)(const char*);
  std::uint64_t (*high64)(const char*);
  unsigned (*setMask16)(const char*, const scan::TByteSet&);
  unsigned (*setMaskShort)(const char*, std::size_t, const scan::TByteSet&);
  bool (*anyInSetShort)(const char*, std::size_t, const scan::TByteSet&);
};

// The functions of scan::FORM, the portable or the SSE2 form.
// clang-format off
#define NORVEX_SCANNER(form)                                                                \
  TScanner{                                                                                 \
      #form, &scan::form::FindEither, &scan::form::FindEitherMarked,                        \
      [](const char* text, const char* p, const char* end, char a, char b) {                \
        return scan::form::FindEitherMarked(p, end, scan::LastBlock(text, end), a, b);      \
      },                                                                                    \
      &scan::form::EqualShort, &scan::form::CopyFindingNul, &scan::form::FindInSet,         \
      [](const char* p, std::size_t n, unsigned last) {                                     \
        std::string bytes(16, '?');                                                         \
        scan::form::Store16(bytes.data(), scan::form::LoadPrefix16(p, n, last));            \
        return bytes;                                                                       \
      },                                                                                    \
      [](const char* p, std::size_t n) {                                                    \
        std::string bytes(16, '?');                                                         \
        scan::form::Store16(bytes.data(), scan::form::LoadSized16(p, n));                   \
        return bytes;                                                                       \
      },                                                                                    \
      [](const char* a, const char* b) {                                                    \
        return scan::form::Equal16(scan::form::Load16(a), scan::form::Load16(b));           \
      },                                                                                    \
      [](const char* p) { return scan::form::Low64(scan::form::Load16(p)); },               \
      [](const char* p) { return scan::form::High64(scan::form::Load16(p)); },              \
      [](const char* p, const scan::TByteSet& set) {                                        \
        return scan::form::SetMask16(scan::form::Load16(p), set);                           \
      },                                                                                    \
      &scan::form::SetMaskShort, &scan::form::AnyInSetShort}
// clang-format on

std::vector<TScanner> Scanners() {
  std::vector<TScanner> scanners = {NORVEX_SCANNER(portable)};
#if defined(__SSE2__)
  scanners.push_back(NORVEX_SCANNER(sse2));
#endif
  return scanners;
}

// Filler bytes: the high bit, bytes one bit away from "<", "&", "\"" and ">", and plain letters.
constexpr std::string_view kFiller =
    "\x80\xff\xbc\xa6\x3d\x27\x22\x3e\x26\x3c"
    "\x3d\x24\x2e\x7f\x01x";

// Byte I of a text made of filler bytes none of which is in STOPS.
char Filler(std::size_t i, std::string_view stops) {
  for (std::size_t k = 0;; ++k) {
    const char c = kFiller[(i * 7 + k) % kFiller.size()];
    if (stops.find(c) == std::string_view::npos) return c;
  }
}

// Every text length up to three blocks, and one longer.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 48; ++n) lengths.push_back(n);
  lengths.push_back(100);
  lengths.push_back(160);  // two blocks of sixty-four and a rest
  return lengths;
}

// The bytes of SET, in ascending order.
std::string MembersOf(const scan::TByteSet& set) {
  std::string members;
  for (int c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<char>(c))) members += static_cast<char>(c);
  }
  return members;
}

// The path the build takes is the one it was configured for: the portable preset must really
// compile the portable forms, and an x86-64 build without it the SSE2 ones.
TEST(Scan, TheBuildPicksTheExpectedForm) {
#if defined(NORVEX_EXPECT_PORTABLE_SCAN)
  EXPECT_FALSE(scan::kSse2);
  EXPECT_EQ(&scan::FindInSet, &scan::portable::FindInSet);
#elif defined(__x86_64__)
  EXPECT_TRUE(scan::kSse2);
#endif
#if defined(__SSE2__)
  EXPECT_EQ(&scan::FindInSet, &scan::sse2::FindInSet);
  EXPECT_EQ(&scan::FindEither, &scan::sse2::FindEither);
#else
  EXPECT_EQ(&scan::FindEither, &scan::portable::FindEither);
#endif
}

TEST(Scan, FindEitherStopsAtTheFirstOfTwoBytesOrTheEnd) {
  for (const TScanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (const auto& [a, b] : {std::pair{'<', '&'}, std::pair{'"', '&'}, std::pair{'\x80', 'x'}}) {
      const std::string stops = {a, b, '\0'};
      for (std::size_t length : Lengths()) {
        // Past the end: the two bytes again and the marker, which no search may reach.
        std::string text(length + 20, '\0');
        for (std::size_t i = 0; i < length; ++i) text[i] = Filler(i, stops);
        for (std::size_t i = length + 1; i < text.size(); ++i) text[i] = i % 2 ? a : b;
        // Without a match; then with one at every offset, the earlier of two winning.
        for (std::size_t at = 0; at <= length; ++at) {
          std::string probe = text;
          if (at < length) probe[at] = at % 2 ? a : b;
          if (at + 3 < length) probe[at + 3] = at % 2 ? b : a;
          const char* const p = probe.data();
          for (std::size_t from = 0; from <= std::min<std::size_t>(length, 3); ++from) {
            std::size_t expected = from;
            while (expected < length && probe[expected] != a && probe[expected] != b) ++expected;
            ASSERT_EQ(scanner.findEither(p + from, p + length, a, b) - p, expected)
                << length << " " << at << " " << from;
            ASSERT_EQ(scanner.findEitherMarked(p + from, p + length, a, b) - p, expected)
                << length << " " << at << " " << from;
            ASSERT_EQ(scanner.findEitherMarkedLast(p, p + from, p + length, a, b) - p, expected)
                << length << " " << at << " " << from;
          }
        }
      }
    }
  }
}

TEST(Scan, EqualShortComparesTheFirstBytesOnly) {
  for (const TScanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (std::size_t n = 0; n <= 16; ++n) {
      std::string a(16, '\0');
      for (std::size_t i = 0; i < 16; ++i) a[i] = Filler(i, "");
      ASSERT_TRUE(scanner.equalShort(a.data(), std::string(a).data(), n)) << n;
      for (std::size_t differ = 0; differ < 16; ++differ) {
        for (char flip : {'\x01', '\x80'}) {
          std::string b = a;
          b[differ] = static_cast<char>(b[differ] ^ flip);
          ASSERT_EQ(scanner.equalShort(a.data(), b.data(), n), differ >= n) << n << " " << differ;
        }
      }
    }
  }
}

TEST(Scan, CopyFindingNulCopiesEveryByteAndFindsTheFirstNul) {
  for (const TScanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (std::size_t length : Lengths()) {
      std::string from(length, '\0');
      for (std::size_t i = 0; i < length; ++i) from[i] = Filler(i, std::string_view("\0", 1));
      for (std::size_t nul = 0; nul <= length; ++nul) {
        std::string source = from;
        if (nul < length) source[nul] = '\0';
        if (nul + 17 < length) source[nul + 17] = '\0';  // a later one does not count
        std::string to(length + 1, '#');
        ASSERT_EQ(scanner.copyFindingNul(to.data(), source.data(), length), nul)
            << length << " " << nul;
        ASSERT_EQ(to.substr(0, length), source) << length << " " << nul;
        ASSERT_EQ(to[length], '#');
      }
    }
  }
}

TEST(Scan, FindInSetAgreesWithAByteLoop) {
  static constexpr scan::TByteSet kSets[] = {scan::TByteSet("\"&"), scan::TByteSet("&<>"),
                                             scan::TByteSet("\x80"), scan::TByteSet("&<>\""),
                                             scan::TByteSet("abcdefgh"),
                                             // a NUL member: short texts are searched in
                                             // registers whose unused bytes are zero
                                             scan::TByteSet(std::string_view("&\0", 2))};
  for (const TScanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (const scan::TByteSet& set : kSets) {
      const std::string members = MembersOf(set);
      for (std::size_t length : Lengths()) {
        std::string text(length, '\0');
        for (std::size_t i = 0; i < length; ++i) text[i] = Filler(i, members);
        for (std::size_t at = 0; at <= length; ++at) {
          std::string probe = text;
          if (at < length) probe[at] = members[at % members.size()];
          if (at + 9 < length) probe[at + 9] = members[(at + 1) % members.size()];
          for (std::size_t from = 0; from <= std::min<std::size_t>(length, 17); ++from) {
            std::size_t expected = from;
            while (expected < length && !set.Contains(probe[expected])) ++expected;
            ASSERT_EQ(scanner.findInSet(probe, from, set), expected)
                << members.size() << " " << length << " " << at << " " << from;
          }
        }
      }
    }
  }
}

// The masks of the bytes in a set, for a block of sixteen and for a shorter text, and whether
// a shorter text holds one, against a byte loop: members at every offset (one, two or many of
// them), the sets of two and three members that have the fast forms and others. A short text is a
// heap block of its own size, so that a read beyond it is caught under the address sanitizer.
TEST(Scan, SetMasksAgreeWithAByteLoop) {
  static constexpr scan::TByteSet kSets[] = {scan::TByteSet("\"&"), scan::TByteSet("&<>"),
                                             scan::TByteSet("\x80"), scan::TByteSet("&<>\""),
                                             scan::TByteSet(std::string_view("&\0", 2))};
  std::uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const TScanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (const scan::TByteSet& set : kSets) {
      const std::string members = MembersOf(set);
      for (int round = 0; round < 400; ++round) {
        const std::size_t n = round % 17;
        std::unique_ptr<char[]> text(new char[n == 0 ? 1 : n]);
        // Every offset alone in the first rounds, then mixtures.
        for (std::size_t i = 0; i < n; ++i) {
          const bool member =
              round < 34 ? i == static_cast<std::size_t>(round / 2) % n : next() % 3 == 0;
          text[i] = member ? members[next() % members.size()] : Filler(i + round, members);
        }
        unsigned expected = 0;
        for (std::size_t i = 0; i < n; ++i) {
          if (set.Contains(text[i])) expected |= 1u << i;
        }
        if (n == 16) {
          ASSERT_EQ(scanner.setMask16(text.get(), set), expected) << members.size() << " " << round;
        } else {
          ASSERT_EQ(scanner.setMaskShort(text.get(), n, set), expected)
              << members.size() << " " << round;
          ASSERT_EQ(scanner.anyInSetShort(text.get(), n, set), expected != 0)
              << members.size() << " " << round;
        }
      }
    }
  }
}

TEST(Scan, SixteenByteBlocks) {
  std::string bytes(32, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Filler(i, "");
  for (const TScanner& scanner : Scanners()) {
    SCOPED_TRACE(scanner.name);
    for (std::size_t n = 0; n <= 15; ++n) {
      const auto last = static_cast<unsigned>(0x80 | n);
      std::string expected = bytes.substr(0, n) + std::string(15 - n, '\0');
      expected += static_cast<char>(last);
      ASSERT_EQ(scanner.prefix16(bytes.data(), n, last), expected) << n;
      ASSERT_EQ(scanner.sized16(bytes.data(), n), expected) << n;
    }
    ASSERT_TRUE(scanner.equal16(bytes.data(), std::string(bytes).data()));
    for (std::size_t differ = 0; differ < 16; ++differ) {
      std::string other = bytes;
      other[differ] = static_cast<char>(other[differ] ^ 0x80);
      ASSERT_FALSE(scanner.equal16(bytes.data(), other.data())) << differ;
    }
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, bytes.data(), 8);
    std::memcpy(&high, bytes.data() + 8, 8);
    EXPECT_EQ(scanner.low64(bytes.data()), low);
    EXPECT_EQ(scanner.high64(bytes.data()), high);
  }
}

}  // namespace
}  // namespace norvex
