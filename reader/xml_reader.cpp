// SPDX-License-Identifier: MIT
#include <norvex/reader/xml_reader.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/element.h>
#include <norvex/dom/entity.h>
#include <norvex/reader/reader_document_type.h>
#include "dom/tree_builder.h"
#include "platform/scan.h"

namespace norvex {

using detail::TTreeBuilder;

namespace {

using CharClass = std::uint16_t;

// A class of the table's own, beside those of TXMLReader: the quotation mark and the
// apostrophe, which open an attribute value.
constexpr CharClass kQuoteChars = 1 << 9;

constexpr std::array<CharClass, 256> MakeClassTable() {
  std::array<CharClass, 256> table{};
  auto add = [&table](unsigned char c, CharClass bits) { table[c] |= bits; };
  for (unsigned char c : {9, 10, 13, 26, 32}) add(c, TXMLReader::WhitespaceChars);
  add('"', kQuoteChars);
  add('\'', kQuoteChars);
  for (int c = 'A'; c <= 'Z'; ++c) {
    add(static_cast<unsigned char>(c), TXMLReader::LetterChars);
    add(static_cast<unsigned char>(c + 32), TXMLReader::LetterChars);
  }
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    const bool letter = (table[b] & TXMLReader::LetterChars) != 0;
    const bool digit = c >= '0' && c <= '9';
    if (letter || c == ':' || c == '_') add(b, TXMLReader::NameStartChars);
    if (letter || digit || c == ':' || c == '_' || c == '-' || c == '.') {
      add(b, TXMLReader::NameChars);
      add(b, TXMLReader::VersionNumChars);
    }
    if (letter || digit || c == '_' || c == '-' || c == '.') add(b, TXMLReader::EncNameChars);
    if (digit) add(b, TXMLReader::DigitChars | TXMLReader::HexDigitChars);
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) add(b, TXMLReader::HexDigitChars);
    if (letter || digit) add(b, TXMLReader::PubidChars);
  }
  for (unsigned char c : std::string_view(" \r\n-'()+,./:=?;!*#@$_%")) {
    add(c, TXMLReader::PubidChars);
  }
  return table;
}

constexpr std::array<CharClass, 256> kClass = MakeClassTable();

inline bool In(char c, CharClass set) noexcept {
  return (kClass[static_cast<unsigned char>(c)] & set) != 0;
}

// Bytes that end a run of character data: "<", "&" and the end marker.
inline bool EndsCharData(char c) noexcept { return c == '<' || c == '&' || c == '\0'; }

// The first byte from P on that is "<" or "&", or END, the end marker (the text holds no NUL
// before it); LAST is scan::LastBlock of the text.
inline const char* FindCharDataEnd(const char* p, const char* end, std::uintptr_t last) noexcept {
  return scan::FindEitherMarked(p, end, last, '<', '&');
}

using scan::FindEither;

// True when the name A, read from the text before END (the end marker), equals B, the name of
// an element: sixteen bytes at a time where both can be read that far.
inline bool SameNames(std::string_view a, std::string_view b, const char* end) noexcept {
  if (a.size() != b.size()) return false;
  // B is at most 15 bytes only when it is held inline, in a string of sixteen bytes.
  if (a.size() <= 15 && end + 1 - a.data() >= 16)
    return scan::EqualShort(a.data(), b.data(), a.size());
  return a == b;
}

// The byte after NAME, the name of an element, when the text at P (before END, the end marker)
// holds that name and no name byte follows it; null otherwise.
inline const char* AfterName(const char* p, std::string_view name, const char* end) noexcept {
  const std::size_t size = name.size();
  if (static_cast<std::size_t>(end - p) < size) return nullptr;
  // NAME is at most 15 bytes only when it is held inline, in a string of sixteen bytes.
  const bool same = size <= 15 && end + 1 - p >= 16 ? scan::EqualShort(p, name.data(), size)
                                                    : std::memcmp(p, name.data(), size) == 0;
  if (!same || In(p[size], TXMLReader::NameChars)) return nullptr;
  return p + size;
}

// The replacement of a predefined entity, or NUL for any other name.
char PredefinedEntity(std::string_view name) noexcept {
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "gt") return '>';
  if (name == "lt") return '<';
  if (name == "quot") return '"';
  return '\0';
}

// The character that the predefined reference at P (its "&") stands for, and in LENGTH the
// reference's length; NUL for anything else. The comparison stops at the first byte that
// differs, so it never reads past the end marker.
inline char PredefinedAt(const char* p, std::size_t& length) noexcept {
  switch (p[1]) {
    case 'a':
      if (p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
        length = 5;
        return '&';
      }
      if (p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';') {
        length = 6;
        return '\'';
      }
      return '\0';
    case 'l':
    case 'g':
      if (p[2] != 't' || p[3] != ';') return '\0';
      length = 4;
      return p[1] == 'l' ? '<' : '>';
    case 'q':
      if (p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';') {
        length = 6;
        return '"';
      }
      return '\0';
    default:
      return '\0';
  }
}

// PredefinedAt without a branch on the reference's name: the first four bytes of the five
// predefined references ("&lt;", "&gt;", "&amp", "&apo", "&quo") pick one entry each of a
// table of eight by a multiplicative hash, and the reference's eight bytes from its "&" are
// compared with the entry's name in one test. The names come one after another in no order
// that a branch on their letters could predict.
struct TPredefinedEntry {
  std::uint64_t name = 0;  // the reference's bytes as a little-endian word; 0 for no entry
  std::uint64_t mask = 0xFF;
  std::size_t length = 0;
  char character = '\0';
};

constexpr unsigned PredefinedSlot(std::uint32_t first4) noexcept { return (first4 * 0x6D2u) >> 29; }

constexpr std::uint64_t LittleEndianWord(std::string_view bytes) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    word = word << 8 | static_cast<unsigned char>(bytes[i]);
  return word;
}

constexpr std::array<TPredefinedEntry, 8> MakePredefinedTable() {
  std::array<TPredefinedEntry, 8> table{};
  const std::pair<std::string_view, char> references[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  for (const auto& [name, character] : references) {
    TPredefinedEntry& entry =
        table[PredefinedSlot(static_cast<std::uint32_t>(LittleEndianWord(name.substr(0, 4))))];
    entry.name = LittleEndianWord(name);
    entry.mask = (std::uint64_t{1} << (8 * name.size())) - 1;  // names of at most six bytes
    entry.length = name.size();
    entry.character = character;
  }
  return table;
}

constexpr std::array<TPredefinedEntry, 8> kPredefined = MakePredefinedTable();
static_assert(std::count_if(kPredefined.begin(), kPredefined.end(),
                            [](const TPredefinedEntry& entry) { return entry.length != 0; }) == 5,
              "each predefined reference has an entry of its own");

// PredefinedAt for P (its "&") in a text whose last block (scan::LastBlock) begins at LAST:
// eight bytes are read from P while P is at most there.
inline char PredefinedNear(const char* p, std::uintptr_t last, std::size_t& length) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    if (reinterpret_cast<std::uintptr_t>(p) <= last) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const TPredefinedEntry& entry = kPredefined[PredefinedSlot(static_cast<std::uint32_t>(word))];
      if ((word & entry.mask) != entry.name) return '\0';
      length = entry.length;
      return entry.character;
    }
  }
  return PredefinedAt(p, length);
}

// Owns a node that is never linked into the tree until the end of its declaration.
using TUnlinked = std::unique_ptr<TDOMNode>;

}  // namespace

// ---- set-up ----

void TXMLReader::Start(const char* text, const char* end, std::string_view fileName,
                       bool writable) {
  Cursor = text;
  TextStart = text;
  textEnd_ = end;
  textLast_ = scan::LastBlock(text, end);
  FileName.assign(fileName);
  folding_ = typeid(*this) == typeid(TXMLReader);
  writable_ = writable;
  foldTarget_ = nullptr;
  foldText_ = nullptr;
  Document = std::make_unique<TXMLReaderDocument>().release();
  TTreeBuilder::SetInput(*Document, text, end);
}

void TXMLReader::ParseDocument(const char* text, std::string_view fileName) {
  ParseDocument(text, text + std::strlen(text), fileName, false);
}

void TXMLReader::ParseStandaloneDTD(const char* text, std::string_view fileName) {
  ParseStandaloneDTD(text, text + std::strlen(text), fileName, false);
}

void TXMLReader::ParseDocument(const char* text, const char* end, std::string_view fileName,
                               bool writable) {
  Start(text, end, fileName, writable);
  try {
    ParseProlog();
    ExpectElement(Document);
    ParseMisc(Document);
  } catch (...) {
    CommitFold();  // the partial document holds every text it read
    throw;
  }
  CommitFold();
  if (Cursor != textEnd_) RaiseError("Text after end of document element found");
}

void TXMLReader::ParseStandaloneDTD(const char* text, const char* end, std::string_view fileName,
                                    bool writable) {
  Start(text, end, fileName, writable);
  ParseMarkupDecl();
}

// ---- lexical primitives ----

void TXMLReader::RaiseError(std::string_view description) const {
  // Lines are counted by line feeds only; every other byte is one position.
  const auto before = static_cast<std::size_t>(Cursor - TextStart);
  const std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(TextStart, Cursor, '\n'));
  const auto* lastFeed = static_cast<const char*>(::memrchr(TextStart, '\n', before));
  const char* lineStart = lastFeed ? lastFeed + 1 : TextStart;
  const std::uint64_t position = static_cast<std::uint64_t>(Cursor - lineStart) + 1;
  std::string message("In ");
  message.append(FileName);
  message.append(" (line ");
  message.append(std::to_string(line));
  message.append(" pos ");
  message.append(std::to_string(position));
  message.append("): ");
  message.append(description);
  Raise<EXMLReadError>(std::move(message));
}

bool TXMLReader::SkipWhitespace() noexcept {
  const char* p = Cursor;
  while (In(*p, WhitespaceChars)) ++p;
  const bool skipped = p != Cursor;
  Cursor = p;
  return skipped;
}

void TXMLReader::ExpectWhitespace() {
  if (!SkipWhitespace()) RaiseError("Expected whitespace");
}

bool TXMLReader::Accept(std::string_view literal) noexcept {
  // The text holds no NUL before its end marker, so comparing within the remaining length is
  // the same as comparing byte by byte up to the end marker.
  if (static_cast<std::size_t>(textEnd_ - Cursor) < literal.size() ||
      std::memcmp(Cursor, literal.data(), literal.size()) != 0) {
    return false;
  }
  Cursor += literal.size();
  return true;
}

void TXMLReader::Expect(std::string_view literal) {
  if (Accept(literal)) return;
  std::size_t found = static_cast<std::size_t>(textEnd_ - Cursor);
  if (found > literal.size()) found = literal.size();
  std::string description("Expected \"");
  description.append(literal);
  description.append("\", found \"");
  description.append(Cursor, found);
  description.push_back('"');
  RaiseError(description);
}

std::string_view TXMLReader::ReadWhile(TCharSet set) noexcept {
  const char* start = Cursor;
  while (In(*Cursor, set)) ++Cursor;
  return {start, static_cast<std::size_t>(Cursor - start)};
}

bool TXMLReader::ParseName(std::string_view& name) noexcept {
  const char* p = Cursor;
  if (!In(*p, NameStartChars)) {
    name = {};
    return false;
  }
  const char* start = p++;
  // Two bytes a step (a byte after a name byte can be read), in a local pointer.
  while (In(p[0], NameChars) && In(p[1], NameChars)) p += 2;
  if (In(*p, NameChars)) ++p;
  Cursor = p;
  name = {start, static_cast<std::size_t>(p - start)};
  return true;
}

std::string_view TXMLReader::ExpectName() {
  std::string_view name;
  if (!ParseName(name)) {
    // The byte found is quoted as it is, the end marker included.
    std::string description("Expected letter, \"_\" or \":\" for name, found \"");
    description.push_back(*Cursor);
    description.push_back('"');
    RaiseError(description);
  }
  return name;
}

bool TXMLReader::ParseEq() noexcept {
  const char* start = Cursor;
  SkipWhitespace();
  if (*Cursor != '=') {
    Cursor = start;
    return false;
  }
  ++Cursor;
  SkipWhitespace();
  return true;
}

void TXMLReader::ExpectEq() {
  if (!ParseEq()) RaiseError("Expected \"=\"");
}

const char* TXMLReader::ScanToPair(const char* p, char a, char b) const noexcept {
  if (p >= textEnd_) return textEnd_;
  // The last byte before the end marker stops every scan: the byte after it is the marker.
  const char* last = textEnd_ - 1;
  while (p < last) {
    const auto* q = static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(last - p)));
    if (!q) return last;
    if (q[1] == b) return q;
    p = q + 1;
  }
  return last;
}

// ---- comments, processing instructions, misc items ----

void TXMLReader::ParseMisc(TDOMNode_WithChildren* owner) {
  for (;;) {
    SkipWhitespace();
    if (!ParseComment(owner) && !ParsePI()) return;
  }
}

bool TXMLReader::ParseComment(TDOMNode_WithChildren* owner) {
  if (!Accept("<!--")) return false;
  const char* start = Cursor;
  Cursor = ScanToPair(start, '-', '-');
  TTreeBuilder::AddWithValue<TDOMComment>(
      Document, owner, {start, static_cast<std::size_t>(Cursor - start)}, 4, textEnd_ + 1);
  Expect("-->");
  return true;
}

bool TXMLReader::ParsePI() {
  if (!Accept("<?")) return false;
  if (textEnd_ - Cursor >= 3 && (Cursor[0] | 0x20) == 'x' && (Cursor[1] | 0x20) == 'm' &&
      (Cursor[2] | 0x20) == 'l') {
    RaiseError("\"<?xml\" processing instruction not allowed here");
  }
  ExpectName();
  if (SkipWhitespace()) Cursor = ScanToPair(Cursor, '?', '>');
  Expect("?>");
  return true;
}

// ---- document and prolog ----

void TXMLReader::ParseProlog() {
  if (Accept("<?xml")) {
    SkipWhitespace();
    Expect("version");
    ParseEq();  // the "=" may be left out
    const char quote = *Cursor;
    if (quote != '\'' && quote != '"') RaiseError("Expected single or double quotation mark");
    ++Cursor;
    Document->XMLVersion.assign(ReadWhile(VersionNumChars));
    Expect({&quote, 1});
    ParseEncodingDecl();  // checked, not kept
    SkipWhitespace();
    if (Accept("standalone")) {
      ExpectEq();
      if (*Cursor == '\'') {
        ++Cursor;
        if (!Accept("yes'") && !Accept("no'")) RaiseError("Expected 'yes' or 'no'");
      } else if (*Cursor == '"') {
        ++Cursor;
        if (!Accept("yes\"") && !Accept("no\"")) RaiseError("Expected \"yes\" or \"no\"");
      }
      SkipWhitespace();
    }
    Expect("?>");
  }
  ParseMisc(Document);
  if (Accept("<!DOCTYPE")) {
    ParseDoctypeDecl();
    ParseMisc(Document);
  }
}

std::string_view TXMLReader::ParseEncodingDecl() {
  std::string_view encoding;
  SkipWhitespace();
  if (Accept("encoding")) {
    ExpectEq();
    const char quote = *Cursor;
    if (quote == '\'' || quote == '"') {
      ++Cursor;
      encoding = ParseEncName();
      Expect({&quote, 1});
    }
  }
  return encoding;
}

std::string_view TXMLReader::ParseEncName() {
  if (!In(*Cursor, LetterChars)) RaiseError("Expected character (A-Z, a-z)");
  const char* start = Cursor++;
  ReadWhile(EncNameChars);
  return {start, static_cast<std::size_t>(Cursor - start)};
}

// ---- elements, attributes, content, references ----

void TXMLReader::ExpectElement(TDOMNode_WithChildren* parent) {
  if (!ParseElement(parent)) RaiseError("Expected element");
}

bool TXMLReader::JoinFolded(TDOMNode_WithChildren* parent, const char* begin, const char* end) {
  TDOMNode* target = foldTarget_;
  foldTarget_ = nullptr;
  if (parent->LastChild() != target) return false;
  if (target == foldText_) {
    fold_.append(begin, end);
  } else {
    static_cast<TDOMText*>(target)->AppendData({begin, static_cast<std::size_t>(end - begin)});
  }
  return true;
}

void TXMLReader::AppendText(TDOMNode_WithChildren* parent, const char* begin, const char* end) {
  if (foldTarget_ && JoinFolded(parent, begin, end)) return;
  AppendNewText(parent, begin, end);
}

void TXMLReader::AppendNewText(TDOMNode_WithChildren* parent, const char* begin, const char* end,
                               bool inElement) {
  TTreeBuilder::AddText(Document, parent, {begin, static_cast<std::size_t>(end - begin)},
                        textEnd_ + 1, inElement);
}

inline void TXMLReader::KeepAttribute(std::string_view name, std::string_view value,
                                      const char* valueStart, bool copy, const char* readable) {
  if (TTreeBuilder::AddAttribute(tag_, name, value, copy, readable)) [[likely]]
    return;
  KeepAttributeNode(name, value, valueStart, copy);
}

void TXMLReader::KeepAttributeNode(std::string_view name, std::string_view value,
                                   const char* valueStart, bool copy) {
  // The element holds its attributes as nodes: this one too, holding the value read.
  TDOMAttr* attribute = TTreeBuilder::AddAttributeNode(Document, tag_, name);
  if (value.empty()) return;
  if (copy) {
    TTreeBuilder::HoldCopiedText(attribute, value, valueStart);
  } else {
    TTreeBuilder::HoldText(attribute, value);
  }
}

TDOMElement* TXMLReader::ParseStartTag(TDOMNode_WithChildren* parent, bool& empty) {
  std::string_view name;
  ParseName(name);
  TDOMElement* element = TTreeBuilder::StartElement(Document, parent, name, textEnd_ + 1);
  empty = false;
  if (*Cursor == '>') {
    // The most common tag, without attributes or whitespace: nothing of the attributes' state
    // is touched.
    ++Cursor;
    lastAttributeCount_ = 0;
    return element;
  }
  SkipWhitespace();
  // Elements in a row tend to have as many attributes as the one before.
  TTreeBuilder::StartTag(tag_, element, lastAttributeCount_);
  for (;;) {
    if (folding_) ReadCompactAttributes();
    if (Cursor[0] == '/' && Cursor[1] == '>') {
      Cursor += 2;
      empty = true;
      break;
    }
    if (*Cursor == '>') {
      ++Cursor;
      break;
    }
    ReadAttribute();
  }
  lastAttributeCount_ = TTreeBuilder::EndTag(tag_);
  return element;
}

void TXMLReader::ReadCompactAttributes() {
  // The common form in local variables: name="value" pairs separated by whitespace, the value
  // plain or with predefined references only. Anything else (whitespace around "=", another
  // reference, an error) leaves the Cursor at the start of that attribute for ReadAttribute,
  // which reads it from there: nothing of it has been stored or changed.
  const char* const readable = textEnd_ + 1;  // the end marker is the last byte that may be read
  const char* p = Cursor;
  const char* at = p;  // where the attribute being read begins: the Cursor once out
  while (In(*p, NameStartChars)) {
    const char* nameStart = p++;
    // Two bytes a step (a byte after a name byte can be read).
    while (In(p[0], NameChars) && In(p[1], NameChars)) p += 2;
    if (In(*p, NameChars)) ++p;
    if (p[0] != '=' || !In(p[1], kQuoteChars)) break;
    const char quote = p[1];
    const char* valueStart = p + 2;
    // A plain value is settled here, without a call; FoldValue takes the others.
    const char* close = FindEither(valueStart, textEnd_, quote, '&');
    std::string_view value(valueStart, static_cast<std::size_t>(close - valueStart));
    bool copy = false;
    if (*close != quote && !(close = FoldValue(valueStart, close, quote, value, copy))) break;
    KeepAttribute({nameStart, static_cast<std::size_t>(p - nameStart)}, value, valueStart, copy,
                  readable);
    p = close + 1;
    while (In(*p, WhitespaceChars)) ++p;
    at = p;
  }
  Cursor = at;
}

void TXMLReader::ReadAttribute() {
  const std::string_view name = ExpectName();
  if (folding_ && ReadCompactValue(name)) return;
  // A value that needs nodes (or that is in error), or a reader that folds later: the attribute
  // is a node, and its value is read into its children.
  TDOMAttr* attribute = TTreeBuilder::AddAttributeNode(Document, tag_, name);
  ExpectEq();
  ExpectAttValue(attribute);
  SkipWhitespace();
}

bool TXMLReader::ReadCompactValue(std::string_view name) {
  const char* mark = Cursor;
  if (!ParseEq() || (*Cursor != '"' && *Cursor != '\'')) {
    Cursor = mark;
    return false;
  }
  const char quote = *Cursor;
  const char* valueStart = Cursor + 1;
  const char* close = FindEither(valueStart, textEnd_, quote, '&');
  std::string_view value(valueStart, static_cast<std::size_t>(close - valueStart));
  bool copy = false;
  if (*close != quote && !(close = FoldValue(valueStart, close, quote, value, copy))) {
    Cursor = mark;
    return false;
  }
  KeepAttribute(name, value, valueStart, copy, textEnd_ + 1);
  Cursor = close + 1;
  SkipWhitespace();
  return true;
}

bool TXMLReader::ReadCharData(TDOMNode_WithChildren* element, bool inElement, bool nonEmpty) {
  const char* start = Cursor;
  const char* p = start;
  bool hasText = true;
  // A run that is known not to be empty has text when its first byte is not whitespace.
  if (!nonEmpty || In(*p, WhitespaceChars)) {
    while (In(*p, WhitespaceChars)) ++p;
    hasText = !EndsCharData(*p);
  }
  // One pass for both stops: searching for "<" alone would look far past a nearer "&". After
  // whitespace alone P already stands on the stop.
  if (hasText) p = FindCharDataEnd(p, textEnd_, textLast_);
  Cursor = p;
  if (!nonEmpty && p == start) return false;
  if (*p == '&' && folding_) [[unlikely]] {
    FoldText(element, hasText ? start : nullptr, p);
    return true;
  }
  // A run of whitespace only leaves no node.
  if (!hasText) return true;
  if (foldTarget_) {
    AppendText(element, start, p);
  } else {
    AppendNewText(element, start, p, inElement);  // what AppendText does then, without the call
  }
  return true;
}

inline void TXMLReader::ReadEndTag(const TDOMNode_WithChildren* element) {
  if (Cursor[0] == '<' && Cursor[1] == '/') {
    Cursor += 2;
  } else {
    Expect("</");
  }
  if (const char* after = AfterName(Cursor, element->NodeName(), textEnd_)) {
    Cursor = after;  // the common case: the name, and no more of a name after it
  } else if (!SameNames(ExpectName(), element->NodeName(), textEnd_)) {
    RaiseError("Unmatching element end tag");
  }
  if (*Cursor == '>') {
    ++Cursor;
  } else {
    SkipWhitespace();
    Expect(">");
  }
}

bool TXMLReader::ParseElement(TDOMNode_WithChildren* parent) {
  if (Cursor[0] != '<' || !In(Cursor[1], NameStartChars)) return false;
  // CURRENT is the innermost open element; the elements enclosing it are its ancestors up to
  // PARENT, so the tree under construction is the stack of open elements.
  TDOMNode_WithChildren* current = parent;
  for (;;) {
    // The Cursor stands on "<" and a name-start byte: a start tag.
    ++Cursor;
    bool empty;
    TDOMElement* element = ParseStartTag(current, empty);
    if (empty) {
      Complete(element);
      if (current == parent) return true;
    } else {
      SkipWhitespace();  // the whitespace that begins the content
      current = element;
    }
    // The content of CURRENT, up to a child's start tag or CURRENT's end tag.
    for (;;) {
      const char c = *Cursor;
      if (c == '<') {
        const char next = Cursor[1];
        if (next == '!') {
          if (ParseCDSect(current) || ParseComment(current)) continue;
        } else if (next == '?') {
          ParsePI();
          continue;
        } else if (In(next, NameStartChars)) {
          break;
        }
      } else if (c == '&') {
        if (!folding_ || !FoldText(current, nullptr, Cursor)) ParseReference(current, folding_);
        continue;
      } else if (c != '\0') {
        // The content of an open element, from a byte that no run of character data ends at.
        ReadCharData(current, true, true);
        continue;
      }
      // Nothing else can continue the content: CURRENT's end tag must follow.
      ReadEndTag(current);
      Complete(current);
      auto* enclosing = static_cast<TDOMNode_WithChildren*>(current->ParentNode());
      if (enclosing == parent) return true;
      current = enclosing;
    }
  }
}

bool TXMLReader::ParseCharData(TDOMNode_WithChildren* element) { return ReadCharData(element); }

bool TXMLReader::ParseCDSect(TDOMNode_WithChildren* element) {
  if (!Accept("<![CDATA[")) return false;
  const std::string_view rest(Cursor, static_cast<std::size_t>(textEnd_ - Cursor));
  const std::size_t end = rest.find("]]>");
  if (end == std::string_view::npos) {
    Cursor = textEnd_;
    Expect("]]>");
  }
  TTreeBuilder::AddWithValue<TDOMCDATASection>(Document, element, rest.substr(0, end), 9,
                                               textEnd_ + 1);
  Cursor += end + 3;
  return true;
}

bool TXMLReader::ParseReference(TDOMNode_WithChildren* parent) {
  return ParseReference(parent, false);
}

bool TXMLReader::ParseReference(TDOMNode_WithChildren* parent, bool fold) {
  if (*Cursor != '&') return false;
  const char* amp = Cursor;
  if (fold) {
    // A predefined reference, read here in one go; anything else takes the general way below.
    const char* name = Cursor + 1;
    const char* end = name;
    while (In(*end, NameChars)) ++end;
    if (*end == ';') {
      if (const char character = PredefinedEntity({name, static_cast<std::size_t>(end - name)})) {
        Cursor = end + 1;
        FoldReference(parent, character, amp);
        return true;
      }
    }
  }
  ++Cursor;
  if (*Cursor == '#') {
    // A character reference is checked and dropped: its digits are not evaluated.
    ++Cursor;
    if (*Cursor == 'x') {
      ++Cursor;
      while (In(*Cursor, HexDigitChars)) ++Cursor;
    } else {
      while (In(*Cursor, DigitChars)) ++Cursor;
    }
  } else {
    const std::string_view name = ExpectName();
    const char character = fold ? PredefinedEntity(name) : '\0';
    Expect(";");
    if (character) {
      FoldReference(parent, character, amp);
    } else {
      auto* reference = TTreeBuilder::Add<TDOMEntityReference>(Document, parent, amp);
      TTreeBuilder::Name(reference, name);
    }
    return true;
  }
  Expect(";");
  return true;
}

bool TXMLReader::FoldText(TDOMNode_WithChildren* element, const char* begin, const char* amp) {
  // A text being put together by FoldReference, or one that the text after the last reference
  // would join, is left to that path, and so is a reference of another kind; the text before
  // the reference is then appended as it stands.
  std::size_t length;
  char character;
  if (foldTarget_ || foldText_ || element->NodeType() != ELEMENT_NODE ||
      !(character = PredefinedNear(amp, textLast_, length))) [[unlikely]] {
    if (begin) AppendText(element, begin, amp);
    return false;
  }
  const bool hold = TTreeBuilder::Childless(element);
  if (!begin && !hold) {
    // The reference joins a text that stands before it.
    if (TTreeBuilder::HoldsText(element)) return false;
    const TDOMNode* last = TTreeBuilder::LastLinked(element);
    if (last && last->NodeType() == TEXT_NODE) return false;
  }
  const char* start = begin ? begin : amp;
  TFolding folding{const_cast<char*>(amp), false};
  if (!writable_) StopFoldingInPlace(folding, start);
  const char* p = FoldReferences(folding, start, amp, character, length);
  Cursor = p;
  TDOMNode* made = KeepFoldedText(element, start, folding, hold);
  // When the last reference had no text after it, text that follows it directly, after
  // markup that makes no node, joins this one: FoldReference and AppendText see it as
  // foldTarget_. A start tag, an end tag, a comment or a CDATA section comes between any such
  // text and this one.
  if (!folding.tailText &&
      !(p[0] == '<' && (In(p[1], NameStartChars) || p[1] == '/' || p[1] == '!'))) {
    foldTarget_ = made == element ? element->LastChild() : made;
  }
  return true;
}

const char* TXMLReader::FoldReferences(TFolding& folding, const char* start, const char* p,
                                       char character, std::size_t length) {
  for (;;) {
    p += length;
    // The character data up to the next reference or markup; whitespace alone makes no text,
    // and is dropped between references as when each is read on its own.
    const char* q = p;
    while (In(*q, WhitespaceChars)) ++q;
    folding.tailText = !EndsCharData(*q);
    const char* next = FindCharDataEnd(q, textEnd_, textLast_);
    const auto tail = folding.tailText ? static_cast<std::size_t>(next - p) : 0;
    // A line feed that would move (or be dropped with whitespace between two references)
    // keeps the text where it stands: the positions of the lines are read off the input.
    if (folding.out && std::memchr(p, '\n', static_cast<std::size_t>(next - p))) {
      StopFoldingInPlace(folding, start);
    }
    if (folding.out) {
      *folding.out++ = character;
      std::memmove(folding.out, p, tail);  // the text only moves towards its start
      folding.out += tail;
    } else {
      fold_.push_back(character);
      fold_.append(p, tail);
    }
    p = next;
    if (*p != '&' || !(character = PredefinedNear(p, textLast_, length))) return p;
  }
}

void TXMLReader::StopFoldingInPlace(TFolding& folding, const char* start) {
  // The text goes on in fold_, from what it holds so far.
  fold_.assign(start, folding.out ? folding.out : start);
  folding.out = nullptr;
}

TDOMNode* TXMLReader::KeepFoldedText(TDOMNode_WithChildren* element, const char* start,
                                     const TFolding& folding, bool hold) {
  if (!folding.out) {
    // Put together apart from the input: always a node of its own, read at its start.
    return TTreeBuilder::AddCopiedText(Document, element, fold_, start);
  }
  // Folded where it stands: a span of the input, held by the element when it is its only text.
  const std::string_view text(start, static_cast<std::size_t>(folding.out - start));
  TTreeBuilder::AddText(Document, element, text, textEnd_ + 1, true);
  return hold ? static_cast<TDOMNode*>(element) : TTreeBuilder::LastLinked(element);
}

void TXMLReader::FoldReference(TDOMNode_WithChildren* parent, char character, const char* at) {
  // The same as ReplaceEntityReference does once the reference's neighbours are known: the
  // character joins the text before it, or starts a text that the text after it will join.
  // The text is put together in fold_ and handed to its node when it is complete.
  TDOMNode* last = parent->LastChild();
  if (last && last->NodeType() == TEXT_NODE) {
    if (last != foldText_) {
      CommitFold();
      fold_.assign(last->NodeValue());
      foldText_ = last;
    }
    fold_.push_back(character);
  } else {
    CommitFold();
    TDOMText* text = TTreeBuilder::Add<TDOMText>(Document, parent, at);
    fold_.assign(1, character);
    foldText_ = text;
    last = text;
  }
  foldTarget_ = last;
}

void TXMLReader::CommitFold() {
  if (!foldText_) return;
  TTreeBuilder::CopyValue(foldText_, fold_);
  foldText_ = nullptr;
}

void TXMLReader::Complete(TDOMNode* node) {
  foldTarget_ = nullptr;
  // The text being put together is complete once the node it stands in is; handing it over
  // at the end of any node is no earlier than needed, and never too late. (Tested here, so
  // that the common case costs no call.)
  if (foldText_) CommitFold();
  // A folding reader is a plain TXMLReader, whose ResolveEntities would return at once for
  // the node it folded itself.
  if (folding_) return;
  ResolveEntities(node);
}

void TXMLReader::ExpectAttValue(TDOMAttr* attribute) {
  const char quote = *Cursor;
  if (quote != '\'' && quote != '"') RaiseError("Expected quotation marks");
  ++Cursor;
  const char* start = Cursor;
  // Values are mostly short and plain: one scan for the quote or "&" settles that case.
  const char* stop = FindEither(start, textEnd_, quote, '&');
  if (*stop == quote && stop != start) {
    // The attribute holds the value until its text child is asked for.
    TTreeBuilder::HoldText(attribute, {start, static_cast<std::size_t>(stop - start)});
    Cursor = stop + 1;
    Complete(attribute);
    return;
  }
  try {
    ReadValueChildren(attribute, quote);
  } catch (...) {
    // The attribute may be one that the caller destroys on the way out (the scratch attribute
    // of an attribute-list declaration): the text being folded into it is handed over while
    // it still exists, and forgotten.
    CommitFold();
    throw;
  }
  ++Cursor;
  Complete(attribute);
}

void TXMLReader::ReadValueChildren(TDOMAttr* attribute, char quote) {
  const char* start = Cursor;
  // The closing quote, or the end of the text when there is none: then the Expect below fails.
  const auto* close = static_cast<const char*>(
      std::memchr(Cursor, quote, static_cast<std::size_t>(textEnd_ - Cursor)));
  const char* end = close ? close : textEnd_;
  for (;;) {
    const auto* amp =
        static_cast<const char*>(std::memchr(Cursor, '&', static_cast<std::size_t>(end - Cursor)));
    if (!amp) break;
    Cursor = amp;
    if (Cursor != start) AppendText(attribute, start, Cursor);
    // A reference holds no quote, so it ends before the closing quote or fails.
    ParseReference(attribute, folding_);
    start = Cursor;
  }
  if (Cursor < end) Cursor = end;
  if (*Cursor != quote) Expect({&quote, 1});
  if (Cursor != start) AppendText(attribute, start, Cursor);
}

const char* TXMLReader::FoldValue(const char* start, const char* amp, char quote,
                                  std::string_view& value, bool& copy) {
  // Predefined references fold into the text around them, which then stays one text, as the
  // folding of the node path makes it. Anything else (character references, which split the
  // text, other entities, errors) is left to that path: null, and nothing changed.
  if (amp == textEnd_) return nullptr;
  // No reference holds a quote, so the value ends at the first one; folding only shortens
  // it, so its length bounds the folded text.
  const char* const close = FindEither(amp + 1, textEnd_, quote, quote);
  if (close == textEnd_) return nullptr;
  const auto length = static_cast<std::size_t>(close - start);
  // Sixteen bytes to spare: a piece of up to sixteen bytes is copied as one block.
  if (scratch_.size() < length + 16) scratch_.resize(std::max(length + 16, 2 * scratch_.size()));
  const std::size_t folded = FoldInto(scratch_.data(), start, amp, close);
  if (folded == kNotFolded) return nullptr;
  // Where the input is the reader's own and no line feed would move, the folded value goes
  // where the value stands, as a span of the input; else it is copied.
  const auto prefix = static_cast<std::size_t>(amp - start);
  if (writable_ && !std::memchr(amp, '\n', static_cast<std::size_t>(close - amp))) {
    char* out = const_cast<char*>(amp);
    std::memcpy(out, scratch_.data() + prefix, folded - prefix);
    value = {start, folded};
    copy = false;
  } else {
    value = {scratch_.data(), folded};
    copy = true;
  }
  return close;
}

std::size_t TXMLReader::FoldInto(char* out, const char* start, const char* amp,
                                 const char* close) const noexcept {
  char* const begin = out;
  const char* const readable = textEnd_ + 1;
  const char* p = start;
  const char* stop = amp;
  for (;;) {
    const auto size = static_cast<std::size_t>(stop - p);
    if (size <= 16 && readable - p >= 16) {
      std::memcpy(out, p, 16);
    } else if (size) {
      std::memcpy(out, p, size);
    }
    out += size;
    if (stop == close) return static_cast<std::size_t>(out - begin);
    // The reference at STOP, compared byte by byte with the five predefined ones.
    std::size_t referenceLength;
    const char character = PredefinedAt(stop, referenceLength);
    if (!character) return kNotFolded;
    *out++ = character;
    p = stop + referenceLength;
    // The next reference, or the closing quote (the first quote after AMP).
    stop = FindEither(p, textEnd_, *close, '&');
  }
}

void TXMLReader::ResolveEntities(TDOMNode* node) {
  TDOMNode* child = node->GetFirstChild();
  while (child) {
    TDOMNode* next = child->NextSibling();
    if (child->NodeType() == ENTITY_REFERENCE_NODE) {
      if (const char character = PredefinedEntity(child->NodeName())) {
        next = ReplaceEntityReference(node, child, character);
      }
    }
    child = next;
  }
}

TDOMNode* TXMLReader::ReplaceEntityReference(TDOMNode* node, TDOMNode* reference, char character) {
  TDOMNode* previous = reference->PreviousSibling();
  TDOMNode* following = reference->NextSibling();
  const std::string_view replacement(&character, 1);
  if (previous && previous->NodeType() == TEXT_NODE) {
    auto* text = static_cast<TDOMCharacterData*>(previous);
    text->AppendData(replacement);
    node->RemoveChild(reference);
    if (following && following->NodeType() == TEXT_NODE) {
      TDOMNode* after = following->NextSibling();
      text->AppendData(following->NodeValue());
      node->RemoveChild(following);
      return after;
    }
    return following;
  }
  // The text then begins where the reference was read.
  if (following && following->NodeType() == TEXT_NODE) {
    static_cast<TDOMCharacterData*>(following)->InsertData(0, replacement);
    TTreeBuilder::ReadWhere(following, reference);
    node->RemoveChild(reference);
    return following;
  }
  TUnlinked text(Document->CreateTextNode(replacement));
  TTreeBuilder::ReadWhere(text.get(), reference);
  node->ReplaceChild(text.get(), reference);
  text.release();
  return following;
}

// ---- document type definitions ----

void TXMLReader::ParseDoctypeDecl() {
  // The node is the document's DocType and last child from here on, before its name is read.
  auto* docType = TTreeBuilder::Add<TXMLReaderDocumentType>(Document, Document, Cursor - 9);
  static_cast<TXMLReaderDocument*>(Document)->SetDocType(docType);
  SkipWhitespace();
  TTreeBuilder::Name(docType, ExpectName());
  SkipWhitespace();
  if (Accept("[")) {
    ParseIntSubset();
    SkipWhitespace();
    Expect(">");
    return;
  }
  if (Accept(">")) return;
  ParseExternalID();  // when none follows, the Expect below reports what stands there
  SkipWhitespace();
  if (Accept("[")) {
    ParseIntSubset();
    SkipWhitespace();
  }
  Expect(">");
}

void TXMLReader::ParseIntSubset() {
  for (;;) {
    SkipWhitespace();
    if (!ParseMarkupDecl() && !ParsePEReference()) break;
  }
  Expect("]");
}

bool TXMLReader::ParseMarkupDecl() {
  bool consumed = false;
  while (ParseElementDecl() || ParseAttlistDecl() || ParseEntityDecl() || ParseNotationDecl() ||
         ParsePI() || ParseComment(Document) || SkipWhitespace()) {
    consumed = true;
  }
  return consumed;
}

void TXMLReader::ParseOccurrence() noexcept {
  if (!Accept("?") && !Accept("*")) Accept("+");
}

bool TXMLReader::ParseElementDecl() {
  if (!Accept("<!ELEMENT")) return false;
  ExpectWhitespace();
  ExpectName();
  ExpectWhitespace();
  if (Accept("EMPTY") || Accept("ANY")) {
  } else if (Accept("(")) {
    SkipWhitespace();
    if (Accept("#PCDATA")) {
      SkipWhitespace();
      if (!Accept(")")) {
        // Mixed content with names ends with ")*" only.
        do {
          Expect("|");
          SkipWhitespace();
          ExpectName();
          SkipWhitespace();
        } while (!Accept(")*"));
      }
    } else {
      ParseChildrenGroup();
      ParseOccurrence();
    }
  } else {
    RaiseError("Invalid content specification");
  }
  SkipWhitespace();
  Expect(">");
  return true;
}

bool TXMLReader::ParseContentParticle() {
  if (Accept("(")) return true;
  ExpectName();
  ParseOccurrence();
  return false;
}

void TXMLReader::ParseChildrenGroup() {
  // One separator per open group, NUL until the group's first separator fixes it. Nested
  // groups push here instead of recursing.
  std::string separators(1, '\0');
  SkipWhitespace();
  for (;;) {
    if (ParseContentParticle()) {  // a nested group opens
      separators.push_back('\0');
      SkipWhitespace();
      continue;
    }
    // After a particle of the innermost open group.
    for (;;) {
      SkipWhitespace();
      if (Accept(")")) {
        separators.pop_back();
        if (separators.empty()) return;
        ParseOccurrence();  // the closed group is a particle of the enclosing one
        continue;
      }
      char& separator = separators.back();
      if (separator == '\0') {
        if (*Cursor != '|' && *Cursor != ',') RaiseError("Expected \"|\" or \",\"");
        separator = *Cursor++;
      } else {
        Expect({&separator, 1});
      }
      SkipWhitespace();
      break;
    }
  }
}

bool TXMLReader::ParseAttlistDecl() {
  if (!Accept("<!ATTLIST")) return false;
  ExpectWhitespace();
  ExpectName();
  SkipWhitespace();
  while (!Accept(">")) {
    ExpectName();
    ExpectWhitespace();
    // Where one keyword begins another, the longer one is tried first.
    if (Accept("CDATA") || Accept("IDREFS") || Accept("IDREF") || Accept("ID") ||
        Accept("ENTITY") || Accept("ENTITIES") || Accept("NMTOKENS") || Accept("NMTOKEN")) {
    } else if (Accept("NOTATION")) {
      ExpectWhitespace();
      Expect("(");
      SkipWhitespace();
      ExpectName();
      SkipWhitespace();
      while (!Accept(")")) {
        Expect("|");
        SkipWhitespace();
        ExpectName();
        SkipWhitespace();
      }
    } else if (Accept("(")) {
      SkipWhitespace();
      ReadWhile(NameChars);
      SkipWhitespace();
      while (!Accept(")")) {
        Expect("|");
        SkipWhitespace();
        ReadWhile(NameChars);
        SkipWhitespace();
      }
    } else {
      RaiseError("Invalid tokenized type");
    }
    ExpectWhitespace();
    if (!Accept("#REQUIRED") && !Accept("#IMPLIED")) {
      Accept("#FIXED");
      SkipWhitespace();
      // The default value is checked through a scratch attribute that nothing keeps.
      TUnlinked scratch(TTreeBuilder::Scratch<TDOMAttr>(Document));
      ExpectAttValue(static_cast<TDOMAttr*>(scratch.get()));
    }
    SkipWhitespace();
  }
  return true;
}

bool TXMLReader::ParseEntityDecl() {
  if (!Accept("<!ENTITY")) return false;
  ExpectWhitespace();
  // The entity node collects the references of its value and is released with the
  // declaration: nothing links it into the tree.
  TUnlinked entity;
  auto newEntity = [this, &entity] {
    entity.reset(TTreeBuilder::Scratch<TDOMEntity>(Document));
    TTreeBuilder::Name(entity.get(), ExpectName());
    return static_cast<TDOMEntity*>(entity.get());
  };
  if (Accept("%")) {
    ExpectWhitespace();
    TDOMEntity* node = newEntity();
    ExpectWhitespace();
    if (!ParseEntityValue(node) && !ParseExternalID()) {
      RaiseError("Expected entity value or external ID");
    }
  } else {
    TDOMEntity* node = newEntity();
    ExpectWhitespace();
    if (!ParseEntityValue(node)) {
      ExpectExternalID();
      if (SkipWhitespace() && Accept("NDATA")) {
        ExpectWhitespace();
        ExpectName();
      }
    }
  }
  SkipWhitespace();
  Expect(">");
  return true;
}

bool TXMLReader::ParseEntityValue(TDOMNode_WithChildren* entity) {
  const char quote = *Cursor;
  if (quote != '\'' && quote != '"') return false;
  ++Cursor;
  for (;;) {
    while (*Cursor != quote && *Cursor != '%' && *Cursor != '&' && *Cursor != '\0') ++Cursor;
    if (*Cursor == quote) {
      ++Cursor;
      return true;
    }
    if (*Cursor == '\0') Expect({&quote, 1});
    if (!ParsePEReference()) ParseReference(entity);
  }
}

bool TXMLReader::ParseNotationDecl() {
  if (!Accept("<!NOTATION")) return false;
  ExpectWhitespace();
  ExpectName();
  ExpectWhitespace();
  if (!ParseExternalID(true)) RaiseError("Expected external or public ID");
  SkipWhitespace();
  Expect(">");
  return true;
}

bool TXMLReader::ParsePEReference() {
  if (!Accept("%")) return false;
  ExpectName();
  Expect(";");
  return true;
}

bool TXMLReader::ParseExternalID(bool inNotation) {
  std::string_view publicID;
  std::string_view systemID;
  bool found = true;
  if (Accept("SYSTEM")) {
    ExpectWhitespace();
    ParseSystemLiteral();  // read and dropped: a SYSTEM identifier records empty strings
  } else if (Accept("PUBLIC")) {
    ExpectWhitespace();
    publicID = ParsePubidLiteral();
    if (inNotation) {
      // A notation may give a public identifier alone.
      if (SkipWhitespace()) systemID = ParseSystemLiteral();
    } else {
      ExpectWhitespace();
      systemID = ParseSystemLiteral();
    }
  } else {
    found = false;
  }
  // The "html" record holds the last external identifier read while the document type
  // named "html" exists, whoever's it was.
  if (const TDOMDocumentType* docType = Document->DocType();
      docType && docType->NodeName() == "html") {
    SetHTMLExternalID(Document, "html", publicID, systemID);
  }
  return found;
}

void TXMLReader::ExpectExternalID() {
  if (!ParseExternalID()) RaiseError("Expected external ID");
}

std::string_view TXMLReader::ParseSystemLiteral() {
  const char quote = *Cursor;
  if (quote != '\'' && quote != '"') return {};  // no literal: empty, and no error here
  const char* start = ++Cursor;
  const auto* end = static_cast<const char*>(
      std::memchr(start, quote, static_cast<std::size_t>(textEnd_ - start)));
  Cursor = end ? end : textEnd_;
  const std::string_view literal(start, static_cast<std::size_t>(Cursor - start));
  Expect({&quote, 1});
  return literal;
}

std::string_view TXMLReader::ParsePubidLiteral() {
  char quote;
  if (Accept("'")) {
    quote = '\'';
  } else if (Accept("\"")) {
    quote = '"';
  } else {
    RaiseError("Expected quotation marks");
  }
  const char* start = Cursor;
  while (In(*Cursor, PubidChars) && *Cursor != quote) ++Cursor;
  const std::string_view literal(start, static_cast<std::size_t>(Cursor - start));
  Expect({&quote, 1});
  return literal;
}

}  // namespace norvex
