// SPDX-License-Identifier: MIT
#pragma once
// TXMLReader: the non-validating XML reader. It works on the whole input held in memory as
// bytes followed by one NUL end marker, builds the document tree while it reads, and stops at
// the first syntax error with an EXMLReadError that names the file, the line and the position.
//
// Nesting is read with explicit state instead of recursion (the open elements are found
// through the parent links of the tree being built, the open groups of a content model on a
// small stack), so depth is bounded by memory only.

#include <cstdint>
#include <string>
#include <string_view>

#include <norvex/dom/document.h>
#include <norvex/dom/dom_string.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include <norvex/platform/export.h>
#include <norvex/reader/reader_document.h>
#include <norvex/reader/xml_read_error.h>

namespace norvex {

namespace detail {
struct ReaderEntry;
}

class TDOMAttr;
class TDOMElement;
class TDOMNamedNodeMap;

class NORVEX_API TXMLReader {
 public:
  // Sets of byte values, as bits of one class table. No byte from 128 to 255 is in any set.
  enum TCharSet : std::uint16_t {
    WhitespaceChars = 1 << 0,  // tab, line feed, carriage return, byte 26, space
    NameStartChars = 1 << 1,   // ":", "A".."Z", "_", "a".."z"
    NameChars = 1 << 2,        // NameStartChars, "-", ".", "0".."9"
    VersionNumChars = 1 << 3,  // "-", ".", "0".."9", ":", "A".."Z", "_", "a".."z"
    EncNameChars = 1 << 4,     // "-", ".", "0".."9", "A".."Z", "_", "a".."z"
    PubidChars = 1 << 5,       // the public identifier characters of XML 1.0
    DigitChars = 1 << 6,       // "0".."9"
    HexDigitChars = 1 << 7,    // "0".."9", "A".."F", "a".."f"
    LetterChars = 1 << 8,      // "A".."Z", "a".."z"
  };

  TXMLReader() = default;
  TXMLReader(const TXMLReader&) = delete;
  TXMLReader& operator=(const TXMLReader&) = delete;
  // Releases the reader's own state only: the document is never destroyed by the reader.
  virtual ~TXMLReader() = default;

  // Reads TEXT, which ends at its first NUL byte, as a whole document into a new
  // TXMLReaderDocument held in Document. Names and values of the new nodes may point into
  // TEXT, so TEXT must live as long as the document (the entry points hand it to the
  // document's store). Raises EXMLReadError; Document then holds the partial document, which
  // the caller destroys.
  void ParseDocument(const char* text, std::string_view fileName);
  // Reads TEXT as a stand-alone DTD into a new document that holds only the DTD's comments.
  // Reading ends without error at the first text that is not a declaration, a comment, a
  // processing instruction or whitespace. TEXT and errors as for ParseDocument.
  void ParseStandaloneDTD(const char* text, std::string_view fileName);

  // Replaces the entity-reference children of NODE that name a predefined entity ("amp",
  // "apos", "gt", "lt", "quot") with their character, merged into neighbouring text. The
  // reader calls it for every attribute value and every element once they are complete.
  virtual void ResolveEntities(TDOMNode* node);

  const char* Cursor = nullptr;      // the next unread byte
  const char* TextStart = nullptr;   // the origin of lines and positions in messages
  std::string FileName;              // names the input in messages
  TXMLDocument* Document = nullptr;  // the document being built; not owned by the reader

 protected:
  // ---- lexical primitives ----
  // Raises EXMLReadError "In <FileName> (line <n> pos <n>): DESCRIPTION" for the Cursor.
  [[noreturn]] void RaiseError(std::string_view description) const;
  bool SkipWhitespace() noexcept;
  void ExpectWhitespace();
  bool Accept(std::string_view literal) noexcept;
  void Expect(std::string_view literal);
  std::string_view ReadWhile(TCharSet set) noexcept;
  bool ParseName(std::string_view& name) noexcept;
  std::string_view ExpectName();
  bool ParseEq() noexcept;
  void ExpectEq();

  // ---- comments, processing instructions, misc items ----
  void ParseMisc(TDOMNode_WithChildren* owner);
  bool ParseComment(TDOMNode_WithChildren* owner);
  bool ParsePI();

  // ---- document and prolog ----
  void ParseProlog();
  std::string_view ParseEncodingDecl();
  std::string_view ParseEncName();

  // ---- elements, attributes, content, references ----
  void ExpectElement(TDOMNode_WithChildren* parent);
  bool ParseElement(TDOMNode_WithChildren* parent);
  bool ParseCharData(TDOMNode_WithChildren* element);
  bool ParseCDSect(TDOMNode_WithChildren* element);
  bool ParseReference(TDOMNode_WithChildren* parent);
  void ExpectAttValue(TDOMAttr* attribute);
  // Folds REFERENCE, a child of NODE, into text as CHARACTER; returns the child of NODE
  // with which the walk of ResolveEntities goes on.
  TDOMNode* ReplaceEntityReference(TDOMNode* node, TDOMNode* reference, char character);

  // ---- document type definitions ----
  void ParseDoctypeDecl();
  void ParseIntSubset();
  bool ParseMarkupDecl();
  bool ParseElementDecl();
  void ParseChildrenGroup();
  bool ParseContentParticle();
  bool ParseAttlistDecl();
  bool ParseEntityDecl();
  bool ParseEntityValue(TDOMNode_WithChildren* entity);
  bool ParseNotationDecl();
  bool ParsePEReference();
  bool ParseExternalID() { return ParseExternalID(false); }
  void ExpectExternalID();
  std::string_view ParseSystemLiteral();
  std::string_view ParsePubidLiteral();

 private:
  friend struct detail::ReaderEntry;
  // ParseDocument and ParseStandaloneDTD for a TEXT whose first NUL byte is known to be END,
  // for the entry points, which find it while they copy or read the text. WRITABLE: the text
  // is the reader's own to change, so that a text or value with predefined references is
  // folded where it stands.
  void ParseDocument(const char* text, const char* end, std::string_view fileName, bool writable);
  void ParseStandaloneDTD(const char* text, const char* end, std::string_view fileName,
                          bool writable);
  void Start(const char* text, const char* end, std::string_view fileName, bool writable);
  // Reads the start tag whose name begins at the Cursor, appends the new element to PARENT
  // and reads its attributes; EMPTY tells whether it was an empty-element tag.
  TDOMElement* ParseStartTag(TDOMNode_WithChildren* parent, bool& empty);
  // Reads the end tag of ELEMENT at the Cursor; inline in ParseElement's loop.
  [[gnu::always_inline]] inline void ReadEndTag(const TDOMNode_WithChildren* element);
  // Reads the attributes at the Cursor that have the common form, name="value" with no space
  // around "=" and a value of plain text or predefined references, up to the first that has
  // another form, for a folding reader.
  void ReadCompactAttributes();
  // Reads the attribute at the Cursor, whatever its form.
  void ReadAttribute();
  // Reads the "=" and the value of the attribute NAME, whose name has just been read, into the
  // element's map when the value is plain text or predefined references; false, with the
  // Cursor where it was, otherwise.
  bool ReadCompactValue(std::string_view name);
  // Keeps the attribute NAME with VALUE, which begins at VALUESTART in the text (COPY: VALUE
  // is bytes put together apart from it). Inline in the loops over attributes.
  [[gnu::always_inline]] inline void KeepAttribute(std::string_view name, std::string_view value,
                                                   const char* valueStart, bool copy,
                                                   const char* readable);
  // KeepAttribute for an element that holds its attributes as nodes.
  [[gnu::noinline]] void KeepAttributeNode(std::string_view name, std::string_view value,
                                           const char* valueStart, bool copy);
  // Reads the value of ATTRIBUTE from after its opening QUOTE into its children.
  void ReadValueChildren(TDOMAttr* attribute, char quote);
  // The value from START, after its opening QUOTE, whose first "&" (or the end marker) is at
  // AMP, with its predefined references folded: into VALUE, where the value stands when the
  // text may be changed there, else into scratch_ (COPY set). Returns the closing quote, or null
  // (and nothing changed) when the value is to be read into a node (other references, errors).
  const char* FoldValue(const char* start, const char* amp, char quote, std::string_view& value,
                        bool& copy);
  // Folds the value from START to CLOSE, its closing quote, whose first reference is at AMP,
  // into OUT, which has room for its length and sixteen bytes more; returns the folded length,
  // or kNotFolded for a reference that is not predefined.
  static constexpr std::size_t kNotFolded = ~std::size_t{0};
  std::size_t FoldInto(char* out, const char* start, const char* amp,
                       const char* close) const noexcept;
  void AppendText(TDOMNode_WithChildren* parent, const char* begin, const char* end);
  // AppendText for a text that joins none before it: held by PARENT when it is its first
  // child, otherwise a new text node. Inline in AppendText and in ReadCharData. INELEMENT:
  // PARENT is known to be an element (a constant where it is inlined).
  [[gnu::always_inline]] inline void AppendNewText(TDOMNode_WithChildren* parent, const char* begin,
                                                   const char* end, bool inElement = false);
  // ParseCharData itself, inline in ParseElement's content loop: a call for each run of
  // character data costs about as much as the scan of a short run. INELEMENT: as for
  // AppendNewText. NONEMPTY: the Cursor is known to stand on a byte that does not end
  // character data, so that the run is not empty (a constant where it is inlined).
  [[gnu::always_inline]] inline bool ReadCharData(TDOMNode_WithChildren* element,
                                                  bool inElement = false, bool nonEmpty = false);
  // Appends the text from BEGIN to END to the text a reference was just folded into, when
  // that is still PARENT's last child; false (and nothing done) otherwise. Clears foldTarget_.
  [[gnu::noinline]] bool JoinFolded(TDOMNode_WithChildren* parent, const char* begin,
                                    const char* end);
  // Reads a reference like ParseReference; with FOLD, a predefined one goes straight into
  // the text it would be folded into.
  bool ParseReference(TDOMNode_WithChildren* parent, bool fold);
  // AT is the reference's "&".
  void FoldReference(TDOMNode_WithChildren* parent, char character, const char* at);
  // Reads, when the predefined reference at AMP starts a new text of ELEMENT, that text: the
  // character data from BEGIN (null when what stands before AMP makes no text) and the
  // predefined references and character data after AMP, up to the first other markup,
  // folded. False when the reference is of another kind or joins a text that is already there:
  // the text from BEGIN is then appended as it stands, the reference is not read, and
  // ParseReference reads it.
  [[gnu::noinline]] bool FoldText(TDOMNode_WithChildren* element, const char* begin,
                                  const char* amp);
  // Where FoldText puts the folded text: where it stands in the text, up to OUT, or (OUT null)
  // in fold_; and whether the last reference had text after it.
  struct TFolding {
    char* out;
    bool tailText;
  };
  // Folds the reference at P (its CHARACTER and LENGTH) and the references and character data
  // that follow it up to the first other markup, into FOLDING, for a text that begins at START;
  // returns where the folding stopped.
  const char* FoldReferences(TFolding& folding, const char* start, const char* p, char character,
                             std::size_t length);
  // Goes on folding in fold_, from the text folded where it stands since START.
  void StopFoldingInPlace(TFolding& folding, const char* start);
  // Appends the text FoldText folded, which begins at START, to ELEMENT (HOLD: as its held
  // text); returns the node that holds it.
  TDOMNode* KeepFoldedText(TDOMNode_WithChildren* element, const char* start,
                           const TFolding& folding, bool hold);
  // Calls ResolveEntities for NODE, whose value or content has just been read.
  void Complete(TDOMNode* node);
  bool ParseExternalID(bool inNotation);
  void ParseOccurrence() noexcept;
  // The first position from P on where the end marker stands or follows, or where A and B
  // stand side by side.
  const char* ScanToPair(const char* p, char a, char b) const noexcept;

  const char* textEnd_ = nullptr;  // the end marker: the first NUL byte of the text
  // Where the last sixteen bytes before the end marker begin, as a number (0 for a shorter
  // text): the scans of character data read a block while they are at most there.
  std::uintptr_t textLast_ = 0;
  // True while this is a plain TXMLReader, whose ResolveEntities nobody has replaced: it then
  // folds predefined references while it reads, which gives the same tree as creating the
  // reference nodes and folding them when the value or element is complete.
  bool folding_ = false;
  bool writable_ = false;  // the text is the reader's own (see ParseDocument)
  // The text node that the last predefined reference went into, while it is the last child of
  // its parent: text that follows directly joins it, as the folding joins the following text.
  TDOMNode* foldTarget_ = nullptr;
  // The text node whose value the folding is putting together in fold_, and that value; its
  // node gets it (CommitFold) when the node or element holding it is complete.
  TDOMNode* foldText_ = nullptr;
  std::string fold_;
  void CommitFold();
  // The bytes a value with references is folded into (never shrunk).
  std::string scratch_;
  std::int32_t lastAttributeCount_ = 0;  // attributes in the last start tag
  detail::TStartTag tag_;                // the start tag being read
};

}  // namespace norvex
