// SPDX-License-Identifier: MIT
#include "bench/corpus.h"

#include <array>
#include <charconv>

namespace norvex::bench {

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
class TRandom {
 public:
  // Any seed works, zero included, because Next adds its step before it mixes.
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() noexcept {
    // The state only moves by a fixed odd step, wrapping at 64 bits, so it visits every 64-bit
    // value before it repeats. The mixing below works on the copy Z and never feeds back into the
    // state.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, bound) for test data; BOUND is small.
  std::size_t Below(std::size_t bound) noexcept { return static_cast<std::size_t>(Next() % bound); }
  // Both ends are included: Between(2, 4) adds Below(3), that is 0 to 2, to 2. HIGH must not be
  // below LOW; one below would make the bound zero and divide by it.
  std::size_t Between(std::size_t low, std::size_t high) noexcept {
    return low + Below(high - low + 1);
  }
  bool Percent(std::size_t percent) noexcept { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Plain lower-case letters only, so a word can go unescaped into text, an attribute value or a
// comment. Reordering or changing the list changes the bytes a given seed produces.
constexpr std::array<std::string_view, 64> kWords = {
    "amber",   "basin",  "cedar",   "delta",   "ember",   "fjord",   "grove",  "harbor",
    "island",  "jetty",  "kettle",  "lantern", "meadow",  "nectar",  "orchid", "pebble",
    "quarry",  "ridge",  "saddle",  "timber",  "umber",   "valley",  "willow", "yarrow",
    "zephyr",  "anchor", "bramble", "canyon",  "dune",    "estuary", "fern",   "glacier",
    "heath",   "inlet",  "juniper", "knoll",   "lagoon",  "marsh",   "north",  "oak",
    "prairie", "quill",  "reef",    "spruce",  "tundra",  "upland",  "vale",   "wharf",
    "brook",   "cliff",  "dell",    "field",   "gorge",   "hollow",  "isle",   "lake",
    "mesa",    "plain",  "rapids",  "shore",   "thicket", "weir",    "moor",   "cove"};

// Attribute names of the attribute-heavy shape; an element takes a run of consecutive names,
// so no name repeats within one start tag (libxml2 refuses duplicates).
constexpr std::array<std::string_view, 20> kAttributeNames = {
    "id",   "name", "type", "class", "width", "height", "color", "x",   "y",   "z",
    "lang", "src",  "alt",  "title", "rel",   "key",    "unit",  "min", "max", "step"};

constexpr std::array<std::string_view, 4> kRecordAttributes = {"id", "kind", "state", "owner"};

// Already in their escaped form; Put copies them as they are.
constexpr std::array<std::string_view, 5> kReferences = {"&amp;", "&lt;", "&gt;", "&quot;",
                                                         "&apos;"};

// Builds one document in OUT_ for a single call of Generate. All shapes draw from the one random
// sequence, so an added, removed or reordered draw changes everything after it for the same seed.
class TCorpusWriter {
 public:
  explicit TCorpusWriter(const TCorpusOptions& options) : options_(options), random_(options.Seed) {
    // The margin takes what the last item and the closing tags add beyond the requested size. A
    // longer overrun only makes the string grow.
    out_.reserve(options.Bytes + 4096);
  }

  std::string Generate() {
    switch (options_.Shape) {
      case TShape::Records:
        Records();
        break;
      case TShape::Text:
        Text();
        break;
      case TShape::Attributes:
        Attributes();
        break;
      case TShape::Deep:
        Deep();
        break;
      case TShape::Wide:
        Wide();
        break;
      case TShape::OneElementAttributes:
        OneElementAttributes();
        break;
      case TShape::OneNameAttributes:
        OneNameAttributes();
        break;
      case TShape::LongText:
        LongText();
        break;
      case TShape::LongComment:
        LongComment();
        break;
      case TShape::References:
        References();
        break;
    }
    // OUT_ is a member, so without the move the whole document would be copied. The writer is
    // spent afterwards.
    return std::move(out_);
  }

 private:
  // Asked between items, never inside one, so the item that crosses the limit is still completed
  // and its tags are closed.
  bool Full() const noexcept { return out_.size() >= options_.Bytes; }
  void Put(std::string_view text) { out_.append(text); }
  void Number(std::size_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code is not looked at.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
  }
  std::string_view Word() noexcept { return kWords[random_.Below(kWords.size())]; }
  void Words(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i) Put(" ");
      Put(Word());
    }
  }

  void Declaration() { Put("<?xml version=\"1.0\"?>\n"); }

  void Records() {
    Declaration();
    Put("<records>\n");
    for (std::size_t id = 1; !Full(); ++id) {
      Put("  <record");
      // The record takes the first COUNT names of kRecordAttributes, so the upper bound must not
      // exceed that array's size.
      std::size_t count = random_.Between(2, 4);
      for (std::size_t i = 0; i < count; ++i) {
        Put(" ");
        Put(kRecordAttributes[i]);
        Put("=\"");
        if (i == 0) {
          Number(id);
        } else {
          Put(Word());
        }
        Put("\"");
      }
      Put(">");
      Words(random_.Between(1, 4));
      Put("</record>\n");
    }
    Put("</records>\n");
  }

  // One paragraph: a long run of words with inline elements and predefined references.
  void Paragraph() {
    Put("<p>");
    std::size_t words = random_.Between(40, 300);
    for (std::size_t i = 0; i < words; ++i) {
      if (i) Put(random_.Percent(8) ? ", " : " ");
      // One roll picks the form of the next word: 0 to 2 bold, 3 to 5 two words in italics, 6 a
      // link, 7 to 11 a reference directly before the word, and the other 88 in 100 a plain word.
      std::size_t roll = random_.Below(100);
      if (roll < 3) {
        Put("<b>");
        Put(Word());
        Put("</b>");
      } else if (roll < 6) {
        Put("<i>");
        Words(2);
        Put("</i>");
      } else if (roll < 7) {
        Put("<a href=\"#");
        Put(Word());
        Put("\">");
        Put(Word());
        Put("</a>");
      } else if (roll < 12) {
        Put(kReferences[random_.Below(kReferences.size())]);
        Put(Word());
      } else {
        Put(Word());
      }
    }
    Put(".</p>\n");
  }

  void Text() {
    Declaration();
    Put("<book>\n");
    for (std::size_t chapter = 1; !Full(); ++chapter) {
      Put("<chapter n=\"");
      Number(chapter);
      Put("\" title=\"");
      Words(3);
      Put("\">\n");
      // The size is checked before each paragraph too, so the last chapter may be cut short, or
      // even have no paragraph if its start tag reached the limit.
      for (std::size_t p = random_.Between(4, 12); p > 0 && !Full(); --p) Paragraph();
      Put("</chapter>\n");
    }
    Put("</book>\n");
  }

  void Attributes() {
    Declaration();
    Put("<items>\n");
    for (std::size_t id = 1; !Full(); ++id) {
      Put("<item");
      // Twenty is also the number of names; a larger count would go round the list and repeat one.
      // Starting at index 18, the names run "max", "step", "id", "name" and so on.
      std::size_t count = random_.Between(10, 20);
      std::size_t first = random_.Below(kAttributeNames.size());
      for (std::size_t i = 0; i < count; ++i) {
        Put(" ");
        Put(kAttributeNames[(first + i) % kAttributeNames.size()]);
        Put("=\"");
        std::size_t roll = random_.Below(10);
        if (roll < 4) {
          Number(random_.Below(100000));
        } else if (roll < 9) {
          Put(Word());
        } else {
          Put(Word());
          Put(" &amp; ");
          Put(Word());
        }
        Put("\"");
      }
      if (random_.Percent(20)) {
        Put(">");
        Put(Word());
        Put("</item>\n");
      } else {
        Put("/>\n");
      }
    }
    Put("</items>\n");
  }

  void Deep() {
    Declaration();
    Put("<deep>");
    // The levels are computed ahead because the end tags come only after the deepest start tag.
    // With Bytes at 1000 and 28 bytes already written, 972 / 7 gives 138 levels, and the document
    // ends at 28 + 966 + 8 = 1002 bytes. The size test also keeps the unsigned subtraction from
    // wrapping.
    if (options_.MaxDepth == 0) {
      // One chain: every level costs "<n>" and "</n>", seven bytes.
      std::size_t levels =
          options_.Bytes > out_.size() + 16 ? (options_.Bytes - out_.size()) / 7 : 1;
      for (std::size_t i = 0; i < levels; ++i) Put("<n>");
      for (std::size_t i = 0; i < levels; ++i) Put("</n>");
    } else {
      while (!Full()) {
        // Each chain has more than half of MaxDepth levels: 49 to 96 for the default. The root
        // element comes on top of that.
        std::size_t depth = random_.Between(options_.MaxDepth / 2 + 1, options_.MaxDepth);
        for (std::size_t i = 0; i < depth; ++i) {
          Put("<n l=\"");
          Number(i);
          Put("\">");
        }
        Put(Word());
        for (std::size_t i = 0; i < depth; ++i) Put("</n>");
        Put("\n");
      }
    }
    Put("</deep>\n");
  }

  void Wide() {
    Declaration();
    Put("<wide>");
    // Counting from 1 puts a line break after every sixteenth element.
    for (std::size_t i = 1; !Full(); ++i) Put(i % 16 ? "<e/>" : "<e/>\n");
    Put("</wide>\n");
  }

  void OneElementAttributes() {
    Declaration();
    Put("<e");
    for (std::size_t i = 0; !Full(); ++i) {
      Put(" a");
      Number(i);
      Put("=\"v\"");
    }
    Put("/>\n");
  }

  void OneNameAttributes() {
    Declaration();
    Put("<e");
    for (std::size_t i = 0; !Full(); ++i) {
      Put(" a=\"");
      Number(i);
      Put("\"");
    }
    Put("/>\n");
  }

  void LongComment() {
    Declaration();
    Put("<t><!--");
    while (!Full()) {
      Put(Word());
      // XML forbids "--" inside a comment. Words hold no hyphen and each separator has at most
      // one, ending in a space or line break, so neither the body nor its join with the closing
      // mark can form it.
      Put(random_.Percent(10) ? "\n" : " - ");
    }
    Put("--></t>\n");
  }

  void LongText() {
    Declaration();
    Put("<t>");
    while (!Full()) {
      Put(Word());
      Put(random_.Percent(10) ? "\n" : " ");
    }
    // Makes the text end in a word instead of the last separator's white space.
    Put("end</t>\n");
  }

  void References() {
    Declaration();
    Put("<t>");
    while (!Full()) {
      Put(Word());
      // No spaces here: words and references alternate directly, as in "amber&lt;cove&amp;".
      Put(kReferences[random_.Below(kReferences.size())]);
    }
    Put("end</t>\n");
  }

  // A reference, not a copy: the options must outlive the writer.
  const TCorpusOptions& options_;
  TRandom random_;
  std::string out_;
};

// Read in both directions, by ShapeName and ShapeByName. A new shape needs a row here and a larger
// array size, or it has no name and cannot be chosen by one.
constexpr std::array<std::pair<TShape, std::string_view>, 10> kShapeNames = {{
    {TShape::Records, "records"},
    {TShape::Text, "text"},
    {TShape::Attributes, "attributes"},
    {TShape::Deep, "deep"},
    {TShape::Wide, "wide"},
    {TShape::OneElementAttributes, "one-element-attributes"},
    {TShape::OneNameAttributes, "one-name-attributes"},
    {TShape::LongText, "long-text"},
    {TShape::LongComment, "long-comment"},
    {TShape::References, "references"},
}};

}  // namespace

std::string GenerateCorpus(const TCorpusOptions& options) {
  return TCorpusWriter(options).Generate();
}

std::string_view ShapeName(TShape shape) {
  for (const auto& [s, name] : kShapeNames) {
    if (s == shape) return name;
  }
  return "?";
}

// The match is exact and case-sensitive: "Records" finds nothing.
std::optional<TShape> ShapeByName(std::string_view name) {
  for (const auto& [s, n] : kShapeNames) {
    if (n == name) return s;
  }
  return std::nullopt;
}

const std::vector<TShape>& PeerShapes() {
  static const std::vector<TShape> shapes = {TShape::Records, TShape::Text, TShape::Attributes,
                                             TShape::Deep, TShape::Wide};
  return shapes;
}

const std::vector<TShape>& ScalingShapes() {
  static const std::vector<TShape> shapes = {
      TShape::Deep,     TShape::Wide,       TShape::OneElementAttributes, TShape::OneNameAttributes,
      TShape::LongText, TShape::References, TShape::LongComment,          TShape::Records};
  return shapes;
}

// The whole text must be digits and one known suffix: "64K" parses as 64, shifted by 10 to 65536.
// A sign, a leading space or "KB" gives nothing, while "0" is accepted and left to the caller.
std::optional<std::size_t> ParseByteCount(std::string_view text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Covers both text without leading digits and a number too large for the type.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
  unsigned shift = 0;
  if (suffix == "" || suffix == "B") {
    shift = 0;
  } else if (suffix == "K" || suffix == "k" || suffix == "KiB") {
    shift = 10;
  } else if (suffix == "M" || suffix == "m" || suffix == "MiB") {
    shift = 20;
  } else if (suffix == "G" || suffix == "g" || suffix == "GiB") {
    shift = 30;
  } else {
    return std::nullopt;
  }
  // Refuses a value whose shift would lose high bits. With a 64-bit size, 17179869183G is the
  // largest accepted count in G.
  if (shift && value > (SIZE_MAX >> shift)) return std::nullopt;
  return value << shift;
}

}  // namespace norvex::bench
