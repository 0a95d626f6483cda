// SPDX-License-Identifier: MIT
// The tree walker: document order, depths, the end of the subtree, skipping, and walks a
// million levels deep and a million siblings wide.

#include <string>
#include <utility>
#include <vector>

#include "tests/dom/dom_test_support.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

const int kMillion = TestScaled(1000000);

// r(a(b c(d)) e f(g)), with a sibling "s" of r: the walk of r must never reach s.
struct TSample {
  TXMLDocument doc;
  TDOMElement* r;
  TSample() {
    r = Add(&doc, "r");
    TDOMNode* a = Add(r, "a");
    Add(a, "b");
    Add(Add(a, "c"), "d");
    Add(r, "e");
    Add(Add(r, "f"), "g");
    doc.AppendChild(doc.CreateComment("s"));
  }
  TDOMElement* Add(TDOMNode* parent, const char* name) {
    TDOMElement* e = doc.CreateElement(name);
    parent->AppendChild(e);
    return e;
  }
  TDOMNode* Find(std::string_view name) {
    for (TDOMTreeWalker walk(r); walk.Current(); walk.Next()) {
      if (walk.Current()->NodeName() == name) return walk.Current();
    }
    return nullptr;
  }
};

// Each node the walk stands on, as name and depth: "a1 b2".
std::string Visited(TDOMConstTreeWalker walk) {
  std::string visited;
  for (; walk.Current(); walk.Next()) {
    if (!visited.empty()) visited += ' ';
    visited.append(walk.Current()->NodeName()).append(std::to_string(walk.Depth()));
  }
  return visited;
}

TEST(TreeWalker, DocumentOrderWithDepthsWithinTheSubtree) {
  TSample sample;
  const std::pair<const char*, const char*> cases[] = {
      {"r", "r0 a1 b2 c2 d3 e1 f1 g2"},  // the root's sibling is not part of the walk
      {"a", "a0 b1 c1 d2"},              // nor are the nodes after the subtree
      {"c", "c0 d1"},
      {"d", "d0"},  // a leaf with no next sibling
      {"b", "b0"},  // a leaf whose next sibling is outside the walk
  };
  for (const auto& [root, expected] : cases) {
    SCOPED_TRACE(root);
    EXPECT_EQ(Visited(TDOMConstTreeWalker(sample.Find(root))), expected);
  }
  // The document itself, with the comment after r.
  EXPECT_EQ(Visited(TDOMConstTreeWalker(&sample.doc)),
            "#document0 r1 a2 b3 c3 d4 e2 f2 g3 #comment1");
}

TEST(TreeWalker, SkipAndDescend) {
  TSample sample;
  TDOMTreeWalker walk(sample.r);
  EXPECT_EQ(walk.Next()->NodeName(), "a");
  // Past a's subtree: b, c and d are not visited.
  EXPECT_EQ(walk.Skip()->NodeName(), "e");
  EXPECT_EQ(walk.Depth(), 1u);
  // The caller's own first child, or past the subtree when there is none.
  EXPECT_EQ(walk.Descend(nullptr)->NodeName(), "f");
  EXPECT_EQ(walk.Descend(walk.Current()->GetFirstChild())->NodeName(), "g");
  EXPECT_EQ(walk.Depth(), 2u);
  EXPECT_EQ(walk.Next(), nullptr);  // g was the last node of r's subtree
  EXPECT_EQ(walk.Current(), nullptr);
  EXPECT_EQ(walk.Next(), nullptr);  // and the walk stays over
  EXPECT_EQ(walk.Skip(), nullptr);

  TDOMTreeWalker root(sample.r);
  EXPECT_EQ(root.Skip(), nullptr);  // skipping the root skips everything
}

// The visitor form: enter in document order, leave for each node gone down into, after its
// last child; a null from enter passes over a node's children.
TEST(TreeWalker, VisitorEntersAndLeaves) {
  TSample sample;
  const std::pair<const char*, const char*> cases[] = {
      {"", "+r +a +b +c +d -c -a +e +f +g -f -r"},
      {"a", "+r +a +e +f +g -f -r"},  // passing over a's children: a is not left
      {"r", "+r"},                    // passing over everything
  };
  for (const auto& row : cases) {
    // Named copies: clang 14 does not let a lambda capture a structured binding.
    const std::string_view pass = row.first;
    const std::string_view expected = row.second;
    SCOPED_TRACE(pass);
    std::string events;
    TDOMConstTreeWalker::Walk(
        static_cast<const TDOMNode*>(sample.r),
        [&](const TDOMNode* node) -> const TDOMNode* {
          events.append(events.empty() ? "+" : " +").append(node->NodeName());
          return node->NodeName() == pass ? nullptr : node->GetFirstChild();
        },
        [&](const TDOMNode* node) { events.append(" -").append(node->NodeName()); });
    EXPECT_EQ(events, expected);
  }
  // A leaf root is entered and not left.
  std::string events;
  TDOMConstTreeWalker::Walk(
      sample.Find("d"),
      [&](const TDOMNode* node) -> const TDOMNode* {
        events.append("+").append(node->NodeName());
        return node->GetFirstChild();
      },
      [&](const TDOMNode* node) { events.append(" -").append(node->NodeName()); });
  EXPECT_EQ(events, "+d");
}

TEST(TreeWalker, TheCurrentNodeMayBeChanged) {
  TSample sample;
  int changed = 0;
  for (TDOMTreeWalker walk(sample.r); walk.Current(); walk.Next()) {
    walk.Current()->SetNodeName(walk.Current()->NodeName() == "c" ? "C" : "x");
    if (walk.Current()->NodeType() == ELEMENT_NODE) {
      static_cast<TDOMElement*>(walk.Current())
          ->Attributes()
          .SetNamedItem(testing::MakeAttribute(sample.doc, "n", std::to_string(++changed)));
    }
  }
  EXPECT_EQ(changed, 8);
  EXPECT_EQ(Visited(TDOMConstTreeWalker(sample.r)), "x0 x1 x2 C2 x3 x1 x1 x2");
}

TEST(TreeWalker, AMillionDeepAndAMillionWide) {
  TXMLDocument doc;
  TDOMNode* deep = doc.AppendChild(doc.CreateElement("deep"));
  TDOMNode* bottom = deep;
  for (int i = 0; i < kMillion; ++i) bottom = bottom->AppendChild(doc.CreateElement("d"));
  bottom->AppendChild(doc.CreateTextNode("bottom"));
  TDOMNode* wide = doc.AppendChild(doc.CreateElement("wide"));
  for (int i = 0; i < kMillion; ++i) wide->AppendChild(doc.CreateElement("w"));

  std::size_t nodes = 0;
  std::size_t deepest = 0;
  const TDOMNode* last = nullptr;
  for (TDOMConstTreeWalker walk(deep); walk.Current(); walk.Next()) {
    ++nodes;
    deepest = std::max(deepest, walk.Depth());
    last = walk.Current();
  }
  EXPECT_EQ(nodes, static_cast<std::size_t>(kMillion) + 2);
  EXPECT_EQ(deepest, static_cast<std::size_t>(kMillion) + 1);
  EXPECT_EQ(last->NodeType(), TEXT_NODE);

  nodes = 0;
  deepest = 0;
  for (TDOMConstTreeWalker walk(wide); walk.Current(); walk.Next()) {
    ++nodes;
    deepest = std::max(deepest, walk.Depth());
  }
  EXPECT_EQ(nodes, static_cast<std::size_t>(kMillion) + 1);
  EXPECT_EQ(deepest, 1u);

  // The visitor goes down and back up a million levels too.
  std::size_t entered = 0;
  std::size_t left = 0;
  TDOMConstTreeWalker::Walk(
      static_cast<const TDOMNode*>(deep),
      [&](const TDOMNode* node) {
        ++entered;
        return node->GetFirstChild();
      },
      [&](const TDOMNode*) { ++left; });
  EXPECT_EQ(entered, static_cast<std::size_t>(kMillion) + 2);
  EXPECT_EQ(left, static_cast<std::size_t>(kMillion) + 1);
}

}  // namespace
}  // namespace norvex
