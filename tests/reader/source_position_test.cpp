// SPDX-License-Identifier: MIT
// Where each node was read: SourcePosition for every node kind, after line feeds, CR LF, lone
// carriage returns, tabs and multi-byte characters, for attributes kept compact and texts held
// by their element or attribute, after changes to the tree, and for nodes that were not read.
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <norvex/reader/xml_reader.h>
#include "tests/reader/read_helpers.h"
#include "tests/test_scale.h"

namespace norvex::test {
namespace {

std::string Where(const TDOMNode& node) {
  const auto position = SourcePosition(node);
  if (!position) return "-";
  return std::to_string(position->Line) + ":" + std::to_string(position->Pos);
}

std::string Label(const TDOMNode& node) {
  switch (node.NodeType()) {
    case TEXT_NODE:
      return "Text \"" + node.GetNodeValue() + "\"";
    case CDATA_SECTION_NODE:
      return "CDATA";
    case COMMENT_NODE:
      return "Comment";
    case ATTRIBUTE_NODE:
      return "Attr " + std::string(node.NodeName());
    case ELEMENT_NODE:
      return "Element " + std::string(node.NodeName());
    case ENTITY_REFERENCE_NODE:
      return "EntityRef " + std::string(node.NodeName());
    case DOCUMENT_TYPE_NODE:
      return "DocType " + std::string(node.NodeName());
    default:
      return "Node " + std::string(node.NodeName());
  }
}

// Every node under ROOT in document order, an element's attributes (and their children) right
// after it, one line each: its label and its position. ROOT's own attributes come first.
std::string Positions(const TDOMNode& root) {
  std::string out;
  std::vector<const TDOMNode*> stack;
  auto pushChildren = [&stack](const TDOMNode* node) {
    std::vector<const TDOMNode*> children;
    for (const TDOMNode* c = node->GetFirstChild(); c; c = c->NextSibling()) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  };
  pushChildren(&root);
  if (const TDOMNamedNodeMap* map = root.GetAttributes()) {
    for (std::int32_t i = map->Length() - 1; i >= 0; --i) stack.push_back(map->Item(i));
  }
  while (!stack.empty()) {
    const TDOMNode* node = stack.back();
    stack.pop_back();
    out += Label(*node) + " " + Where(*node) + "\n";
    pushChildren(node);
    if (const TDOMNamedNodeMap* map = node->GetAttributes()) {
      for (std::int32_t i = map->Length() - 1; i >= 0; --i) stack.push_back(map->Item(i));
    }
  }
  return out;
}

// A reader whose ResolveEntities is its own: it keeps no attribute compact and folds
// references only once a value or element is complete.
class TPlainReader : public TXMLReader {
 public:
  void ResolveEntities(TDOMNode* node) override { TXMLReader::ResolveEntities(node); }
};

struct PositionCase {
  std::string input;
  std::string expected;  // Positions() of the document
};

std::ostream& operator<<(std::ostream& out, const PositionCase& c) {
  // A long input by its size and its end, where its nodes are.
  if (c.input.size() > 200) {
    return out << "input of " << c.input.size()
               << " bytes ending: " << testing::PrintToString(c.input.substr(c.input.size() - 80));
  }
  return out << "input: " << testing::PrintToString(c.input);
}

class PositionTable : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionTable, EveryNode) {
  const auto document = ReadDocument(GetParam().input);
  EXPECT_EQ(Positions(*document), GetParam().expected);
  EXPECT_FALSE(SourcePosition(*document));
}

// The reader that makes every attribute a node and folds afterwards gives the same positions.
TEST_P(PositionTable, SameThroughNodesAndLateFolding) {
  const std::string text = GetParam().input;
  TPlainReader reader;
  std::unique_ptr<TXMLDocument> document;
  try {
    reader.ParseDocument(text.c_str(), "doc.xml");
  } catch (...) {
    delete reader.Document;
    throw;
  }
  document.reset(reader.Document);
  EXPECT_EQ(Positions(*document), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, PositionTable,
    testing::Values(
        PositionCase{"<a>\n<b/>\n\n  <c/></a>", "Element a 1:1\nElement b 2:1\nElement c 4:3\n"},
        // CR LF: the carriage return is the last position of its line.
        PositionCase{"<a>\r\n<b/>x\r\ny</a>",
                     "Element a 1:1\nElement b 2:1\nText \"x\r\ny\" 2:5\n"},
        // A carriage return alone ends no line.
        PositionCase{"<a>\r<b/>\r\r<c/></a>", "Element a 1:1\nElement b 1:5\nElement c 1:11\n"},
        PositionCase{"\t<a>\t\t<b/></a>", "Element a 1:2\nElement b 1:7\n"},
        // Bytes, not characters: "\xC3\xA9" is two positions.
        PositionCase{"<a>\xC3\xA9<b/>\n\xE2\x82\xAC<c/></a>",
                     "Element a 1:1\nText \"\xC3\xA9\" 1:4\nElement b 1:6\n"
                     "Text \"\n\xE2\x82\xAC\" 1:10\nElement c 2:4\n"}));

INSTANTIATE_TEST_SUITE_P(
    NodeKinds, PositionTable,
    testing::Values(
        PositionCase{"<?xml version='1.0'?>\n<!DOCTYPE d [<!--in-->]>\n<!--c-->\n<d/>",
                     "DocType d 2:1\nComment 2:14\nComment 3:1\nElement d 4:1\n"},
        PositionCase{"<a><![CDATA[x<y]]>t&e;u<!--c--></a>",
                     "Element a 1:1\nCDATA 1:4\nText \"t\" 1:19\nEntityRef e 1:20\n"
                     "Text \"u\" 1:23\nComment 1:24\n"},
        // A text joined from pieces begins at its first piece, a reference included.
        PositionCase{"<a><b/>x&amp;y&lt;</a>", "Element a 1:1\nElement b 1:4\nText \"x&y<\" 1:8\n"},
        PositionCase{"<a><b/>&lt;y</a>", "Element a 1:1\nElement b 1:4\nText \"<y\" 1:8\n"},
        // The only text of an element, folded, begins at its first piece too; whitespace
        // before a reference, which makes no text, is not part of it.
        PositionCase{"<a>\n x&amp;y</a>", "Element a 1:1\nText \"x&y\" 2:2\n"},
        PositionCase{"<a>\n &amp;y</a>", "Element a 1:1\nText \"&y\" 2:2\n"},
        PositionCase{"<a><?p?> &#65; &lt;y</a>", "Element a 1:1\nText \"<y\" 1:16\n"},
        PositionCase{"<a><b/> &amp;y <c/>\n&gt;</a>",
                     "Element a 1:1\nElement b 1:4\nText \"&y \" 1:9\nElement c 1:16\n"
                     "Text \">\" 2:1\n"},
        // Character references are dropped: the text after one begins after it.
        PositionCase{"<a><b/>&#65;y&#x42;z</a>",
                     "Element a 1:1\nElement b 1:4\nText \"y\" 1:13\nText \"z\" 1:20\n"}));

INSTANTIATE_TEST_SUITE_P(
    HeldForms, PositionTable,
    testing::Values(
        // Attributes kept as name and value pairs, with values short, long, empty and folded.
        PositionCase{"<a x=\"1\"  yy='a long value of many bytes' z=\"\">\n<b c=\"p&amp;q\"/></a>",
                     "Element a 1:1\nAttr x 1:4\nText \"1\" 1:7\n"
                     "Attr yy 1:11\nText \"a long value of many bytes\" 1:15\nAttr z 1:43\n"
                     "Element b 2:1\nAttr c 2:4\nText \"p&q\" 2:7\n"},
        PositionCase{"<a\n\tx = '1'\n\ty\t=\t\"&lt;2\"/>",
                     "Element a 1:1\nAttr x 2:2\nText \"1\" 2:7\nAttr y 3:2\nText \"<2\" 3:7\n"},
        // Byte 26 is whitespace to the reader, around "=" too.
        PositionCase{"<a x\x1a=\x1a'1' y\x1a\x1a=\"&lt;2\"/>",
                     "Element a 1:1\nAttr x 1:4\nText \"1\" 1:9\nAttr y 1:12\nText \"<2\" 1:17\n"},
        // Values with references folded, short and long, first in their tag or after others,
        // all of a tag's values folded, and one replacing the attribute the others are found by.
        PositionCase{
            "<a p='&lt;' q='&gt;1' r=\"a&amp;b that is longer\" s='2'/>",
            "Element a 1:1\nAttr p 1:4\nText \"<\" 1:7\nAttr q 1:13\nText \">1\" 1:16\n"
            "Attr r 1:23\nText \"a&b that is longer\" 1:26\nAttr s 1:50\nText \"2\" 1:53\n"},
        PositionCase{"<a\np='1'\nq='&lt;'\np='&gt;'/>",
                     "Element a 1:1\nAttr p 4:1\nText \">\" 4:4\nAttr q 3:1\nText \"<\" 3:4\n"},
        PositionCase{"<a p='1' q='&lt;' p='&gt;' r='&amp;'/>",
                     "Element a 1:1\nAttr p 1:19\nText \">\" 1:22\nAttr q 1:10\nText \"<\" 1:13\n"
                     "Attr r 1:28\nText \"&\" 1:31\n"},
        PositionCase{"<a p='&lt;' q='&gt;'>t</a>",
                     "Element a 1:1\nAttr p 1:4\nText \"<\" 1:7\nAttr q 1:13\nText \">\" 1:16\n"
                     "Text \"t\" 1:22\n"},
        PositionCase{"<a p='&lt;' q='&#65;'/>",
                     "Element a 1:1\nAttr p 1:4\nText \"<\" 1:7\nAttr q 1:13\n"},
        PositionCase{"<a p='1' q='&lt;' q='&gt;'/>",
                     "Element a 1:1\nAttr p 1:4\nText \"1\" 1:7\nAttr q 1:19\nText \">\" 1:22\n"},
        // The attribute the others are found by replaced by a later one of its name, whose
        // value is folded, or needs nodes.
        PositionCase{"<a p='&lt;' q='1' q='&gt;'/>",
                     "Element a 1:1\nAttr p 1:4\nText \"<\" 1:7\nAttr q 1:19\nText \">\" 1:22\n"},
        PositionCase{"<a p='&lt;' q='1' q='&#65;&e;'/>",
                     "Element a 1:1\nAttr p 1:4\nText \"<\" 1:7\nAttr q 1:19\nEntityRef e 1:27\n"},
        // The attribute the others are found by replaced by one whose value needs nodes,
        // with a folded value kept inline read before it, after it, or read again; and with
        // another attribute that tells where the tag is left.
        PositionCase{
            "<a q='1' p='&lt;' q='&e;'/>",
            "Element a 1:1\nAttr q 1:19\nEntityRef e 1:22\nAttr p 1:10\nText \"<\" 1:13\n"},
        PositionCase{"<a p='&lt;' q='1' p='&gt; and a long folded value' q='2' q='&e;'/>",
                     "Element a 1:1\nAttr p 1:19\nText \"> and a long folded value\" 1:22\n"
                     "Attr q 1:58\nEntityRef e 1:61\n"},
        PositionCase{
            "<a p='&lt;' q='1' p='&gt;' q='&e;'/>",
            "Element a 1:1\nAttr p 1:19\nText \">\" 1:22\nAttr q 1:28\nEntityRef e 1:31\n"},
        // A value that needs nodes turns the attributes read before it into nodes.
        PositionCase{"<a p='1' q='&lt;' r='&#65;' s='&gt;'/>",
                     "Element a 1:1\nAttr p 1:4\nText \"1\" 1:7\nAttr q 1:10\nText \"<\" 1:13\n"
                     "Attr r 1:19\nAttr s 1:29\nText \">\" 1:32\n"},
        // The later of two attributes of one name is the one kept.
        PositionCase{"<a x='1' x='22'/>", "Element a 1:1\nAttr x 1:10\nText \"22\" 1:13\n"},
        // A value with a reference that is not folded: the attribute and its children are nodes.
        PositionCase{"<a x='1' y='&#65;b&e;'/>",
                     "Element a 1:1\nAttr x 1:4\nText \"1\" 1:7\nAttr y 1:10\nText \"b\" 1:18\n"
                     "EntityRef e 1:19\n"},
        // The one text of an element, held by it, short and long, after what leaves no node.
        PositionCase{"<a b='>'>hi</a>",
                     "Element a 1:1\nAttr b 1:4\nText \">\" 1:7\nText \"hi\" 1:10\n"},
        PositionCase{"<a>\n  a text longer than sixteen bytes\n</a>",
                     "Element a 1:1\nText \"a text longer than sixteen bytes\n\" 2:3\n"},
        PositionCase{"<a> <?p x?> <?q?>\n &#65; t</a>", "Element a 1:1\nText \" t\" 2:7\n"},
        PositionCase{"<a x='1'><?p?>t</a>",
                     "Element a 1:1\nAttr x 1:4\nText \"1\" 1:7\nText \"t\" 1:15\n"},
        // What ends a processing instruction, a tag or a value only where it ends it: a "?"
        // or a ">" alone inside an instruction, and a ">", a "/" and the other quote inside
        // attribute values, before the text the element holds.
        PositionCase{"<a><?p x?y?>t</a>", "Element a 1:1\nText \"t\" 1:13\n"},
        PositionCase{"<a><?p x>y?\?>t</a>", "Element a 1:1\nText \"t\" 1:14\n"},
        PositionCase{"<a b='x/>y' c=\">'\">t</a>",
                     "Element a 1:1\nAttr b 1:4\nText \"x/>y\" 1:7\nAttr c 1:13\nText \">'\" 1:16\n"
                     "Text \"t\" 1:20\n"},
        // Line feeds after a folded reference, in the text after it, in whitespace between two
        // references, in an attribute value: the nodes after them are on the lines after.
        PositionCase{"<a>&lt;\n&gt;xyz<b/></a>",
                     "Element a 1:1\nText \"<>xyz\" 1:4\nElement b 2:8\n"},
        PositionCase{"<a>x&amp;y\nz<b/></a>",
                     "Element a 1:1\nText \"x&y\nz\" 1:4\nElement b 2:2\n"},
        PositionCase{"<r><a p='&lt;\nq'/><b/></r>",
                     "Element r 1:1\nElement a 1:4\nAttr p 1:7\nText \"<\nq\" 1:10\n"
                     "Element b 2:5\n"},
        // A ">" inside a comment or a CDATA section before the text.
        PositionCase{"<a><!--x>y-->t</a>", "Element a 1:1\nComment 1:4\nText \"t\" 1:14\n"},
        PositionCase{"<a><![CDATA[x>y]]>t</a>", "Element a 1:1\nCDATA 1:4\nText \"t\" 1:19\n"}));

// A row whose text (a line end, "x" and a line end) begins at offset AT of the input, after
// a comment of 64-byte lines that fills the input up to it, with elements right before and
// after the text. The line index counts line feeds in blocks of 4 KiB: AT near a multiple of
// 4096 puts the text, its line feeds and the line after it before, at and after a block's
// first byte.
PositionCase AroundABlockStart(std::size_t at, const std::string& lineEnd) {
  const std::size_t fill = at - 14;  // "<a><!--" and "--><b/>"
  const std::size_t lines = fill / 64;
  std::string input = "<a><!--";
  for (std::size_t i = 0; i < lines; ++i) input.append(63, 'x').append("\n");
  input.append(fill % 64, 'x').append("--><b/>");
  const std::size_t lineStart = 7 + 64 * lines;  // of the line of <b/> and the text
  const std::string line = std::to_string(lines + 1);
  input += lineEnd + "x" + lineEnd + "<c/></a>";
  return {input, "Element a 1:1\nComment 1:4\nElement b " + line + ":" +
                     std::to_string(at - 4 - lineStart + 1) + "\nText \"" + lineEnd + "x" +
                     lineEnd + "\" " + line + ":" + std::to_string(at - lineStart + 1) +
                     "\nElement c " + std::to_string(lines + 3) + ":1\n"};
}

INSTANTIATE_TEST_SUITE_P(
    BlockStarts, PositionTable,
    testing::Values(
        // The text begins on a line feed that is the first block's last byte, the second
        // block's first byte, or the byte after it; and it ends where the element after it
        // begins the line that starts the second block.
        AroundABlockStart(4095, "\n"), AroundABlockStart(4096, "\n"), AroundABlockStart(4097, "\n"),
        AroundABlockStart(4093, "\n"),
        // The same with CR LF, whose line feed is the text's second byte.
        AroundABlockStart(4094, "\r\n"), AroundABlockStart(4095, "\r\n"),
        AroundABlockStart(4096, "\r\n"), AroundABlockStart(4091, "\r\n"),
        // The start of a later block, with the line feeds of two blocks before it.
        AroundABlockStart(8192, "\n"), AroundABlockStart(8191, "\r\n")));

// Past the number of attributes kept compact, with folded values before and after that point.
TEST(SourcePosition, ManyAttributes) {
  for (const int plainEvery : {3, 0}) {  // every third value plain, or none
    std::string text = "<a";
    std::string expected = "Element a 1:1\n";
    for (int i = 0; i < 40; ++i) {
      std::string name = std::to_string(i);
      name.insert(0, 1, 'n');
      const bool folded = plainEvery == 0 || i % plainEvery != plainEvery - 1;
      const std::size_t at = text.size() + 2;  // after the space
      text.append(" ").append(name).append("='");
      text.append(folded ? "&lt;" : std::to_string(i)).append("'");
      expected.append("Attr ").append(name).append(" 1:").append(std::to_string(at));
      expected.append("\nText \"").append(folded ? "<" : std::to_string(i)).append("\" 1:");
      expected.append(std::to_string(at + name.size() + 2)).append("\n");
    }
    text += "/>";
    EXPECT_EQ(Positions(*ReadDocument(text)), expected) << "plain every " << plainEvery;
  }
}

// A full map of values kept inline: the next attribute of a name already read makes one of
// them tell where the tag is; a later attribute of that name then replaces it, with a value
// that needs nodes, is plain, or is kept inline too.
TEST(SourcePosition, FullMapWithItsAnchorReplaced) {
  const struct {
    const char* value;
    const char* node;  // the node the value makes
  } lasts[] = {{"&e;", "EntityRef e"}, {"2", "Text \"2\""}, {"&gt;", "Text \">\""}};
  for (const auto& last : lasts) {
    std::string text = "<a";
    std::string expected = "Element a 1:1\n";
    for (int i = 0; i < 31; ++i) {
      std::string name = std::to_string(i);
      name.insert(0, 1, 'n');
      const std::size_t at = text.size() + 2;
      text.append(" ").append(name).append("='&lt;'");
      expected.append("Attr ").append(name).append(" 1:").append(std::to_string(at));
      expected.append("\nText \"<\" 1:").append(std::to_string(at + name.size() + 2));
      expected.append("\n");
    }
    text.append(" p='&lt;'");
    const std::size_t at = text.size() + 2;
    text.append(" p='").append(last.value).append("'/>");
    expected.append("Attr p 1:").append(std::to_string(at)).append("\n").append(last.node);
    expected.append(" 1:").append(std::to_string(at + 3)).append("\n");
    EXPECT_EQ(Positions(*ReadDocument(text)), expected) << "last value " << last.value;
  }
}

// Every start tag of up to two attributes from a few names, value kinds (plain, empty, folded
// short and long, needing nodes) and ways of writing "=", after none or 30 to 32 values that fill
// the compact map (folded ones kept inline, or plain ones), read by both readers: the same
// positions, and one for every node.
TEST(SourcePosition, ShortTagsThroughBothReaders) {
  std::vector<std::string> atoms;
  for (const char* name : {"p", "q"}) {
    for (const char* value :
         {"'1'", "''", "'&lt;'", "'&gt; a long folded value'", "'&e;'", "'&#65;'", "'a&amp;b'"}) {
      for (const char* eq : {"=", " = "}) atoms.push_back(std::string(" ") + name + eq + value);
    }
  }
  std::vector<std::string> prefixes{""};
  // A small run (valgrind, sanitizers) keeps the fullest map of folded values only.
  for (const int count : {30, 31, 32}) {
    for (const char* value : {"='&lt;'", "='1'"}) {
      if (SmallTestRun() && (count != 31 || value[2] != '&')) continue;
      std::string prefix;
      for (int i = 0; i < count; ++i) prefix.append(" f").append(std::to_string(i)).append(value);
      prefixes.push_back(prefix);
    }
  }
  std::vector<std::string> tags;
  for (const std::string& prefix : prefixes) {
    tags.push_back(prefix);
    for (const std::string& first : atoms) {
      tags.push_back(prefix + first);
      for (const std::string& second : atoms) tags.push_back(prefix + first + second);
    }
  }
  for (const std::string& tag : tags) {
    const std::string text = "<a" + tag + "><b" + tag + "/></a>";
    const std::string plain = Positions(*ReadDocument(text));
    TPlainReader reader;
    reader.ParseDocument(text.c_str(), "doc.xml");
    const std::unique_ptr<TXMLDocument> document(reader.Document);
    ASSERT_EQ(plain, Positions(*document)) << text;
    ASSERT_EQ(plain.find(" -\n"), std::string::npos) << text;
  }
}

TEST(SourcePosition, StaysAfterTreeChanges) {
  const auto document = ReadDocument("<r>\n<a x='1'>t</a>\n<b>u</b>\n</r>");
  TDOMNode* root = document->GetFirstChild();
  TDOMNode* a = root->GetFirstChild();
  TDOMNode* b = a->NextSibling();
  // Moving, renaming and changing a text's data leave every position as it was.
  b->AppendChild(a);
  a->SetNodeName("renamed");
  static_cast<TDOMText*>(b->GetFirstChild())->AppendData("more");
  root->InsertBefore(document->CreateComment("new"), b);
  EXPECT_EQ(Positions(*root),
            "Comment -\nElement b 3:1\nText \"umore\" 3:4\nElement renamed 2:1\nAttr x 2:4\n"
            "Text \"1\" 2:7\nText \"t\" 2:10\n");
}

TEST(SourcePosition, NoneForNodesNotRead) {
  const auto document = ReadDocument("<r a='1' b='2'><e x='y'>t</e><f>u</f></r>");
  TDOMNode* root = document->GetFirstChild();
  // Created nodes.
  EXPECT_EQ(Where(*root->AppendChild(document->CreateElement("n"))), "-");
  EXPECT_EQ(Where(*root->AppendChild(document->CreateTextNode("t"))), "-");
  EXPECT_EQ(Where(*root->AppendChild(document->CreateComment("c"))), "-");
  std::unique_ptr<TDOMNode> attribute(document->CreateAttribute("z"));
  EXPECT_EQ(Where(*attribute), "-");
  // A deep copy, of an element whose attributes are still compact and whose text is held.
  TDOMNode* e = root->GetFirstChild();
  std::unique_ptr<TDOMNode> copy(e->CloneNode(true));
  EXPECT_EQ(Where(*copy), "-");
  EXPECT_EQ(Positions(*copy), "Attr x -\nText \"y\" -\nText \"t\" -\n");
  std::unique_ptr<TDOMNode> rootCopy(root->CloneNode(true));
  EXPECT_EQ(Where(*rootCopy), "-");
  // The text SetNodeValue makes: of an attribute whose text is still held, of one whose text
  // is a node already, and of an element.
  TDOMNamedNodeMap* attributes = root->GetAttributes();
  attributes->Item(0)->SetNodeValue("new");
  EXPECT_EQ(Where(*attributes->Item(0)), "1:4");
  EXPECT_EQ(Where(*attributes->Item(0)->GetFirstChild()), "-");
  TDOMNode* b = attributes->Item(1);
  EXPECT_EQ(Where(*b->GetFirstChild()), "1:13");
  b->SetNodeValue("new");
  EXPECT_EQ(Where(*b->GetFirstChild()), "-");
  EXPECT_EQ(Where(*b), "1:10");
  TDOMNode* f = e->NextSibling();
  EXPECT_EQ(Where(*f), "1:30");
  f->GetFirstChild()->SetNodeValue("v");  // the text read stays the text read
  EXPECT_EQ(Where(*f->GetFirstChild()), "1:33");
}

// A read that fails inside a start tag leaves nothing behind for the next read of the reader
// (it used to leave the tag's bookkeeping set, and the next read crashed on it).
TEST(SourcePosition, ReaderReusedAfterAFailedTag) {
  TXMLReader reader;
  EXPECT_THROW(reader.ParseDocument("<a p='&lt;' q='&gt;' s='&amp;' t='&lt;' x", "one.xml"),
               EXMLReadError);
  delete reader.Document;
  reader.ParseDocument("<b y='0' s='&lt;' t='&gt;' u='2' x='3' x='&e;'/>", "two.xml");
  std::unique_ptr<TXMLDocument> document(reader.Document);
  EXPECT_EQ(Positions(*document),
            "Element b 1:1\nAttr y 1:4\nText \"0\" 1:7\nAttr s 1:10\nText \"<\" 1:13\n"
            "Attr t 1:19\nText \">\" 1:22\nAttr u 1:28\nText \"2\" 1:31\nAttr x 1:40\n"
            "EntityRef e 1:43\n");
}

// A node that outlives its document still finds the input it was read from.
TEST(SourcePosition, NodeOutlivesItsDocument) {
  auto document = ReadDocument("<r>\n<e>t</e></r>");
  TDOMNode* root = document->GetFirstChild();
  TDOMNode* e = root->GetFirstChild();
  e->GetFirstChild();  // a text made after its document is gone belongs to no document
  // Taken out of the tree alive: appended to an unattached element of the same document.
  std::unique_ptr<TDOMNode> holder(document->CreateElement("h"));
  holder->AppendChild(e);
  document.reset();
  EXPECT_EQ(Positions(*holder), "Element e 2:1\nText \"t\" 2:4\n");
}

// Threads asking at once, the first queries of a document among them, agree with one thread.
TEST(SourcePosition, ThreadsAskAtOnce) {
  std::string text = "<r>";
  for (int i = 0; i < 2000; ++i) text += "\n<e i='" + std::to_string(i) + "'>t</e>";
  text += "</r>";
  for (int round = 0; round < 3; ++round) {
    const auto document = ReadDocument(text);
    // Every node made first, so that the threads only read.
    std::vector<const TDOMNode*> nodes;
    for (const TDOMNode* e = document->GetFirstChild()->GetFirstChild(); e; e = e->NextSibling()) {
      nodes.push_back(e);
      nodes.push_back(e->GetAttributes()->Item(0));
      nodes.push_back(e->GetFirstChild());
    }
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&nodes, &seen, t] {
        for (const TDOMNode* node : nodes) seen[t] += Where(*node) + " ";
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
      const std::string line = std::to_string(i + 2);
      expected += line + ":1 " + line + ":4 " + line + ":" +
                  std::to_string(9 + std::to_string(i).size()) + " ";
    }
    for (const std::string& s : seen) EXPECT_EQ(s, expected);
  }
}

#if defined(__linux__)
// Offsets, lines and positions past 2^32 bytes of input. The input is one piece of whitespace
// mapped again and again, so that 4 GiB of it take 2 MiB of memory, followed by a document.
TEST(SourcePosition, PastFourGiB) {
  if (SmallTestRun()) GTEST_SKIP() << "reads 4 GiB, too slow under the sanitizers";
  constexpr std::size_t kPiece = std::size_t{2} << 20;
  constexpr std::size_t kPieces = ((std::size_t{1} << 32) / kPiece) + 1;
  constexpr std::size_t kFill = kPiece * kPieces;
  const long page = ::sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  const int fd = ::memfd_create("norvex-fill", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPiece)), 0);
  const std::size_t tail = static_cast<std::size_t>(page);
  auto* base = static_cast<char*>(
      ::mmap(nullptr, kFill + tail, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  bool mapped = true;
  for (std::size_t i = 0; i < kPieces && mapped; ++i) {
    mapped = ::mmap(base + i * kPiece, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                    0) != MAP_FAILED;
  }
  mapped = mapped && ::mmap(base + kFill, tail, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
  ::close(fd);
  ASSERT_TRUE(mapped);
  const char document[] = "<r a='1'>\n<e/>t</r>";
  std::memcpy(base + kFill, document, sizeof document);  // its NUL ends the text
  const std::string r = std::to_string(kFill + 1);
  const struct {
    char last;  // the last byte of every piece, which is otherwise all spaces
    std::string expected;
  } rows[] = {
      {' ', "Element r 1:" + r + "\nAttr a 1:" + std::to_string(kFill + 4) + "\nText \"1\" 1:" +
                std::to_string(kFill + 7) + "\nElement e 2:1\nText \"t\" 2:5\n"},
      {'\n', "Element r " + std::to_string(kPieces + 1) + ":1\nAttr a " +
                 std::to_string(kPieces + 1) + ":4\nText \"1\" " + std::to_string(kPieces + 1) +
                 ":7\nElement e " + std::to_string(kPieces + 2) + ":1\nText \"t\" " +
                 std::to_string(kPieces + 2) + ":5\n"},
  };
  for (const auto& row : rows) {
    std::memset(base, ' ', kPiece);
    base[kPiece - 1] = row.last;
    TXMLReader reader;
    try {
      reader.ParseDocument(base, "big.xml");
    } catch (...) {
      delete reader.Document;
      throw;
    }
    const std::unique_ptr<TXMLDocument> owner(reader.Document);
    EXPECT_EQ(Positions(*owner), row.expected);
  }
  ::munmap(base, kFill + tail);
}
#endif

}  // namespace
}  // namespace norvex::test
