// SPDX-License-Identifier: MIT
// A million levels deep and a million children wide: building, copying, listing, normalizing
// and destroying such trees must work on the default stack (none of them may recurse per level
// or per sibling).

#include <memory>
#include <string>

#include "tests/dom/dom_test_support.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

using testing::LinksConsistent;

const int kMillion = TestScaled(1000000);

// Walks ORIGINAL and COPY side by side in pre-order and counts the nodes where they differ in
// class, name or value, or where the copy is not a new node of OWNER.
std::size_t Differences(const TDOMNode* original, const TDOMNode* copy, const TDOMDocument* owner) {
  std::size_t differences = 0;
  const TDOMNode* a = original;
  const TDOMNode* b = copy;
  while (a && b) {
    if (a == b || std::string_view(a->ClassName()) != b->ClassName() ||
        a->NodeName() != b->NodeName() || a->GetNodeValue() != b->GetNodeValue() ||
        b->OwnerDocument() != owner) {
      ++differences;
    }
    const TDOMNamedNodeMap* am = a->GetAttributes();
    const TDOMNamedNodeMap* bm = b->GetAttributes();
    if ((am == nullptr) != (bm == nullptr) || (am && am->Length() != bm->Length())) ++differences;
    if (a->GetFirstChild() || b->GetFirstChild()) {
      if (!a->GetFirstChild() || !b->GetFirstChild()) return differences + 1;
      a = a->GetFirstChild();
      b = b->GetFirstChild();
      continue;
    }
    while (a != original && !a->NextSibling()) {
      if (b->NextSibling()) return differences + 1;
      a = a->ParentNode();
      b = b->ParentNode();
    }
    if (a == original) break;
    if (!b->NextSibling()) return differences + 1;
    a = a->NextSibling();
    b = b->NextSibling();
  }
  return differences;
}

TEST(Scale, AMillionNestedElements) {
  TXMLDocument doc;
  TDOMElement* top = doc.CreateElement("top");
  doc.AppendChild(top);
  TDOMNode* bottom = top;
  for (int i = 0; i < kMillion; ++i) {
    TDOMElement* e = doc.CreateElement(i % 2 ? "odd" : "even-level-name-on-the-heap");
    if (i % 1000 == 0)
      e->Attributes().SetNamedItem(testing::MakeAttribute(doc, "level", std::to_string(i)));
    bottom = bottom->AppendChild(e);
  }
  bottom->AppendChild(doc.CreateTextNode("bottom"));
  std::size_t count = 0;
  ASSERT_TRUE(LinksConsistent(&doc, &count));
  EXPECT_EQ(count, 2u + kMillion + 1 + 2 * (kMillion / 1000));

  // Moving the chain's lower half up walks a million ancestors once.
  TDOMNode* middle = top;
  for (int i = 0; i < kMillion / 2; ++i) middle = middle->GetFirstChild();
  TDOMNode* cut = middle->GetFirstChild();
  doc.AppendChild(cut);
  EXPECT_FALSE(middle->HasChildNodes());
  EXPECT_EQ(doc.LastChild(), cut);
  middle->AppendChild(cut);  // and back
  ASSERT_TRUE(LinksConsistent(&doc));

  std::unique_ptr<TDOMNode> copy(top->CloneNode(true));
  EXPECT_EQ(Differences(top, copy.get(), &doc), 0u);
  TXMLDocument other;
  std::unique_ptr<TDOMNode> foreignCopy(top->CloneNode(true, &other));
  EXPECT_EQ(Differences(top, foreignCopy.get(), &other), 0u);
  foreignCopy.reset();  // an unattached chain, destroyed by delete

  doc.RemoveChild(top);  // a chain destroyed by its parent
  EXPECT_FALSE(doc.HasChildNodes());
  doc.AppendChild(copy.release());  // and one destroyed with the document
}

TEST(Scale, AMillionChildren) {
  TXMLDocument doc;
  TDOMElement* parent = doc.CreateElement("parent");
  doc.AppendChild(parent);
  std::size_t attributes = 0;
  for (int i = 0; i < kMillion; ++i) {
    if (i % 3 == 0) {
      parent->AppendChild(doc.CreateTextNode("text"));
    } else {
      TDOMElement* e = doc.CreateElement("child");
      if (i % 100 == 1) {
        e->Attributes().SetNamedItem(testing::MakeAttribute(doc, "n", std::to_string(i)));
        ++attributes;
      }
      parent->AppendChild(e);
    }
  }
  std::size_t count = 0;
  ASSERT_TRUE(LinksConsistent(&doc, &count));
  EXPECT_EQ(count, 2u + kMillion + 2 * attributes);

  std::unique_ptr<TDOMNode> copy(parent->CloneNode(true));
  EXPECT_EQ(Differences(parent, copy.get(), &doc), 0u);
  std::size_t copied = 0;
  ASSERT_TRUE(LinksConsistent(copy.get(), &copied));
  EXPECT_EQ(copied + 1, count);
  // Reversing the list by moving its last node before the first original one, n - 1 times.
  auto* list = static_cast<TDOMNode_WithChildren*>(copy.get());
  TDOMNode* anchor = list->FirstChild();
  for (int i = 0; i < kMillion - 1; ++i) list->InsertBefore(list->LastChild(), anchor);
  ASSERT_TRUE(LinksConsistent(copy.get()));
  EXPECT_EQ(list->LastChild(), anchor);
  int reversed = 0;
  const TDOMNode* forward = list->FirstChild();
  for (const TDOMNode* back = parent->LastChild(); back; back = back->PreviousSibling()) {
    if (!forward || forward->NodeName() != back->NodeName() ||
        (back->GetAttributes() && back->GetAttributes()->Length() &&
         forward->GetAttributes()->Item(0)->GetNodeValue() !=
             back->GetAttributes()->Item(0)->GetNodeValue())) {
      break;
    }
    ++reversed;
    forward = forward->NextSibling();
  }
  EXPECT_EQ(reversed, kMillion);
  copy.reset();
}

// A deep tree under an attribute and an entity is destroyed with them.
TEST(Scale, DeepTreesUnderAttributesAndEntities) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMAttr* a = doc.CreateAttribute("a");
  e->Attributes().SetNamedItem(a);
  TDOMNode* bottom = a;
  for (int i = 0; i < kMillion; ++i) bottom = bottom->AppendChild(doc.CreateElement("x"));
  auto* dt = new TDOMDocumentType(&doc);
  doc.AppendChild(dt);
  auto* entities = new TDOMNamedNodeMap(&doc);
  TDOMEntity* entity = doc.CreateEntity("ent");
  entities->Add(entity);
  dt->SetEntities(entities);
  bottom = entity;
  for (int i = 0; i < kMillion; ++i) bottom = bottom->AppendChild(doc.CreateEntityReference("r"));
  EXPECT_TRUE(LinksConsistent(&doc));
}

// GetElementsByTagName over a million levels and a million siblings, read by index from 0 on
// (linear: the list goes on from the position it found last), and Normalize over both.
TEST(Scale, ElementListsAndNormalizeOverAMillionNestedElements) {
  TXMLDocument doc;
  TDOMElement* top = doc.CreateElement("top");
  doc.AppendChild(top);
  TDOMNode* bottom = top;
  for (int i = 0; i < kMillion; ++i) {
    // Attached while it has no children, so that the cycle test has no ancestors to climb.
    TDOMElement* e = doc.CreateElement(i % 2 ? "odd" : "even");
    bottom->AppendChild(e);
    e->AppendChild(doc.CreateTextNode("a"));
    e->AppendChild(doc.CreateTextNode(""));
    bottom = e;
  }
  const auto elementChild = [](TDOMNode* node) -> TDOMNode* {
    for (TDOMNode* child = node->GetFirstChild(); child; child = child->NextSibling()) {
      if (child->NodeType() == ELEMENT_NODE) return child;
    }
    return nullptr;
  };
  // A text after each element's child element.
  for (TDOMNode* e = elementChild(top); e;) {
    TDOMNode* next = elementChild(e);
    e->AppendChild(doc.CreateTextNode("b"));
    e = next;
  }
  TDOMNodeList* all = doc.GetElementsByTagName("*");
  TDOMNodeList* odd = top->GetElementsByTagName("odd");
  ASSERT_EQ(all->Length(), kMillion + 1);
  ASSERT_EQ(odd->Length(), kMillion / 2);
  int inOrder = 0;
  TDOMNode* expected = top;
  for (std::int32_t i = 0; i < all->Length() && expected; ++i) {
    if (all->Item(i) == expected) ++inOrder;
    expected = elementChild(expected);
  }
  EXPECT_EQ(inOrder, kMillion + 1);
  int odds = 0;
  for (std::int32_t i = 0; i < odd->Length(); ++i) odds += odd->Item(i)->NodeName() == "odd";
  EXPECT_EQ(odds, kMillion / 2);
  EXPECT_EQ(odd->Item(kMillion / 2), nullptr);

  top->Normalize();
  // Each level kept "a" and "b" apart (its child element stands between them) and lost "";
  // at the bottom, with no element between, "a" and "b" became one text.
  std::size_t count = 0;
  ASSERT_TRUE(LinksConsistent(&doc, &count));
  EXPECT_EQ(count, 2u + 3u * kMillion - 1);
  EXPECT_EQ(bottom->GetFirstChild()->GetNodeValue(), "ab");
  EXPECT_EQ(all->Length(), kMillion + 1);  // the same elements, seen after the changes
  all->Release();
  odd->Release();
}

TEST(Scale, ElementListsAndNormalizeOverAMillionSiblings) {
  TXMLDocument doc;
  TDOMElement* parent = doc.CreateElement("parent");
  doc.AppendChild(parent);
  for (int i = 0; i < kMillion; ++i) {
    if (i % 4 == 0) {
      parent->AppendChild(doc.CreateElement("child"));
    } else {
      parent->AppendChild(doc.CreateTextNode(i % 4 == 2 ? "" : "t"));
    }
  }
  TDOMNodeList* children = parent->GetElementsByTagName("child");
  TDOMNodeList* nodes = parent->GetChildNodes();
  ASSERT_EQ(children->Length(), kMillion / 4);
  ASSERT_EQ(nodes->Length(), kMillion);
  int found = 0;
  for (std::int32_t i = 0; i < children->Length(); ++i) {
    if (children->Item(i) == nodes->Item(4 * i)) ++found;
  }
  EXPECT_EQ(found, kMillion / 4);

  parent->Normalize();
  // Between two elements, "t", "" and "t" became one text "tt".
  ASSERT_EQ(nodes->Length(), kMillion / 2);
  int joined = 0;
  for (std::int32_t i = 1; i < nodes->Length(); i += 2)
    joined += nodes->Item(i)->NodeValue() == "tt";
  EXPECT_EQ(joined, kMillion / 4);
  EXPECT_EQ(children->Length(), kMillion / 4);
  EXPECT_TRUE(LinksConsistent(&doc));
  children->Release();
  nodes->Release();
}

}  // namespace
}  // namespace norvex
