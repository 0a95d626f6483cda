// SPDX-License-Identifier: MIT
// The named node map: positional order, replace by name, byte-wise names, the in-use mark,
// by-index access, and the same rules in maps large enough to be indexed.

#include <memory>
#include <string>
#include <vector>

#include "tests/dom/dom_test_support.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

using testing::Raises;

std::string Names(const TDOMNamedNodeMap& map) {
  std::string names;
  for (std::int32_t i = 0; i < map.Length(); ++i) {
    if (i) names += ',';
    names.append(map.Item(i)->NodeName());
  }
  return names;
}

TEST(NamedNodeMap, OrderAndReplaceByName) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMNamedNodeMap& map = e->Attributes();
  EXPECT_EQ(map.Length(), 0);

  TDOMAttr* b = doc.CreateAttribute("b");
  TDOMAttr* a = doc.CreateAttribute("a");
  TDOMAttr* c = doc.CreateAttribute("c");
  EXPECT_EQ(map.SetNamedItem(b), nullptr);
  EXPECT_EQ(map.SetNamedItem(a), nullptr);
  EXPECT_EQ(map.SetNamedItem(c), nullptr);
  EXPECT_EQ(Names(map), "b,a,c");

  TDOMAttr* a2 = doc.CreateAttribute("a");
  EXPECT_EQ(map.SetNamedItem(a2), a);
  EXPECT_EQ(map.Length(), 3);
  EXPECT_EQ(map.Item(1), a2);
  EXPECT_EQ(map[1], a2);
  // The replaced attribute keeps its mark and now belongs to the caller: no map takes it.
  std::unique_ptr<TDOMAttr> replaced(a);
  EXPECT_EQ(replaced->OwnerMap, &map);
  TDOMElement* other = doc.CreateElement("other");
  doc.AppendChild(other);
  EXPECT_TRUE(Raises([&] { other->Attributes().SetNamedItem(replaced.get()); },
                     "EDOMInUseAttribute", 10, "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));
  EXPECT_EQ(other->Attributes().Length(), 0);

  // Names are compared byte by byte.
  for (const std::string& name :
       {std::string("ID"), std::string("id"), std::string("a\0", 2), std::string("a\0b", 3),
        std::string("\xe9"), std::string("\xc9")}) {
    EXPECT_EQ(map.SetNamedItem(doc.CreateAttribute(name)), nullptr) << name;
  }
  EXPECT_EQ(map.Length(), 9);
  EXPECT_EQ(map.Item(3)->NodeName(), "ID");
  EXPECT_EQ(map.Item(4)->NodeName(), "id");
  EXPECT_EQ(map.Item(6)->NodeName(), std::string("a\0b", 3));
  EXPECT_TRUE(testing::LinksConsistent(&doc));
}

TEST(NamedNodeMap, ItemSetItemAndAdd) {
  TXMLDocument doc;
  TDOMNamedNodeMap map(&doc);
  EXPECT_EQ(map.OwnerDocument(), &doc);
  std::vector<std::unique_ptr<TDOMNode>> nodes;
  for (const char* name : {"x", "y", "z"}) nodes.emplace_back(doc.CreateEntity(name));
  EXPECT_EQ(map.Add(nodes[0].get()), 0);
  EXPECT_EQ(map.Add(nodes[1].get()), 1);
  EXPECT_EQ(map.Length(), 2);
  map.SetItem(0, nodes[2].get());
  EXPECT_EQ(Names(map), "z,y");
  // Add makes no test: a second "y" goes in, and the first one is the one found by name.
  EXPECT_EQ(map.Add(nodes[1].get()), 2);
  std::unique_ptr<TDOMNode> y2(doc.CreateEntity("y"));
  EXPECT_EQ(map.SetNamedItem(y2.get()), nodes[1].get());
  EXPECT_EQ(map.Item(1), y2.get());
  EXPECT_EQ(map.Item(2), nodes[1].get());
  // Add takes a node of another document too.
  TXMLDocument other;
  std::unique_ptr<TDOMNode> foreign(other.CreateEntity("f"));
  EXPECT_EQ(map.Add(foreign.get()), 3);
  EXPECT_EQ(map.Length(), 4);
}

// Nodes of every kind are marked as held, so one entity stands in one map at most; a node of
// the same name still replaces the one there, which stays marked.
TEST(NamedNodeMap, OtherKindsAreMarkedToo) {
  TXMLDocument doc;
  TDOMNamedNodeMap first(&doc);
  TDOMNamedNodeMap second(&doc);
  std::unique_ptr<TDOMEntity> entity(doc.CreateEntity("e"));
  std::unique_ptr<TDOMElement> element(doc.CreateElement("e"));
  EXPECT_EQ(first.SetNamedItem(entity.get()), nullptr);
  EXPECT_TRUE(Raises([&] { second.SetNamedItem(entity.get()); }, "EDOMInUseAttribute", 10,
                     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));
  EXPECT_TRUE(Raises([&] { first.SetNamedItem(entity.get()); }, "EDOMInUseAttribute", 10,
                     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));
  EXPECT_EQ(second.Length(), 0);
  EXPECT_EQ(first.SetNamedItem(element.get()), entity.get());
  EXPECT_EQ(first.Item(0), element.get());
  EXPECT_EQ(first.Length(), 1);
  EXPECT_TRUE(Raises([&] { second.SetNamedItem(entity.get()); }, "EDOMInUseAttribute", 10,
                     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));
  // Add and SetItem make no test but mark what they take.
  std::unique_ptr<TDOMEntity> added(doc.CreateEntity("a"));
  std::unique_ptr<TDOMEntity> set(doc.CreateEntity("s"));
  second.Add(added.get());
  second.SetItem(0, set.get());
  EXPECT_TRUE(Raises([&] { first.SetNamedItem(added.get()); }, "EDOMInUseAttribute", 10,
                     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));
  EXPECT_TRUE(Raises([&] { first.SetNamedItem(set.get()); }, "EDOMInUseAttribute", 10,
                     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"));
}

// A wrong document is reported before the in-use mark, and nothing changes.
TEST(NamedNodeMap, WrongDocumentBeforeInUse) {
  TXMLDocument doc;
  TXMLDocument other;
  TDOMElement* mine = doc.CreateElement("mine");
  doc.AppendChild(mine);
  TDOMElement* theirs = other.CreateElement("theirs");
  other.AppendChild(theirs);
  TDOMAttr* used = testing::MakeAttribute(other, "a", "1");
  theirs->Attributes().SetNamedItem(used);
  EXPECT_TRUE(Raises([&] { mine->Attributes().SetNamedItem(used); }, "EDOMWrongDocument", 4,
                     "EDOMWrongDocument in NamedNodeMap.SetNamedItem"));
  EXPECT_EQ(used->OwnerMap, &theirs->Attributes());
  EXPECT_EQ(mine->Attributes().Length(), 0);
}

// ---- Large maps ----

std::string Name(int i) { return "attribute-" + std::to_string(i); }

TEST(NamedNodeMapLarge, TwoHundredThousandDistinctNames) {
  const int kCount = TestScaled(200000);
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMNamedNodeMap& map = e->Attributes();
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(map.SetNamedItem(doc.CreateAttribute(Name(i))), nullptr) << i;
  }
  ASSERT_EQ(map.Length(), kCount);
  int misplaced = 0;
  for (int i = 0; i < kCount; ++i) {
    if (map.Item(i)->NodeName() != Name(i)) ++misplaced;
  }
  EXPECT_EQ(misplaced, 0);

  // Replacing by name finds the right position; a new name still goes to the end. The
  // replaced nodes are released at once, so their memory goes to the next nodes made.
  const int replaced[] = {0, 1, 15, 16, 17, kCount / 2 - 1, kCount - 1};
  for (int round = 0; round < 2; ++round) {
    for (int i : replaced) {
      TDOMNode* old = map.Item(i);
      TDOMAttr* fresh = doc.CreateAttribute(Name(i));
      EXPECT_EQ(map.SetNamedItem(fresh), old) << i;
      EXPECT_EQ(map.Item(i), fresh);
      delete old;
    }
  }
  EXPECT_EQ(map.Length(), kCount);
  EXPECT_EQ(map.SetNamedItem(doc.CreateAttribute("ATTRIBUTE-5")), nullptr);
  EXPECT_EQ(map.Length(), kCount + 1);
  EXPECT_EQ(map.Item(kCount)->NodeName(), "ATTRIBUTE-5");
}

TEST(NamedNodeMapLarge, TwoHundredThousandAdditionsOfOneName) {
  const int kCount = TestScaled(200000);
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("e");
  doc.AppendChild(e);
  TDOMNamedNodeMap& map = e->Attributes();
  map.SetNamedItem(doc.CreateAttribute("before"));
  for (int i = 0; i < 20; ++i) map.SetNamedItem(doc.CreateAttribute(Name(i)));  // indexed size
  TDOMNode* previous = nullptr;
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    TDOMAttr* a = doc.CreateAttribute("same");
    TDOMNode* returned = map.SetNamedItem(a);
    if (returned != previous || map.Length() != 22 || map.Item(21) != a) ++wrong;
    delete returned;
    previous = a;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(map.Item(0)->NodeName(), "before");
  EXPECT_EQ(map.Item(21)->NodeName(), "same");
}

// A rename must be seen by the lookup that follows, in a small map (searched in order) and in
// a large one (searched through an index of the names).
TEST(NamedNodeMapLarge, LookupAfterRename) {
  for (int size : {3, 15, 16, 17, 1000, 50000}) {
    SCOPED_TRACE(size);
    TXMLDocument doc;
    TDOMElement* e = doc.CreateElement("e");
    doc.AppendChild(e);
    TDOMNamedNodeMap& map = e->Attributes();
    for (int i = 0; i < size; ++i) map.SetNamedItem(doc.CreateAttribute(Name(i)));
    // A lookup that finds nothing, so that any index of the names exists before the renames.
    EXPECT_EQ(map.SetNamedItem(doc.CreateAttribute("extra")), nullptr);
    const int count = size + 1;

    const int middle = size / 2;
    TDOMNode* renamed = map.Item(middle);
    renamed->SetNodeName("a new and rather long name");  // short to heap-held
    TDOMNode* last = map.Item(size - 1);
    last->SetNodeName(Name(0));  // now shares the first node's name
    TDOMNode* first = map.Item(0);
    first->SetNodeName("x");  // heap-held or inline to inline

    // The new name is found where the node stands.
    TDOMAttr* byNewName = doc.CreateAttribute("a new and rather long name");
    EXPECT_EQ(map.SetNamedItem(byNewName), renamed);
    EXPECT_EQ(map.Item(middle), byNewName);
    delete renamed;
    // The old name is gone: a node of that name is added at the end.
    if (middle != 0 && middle != size - 1) {
      EXPECT_EQ(map.SetNamedItem(doc.CreateAttribute(Name(middle))), nullptr);
      EXPECT_EQ(map.Length(), count + 1);
      EXPECT_EQ(map.Item(count)->NodeName(), Name(middle));
    }
    // Name(0) now stands only at size - 1; "x" at 0.
    TDOMAttr* byOldFirst = doc.CreateAttribute(Name(0));
    EXPECT_EQ(map.SetNamedItem(byOldFirst), last);
    EXPECT_EQ(map.Item(size - 1), byOldFirst);
    delete last;
    TDOMAttr* x = doc.CreateAttribute("x");
    EXPECT_EQ(map.SetNamedItem(x), first);
    EXPECT_EQ(map.Item(0), x);
    delete first;

    // SetItem puts a node in place by position; lookups see it there.
    std::unique_ptr<TDOMAttr> placed(doc.CreateAttribute("placed"));
    TDOMNode* displaced = map.Item(1);
    map.SetItem(1, placed.get());
    TDOMAttr* byPlaced = doc.CreateAttribute("placed");
    EXPECT_EQ(map.SetNamedItem(byPlaced), placed.get());
    EXPECT_EQ(map.Item(1), byPlaced);
    const std::string displacedName(displaced->NodeName());
    delete displaced;
    EXPECT_EQ(map.SetNamedItem(doc.CreateAttribute(displacedName)), nullptr);
    EXPECT_EQ(map.Item(map.Length() - 1)->NodeName(), displacedName);
  }
}

// Add takes nodes of any document, or of none; renaming them is noticed all the same.
TEST(NamedNodeMapLarge, RenamingNodesOfOtherDocumentsInAMap) {
  TXMLDocument doc;
  TXMLDocument other;
  TDOMNamedNodeMap map(&doc);
  std::vector<std::unique_ptr<TDOMNode>> nodes;
  for (int i = 0; i < 40; ++i) {
    if (i == 7) {
      nodes.emplace_back(other.CreateEntity(Name(i)));
    } else if (i == 9) {
      nodes.emplace_back(new TDOMEntity(nullptr));
      nodes.back()->SetNodeName(Name(i));
    } else {
      nodes.emplace_back(doc.CreateEntity(Name(i)));
    }
    map.Add(nodes.back().get());
  }
  std::unique_ptr<TDOMNode> extra(doc.CreateEntity("extra"));
  EXPECT_EQ(map.SetNamedItem(extra.get()), nullptr);  // a lookup: the names are indexed now
  nodes[7]->SetNodeName("foreign, renamed");
  nodes[9]->SetNodeName("ownerless, renamed");
  std::unique_ptr<TDOMNode> byForeign(doc.CreateEntity("foreign, renamed"));
  std::unique_ptr<TDOMNode> byOwnerless(doc.CreateEntity("ownerless, renamed"));
  EXPECT_EQ(map.SetNamedItem(byForeign.get()), nodes[7].get());
  EXPECT_EQ(map.SetNamedItem(byOwnerless.get()), nodes[9].get());
  EXPECT_EQ(map.Item(7), byForeign.get());
  EXPECT_EQ(map.Item(9), byOwnerless.get());
  EXPECT_EQ(map.Length(), 41);
}

// An indexed map against a plain list searched in order, over one fixed random sequence of
// SetItem, Add, SetNamedItem (the lookup: it returns the first node of a name) and renames,
// with few names so that Add and SetItem put names at several positions. The cases start
// below the index threshold, at it, and above it; the small ones grow past it on the way.
TEST(NamedNodeMapLarge, AgreesWithALinearSearchUnderSetItemAndAdd) {
  struct TCase {
    int initial;  // nodes added before the sequence
    int names;    // distinct names used
    int steps;
  };
  const TCase kCases[] = {{0, 3, 60},    {5, 4, 40},     {20, 50, 40},
                          {40, 8, 600},  {63, 10, 2000}, {64, 300, 2000},
                          {65, 2, 2000}, {200, 8, 3000}, {1000, 1000, 3000}};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "initial " << c.initial << ", names " << c.names);
    TXMLDocument doc;
    TDOMNamedNodeMap map(&doc);
    std::vector<std::unique_ptr<TDOMNode>> owned;  // every node made; the map owns none
    std::vector<TDOMNode*> reference;              // what the map holds, in order
    std::uint32_t random = 2463534242u;            // xorshift32: the same sequence everywhere
    auto next = [&](std::uint32_t bound) {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      return static_cast<int>(random % bound);
    };
    auto nameOf = [](int n) {
      std::string name = std::to_string(n);
      name.insert(name.begin(), 'n');
      return name;
    };
    auto fresh = [&] {
      owned.emplace_back(doc.CreateEntity(nameOf(next(c.names))));
      return owned.back().get();
    };
    auto firstOf = [&](std::string_view name) -> int {
      for (std::size_t i = 0; i < reference.size(); ++i) {
        if (reference[i]->NodeName() == name) return static_cast<int>(i);
      }
      return -1;
    };
    for (int i = 0; i < c.initial; ++i) {
      TDOMNode* node = fresh();
      EXPECT_EQ(map.Add(node), i);
      reference.push_back(node);
    }
    int wrong = 0;
    int firstWrong = -1;
    auto check = [&](bool right, int step) {
      if (right) return;
      if (!wrong++) firstWrong = step;
    };
    for (int step = 0; step < c.steps; ++step) {
      const int size = static_cast<int>(reference.size());
      const int operation = next(10);
      if (operation < 3 && size > 0) {
        // SetItem with a new node, or with one already in the map (at several positions then).
        const int position = next(static_cast<std::uint32_t>(size));
        TDOMNode* node = next(2) ? fresh() : reference[next(static_cast<std::uint32_t>(size))];
        map.SetItem(position, node);
        reference[position] = node;
      } else if (operation < 5) {
        TDOMNode* node =
            next(3) || size == 0 ? fresh() : reference[next(static_cast<std::uint32_t>(size))];
        check(map.Add(node) == size, step);
        reference.push_back(node);
      } else if (operation < 9) {
        TDOMNode* node = fresh();
        const int found = firstOf(node->NodeName());
        TDOMNode* replaced = map.SetNamedItem(node);
        if (found < 0) {
          check(replaced == nullptr, step);
          reference.push_back(node);
        } else {
          check(replaced == reference[found], step);
          reference[found] = node;
        }
      } else if (size > 0) {
        // A rename of a node in the map, or of one in none, which then goes in by position.
        const std::string name = nameOf(next(c.names));
        if (next(2)) {
          reference[next(static_cast<std::uint32_t>(size))]->SetNodeName(name);
        } else {
          TDOMNode* node = fresh();
          node->SetNodeName(name);
          const int position = next(static_cast<std::uint32_t>(size));
          map.SetItem(position, node);
          reference[position] = node;
        }
      }
      // Refused positions change nothing.
      if (step % 97 == 0) {
        check(Raises([&] { map.SetItem(map.Length(), owned.front().get()); }, "EListError", 0,
                     "List index out of bounds"),
              step);
      }
      check(map.Length() == static_cast<std::int32_t>(reference.size()), step);
      if (step % 50 == 0 || step == c.steps - 1) {
        for (std::size_t i = 0; i < reference.size(); ++i) {
          check(map.Item(static_cast<std::int32_t>(i)) == reference[i], step);
        }
      }
    }
    // Every name is found where a search in order finds it.
    for (int n = 0; n < c.names; ++n) {
      owned.emplace_back(doc.CreateEntity(nameOf(n)));
      TDOMNode* node = owned.back().get();
      const int found = firstOf(node->NodeName());
      TDOMNode* replaced = map.SetNamedItem(node);
      check(found < 0 ? replaced == nullptr : replaced == reference[found], c.steps);
      if (found < 0) {
        reference.push_back(node);
      } else {
        reference[found] = node;
      }
    }
    EXPECT_EQ(wrong, 0) << "first at step " << firstWrong;
  }
}

}  // namespace
}  // namespace norvex
