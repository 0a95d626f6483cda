// SPDX-License-Identifier: MIT
// The memory of large documents: chunks whose pages helper threads fault in ahead of their
// use, documents destroyed while that is under way, and a fork in the middle of it. What must
// hold is that every node keeps what was stored in it, that destroying a document never waits
// forever, and that a child of fork reads documents of its own.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

#include "tests/dom/dom_test_support.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

// Appends COUNT elements named after their index under a new root of DOC, each with a text,
// enough of them to fill several mapped chunks (a node is about a hundred bytes).
TDOMElement* Fill(TXMLDocument& doc, int count) {
  TDOMElement* root = doc.CreateElement("root");
  doc.AppendChild(root);
  for (int i = 0; i < count; ++i) {
    TDOMElement* e = doc.CreateElement("element-" + std::to_string(i));
    e->AppendChild(doc.CreateTextNode("text of " + std::to_string(i)));
    root->AppendChild(e);
  }
  return root;
}

// The number of elements under ROOT whose name or text is not the one Fill gave them.
int Damaged(const TDOMElement* root) {
  int damaged = 0;
  int i = 0;
  for (const TDOMNode* e = root->GetFirstChild(); e; e = e->NextSibling(), ++i) {
    const TDOMNode* text = e->GetFirstChild();
    if (e->NodeName() != "element-" + std::to_string(i) || !text ||
        text->GetNodeValue() != "text of " + std::to_string(i)) {
      ++damaged;
    }
  }
  return damaged + (i == 0 ? 1 : 0);
}

TEST(StoreChunks, NodesKeepTheirContentAcrossChunksFaultedInAhead) {
  TXMLDocument doc;
  const TDOMElement* root = Fill(doc, 200000);  // about 40 MiB of nodes and strings
  EXPECT_EQ(Damaged(root), 0);
}

TEST(StoreChunks, DocumentsDestroyedWhileTheirNextChunkIsFaultedIn) {
  // Each document stops soon after it took a mapped chunk, when the helper thread is likely
  // still faulting in the next one; its destruction has to take that job back first.
  for (int round = 0; round < 30; ++round) {
    auto doc = std::make_unique<TXMLDocument>();
    const TDOMElement* root = Fill(*doc, 20000 + 3000 * round);
    ASSERT_EQ(Damaged(root), 0) << "round " << round;
  }
}

TEST(StoreChunks, DocumentsOfChangingSizesReuseTheCachedChunks) {
  // Each document takes chunks that earlier ones left in the cache: some kept as they were,
  // some handed to the kernel as free-on-demand (a larger document's leftovers once a smaller
  // one is destroyed). Kept alive in pairs, so that a document fills chunks while another one
  // holds some, and destroyed in both orders.
  const int sizes[] = {120000, 20000, 90000, 150000, 5000, 60000, 150000, 30000};
  std::unique_ptr<TXMLDocument> held;
  const TDOMElement* heldRoot = nullptr;
  int i = 0;
  for (const int size : sizes) {
    SCOPED_TRACE(size);
    auto doc = std::make_unique<TXMLDocument>();
    const TDOMElement* root = Fill(*doc, size);
    EXPECT_EQ(Damaged(root), 0);
    if (held) {
      EXPECT_EQ(Damaged(heldRoot), 0);
    }
    if (++i % 2 == 0) {
      doc.reset();
      held.reset();
    } else {
      held = std::move(doc);
      heldRoot = root;
    }
  }
}

TEST(StoreChunks, AChildOfForkReadsDocumentsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a threaded fork";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a threaded fork";
#endif
#endif
  // Forks at many points of filling a document, some of them while the helper thread is
  // faulting in a chunk: the child has no such thread, and destroying its documents, the copy
  // of the parent's among them, must not wait for it.
  const int rounds = SmallTestRun() ? 3 : 12;
  for (int round = 0; round < rounds; ++round) {
    auto parentDoc = std::make_unique<TXMLDocument>();
    const TDOMElement* parentRoot = Fill(*parentDoc, 20000 + 7000 * round);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::alarm(SmallTestRun() ? 300 : 30);  // a child that waits forever ends by the signal
      bool intact = Damaged(parentRoot) == 0;
      parentDoc.reset();  // its chunk may be the one the parent's helper was faulting in
      {
        TXMLDocument doc;
        intact = intact && Damaged(Fill(doc, 60000)) == 0;
      }
      ::_exit(intact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "round " << round << ": child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace norvex
