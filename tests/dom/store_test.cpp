// SPDX-License-Identifier: MIT
// The memory of documents: nodes keep their content across the store's chunks, every block a
// document takes from its provider goes back when it is destroyed (at store level when nothing
// of it lives outside its tree, node by node otherwise), the plain provider keeps nothing once
// the documents are gone, and the nodes that own memory outside the store give it back when
// the document goes without a visit to the others.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dom/store_poison.h"
#include "tests/dom/dom_test_support.h"
#include "tests/filled_documents.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

// A provider that takes its blocks from the default one and counts those not given back.
class TCountingMemory final : public TNodeMemory {
 public:
  void* Allocate(std::size_t size) override {
    void* block = DefaultNodeMemory().Allocate(size);
    std::lock_guard<std::mutex> guard(lock_);
    blocks_[block] = size;
    ++allocations_;
    return block;
  }
  void Free(void* block, std::size_t size) noexcept override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      const auto it = blocks_.find(block);
      if (it == blocks_.end() || it->second != size) ++mismatches_;
      if (it != blocks_.end()) blocks_.erase(it);
    }
    DefaultNodeMemory().Free(block, size);
  }
  std::size_t Outstanding() {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_.size();
  }
  std::size_t Allocations() {
    std::lock_guard<std::mutex> guard(lock_);
    return allocations_;
  }
  std::size_t Mismatches() {
    std::lock_guard<std::mutex> guard(lock_);
    return mismatches_;
  }

 private:
  std::mutex lock_;
  std::map<void*, std::size_t> blocks_;
  std::size_t allocations_ = 0;
  std::size_t mismatches_ = 0;
};

// Installs a counting provider for the life of the fixture.
class Store : public ::testing::Test {
 protected:
  void SetUp() override { SetNodeMemory(&memory_); }
  void TearDown() override {
    SetNodeMemory(nullptr);
    EXPECT_EQ(memory_.Mismatches(), 0u) << "blocks given back with another size, or twice";
  }
  TCountingMemory memory_;
};

using test::DamagedElements;
using test::FillElements;

TEST_F(Store, NodesKeepTheirContentAndEveryBlockGoesBack) {
  {
    TXMLDocument doc;
    const TDOMElement* root = FillElements(doc, TestScaled(200000));  // tens of MiB of nodes
    EXPECT_EQ(DamagedElements(root), 0);
    EXPECT_GT(memory_.Allocations(), 4u);
  }
  EXPECT_EQ(memory_.Outstanding(), 0u) << "the plain provider keeps nothing";
}

// Nodes that own memory outside the store, in a tree destroyed at store level: each gives it
// back (the leak checker of the sanitizer build sees any that does not) and every block goes.
TEST_F(Store, OwnersOutsideTheStoreGoWithTheDocument) {
  {
    testing::TTestDocument doc;
    TDOMElement* root = doc.CreateElement("root");
    doc.AppendChild(root);
    // A document type with its map of entities (a copy: the library's own node, where one made
    // with `new` would have the document destroyed node by node), and entities with long
    // identifiers.
    auto* made = new TDOMDocumentType(&doc);
    TDOMNode* type = made->CloneNode(false);
    delete made;
    doc.AppendChild(type);
    doc.SetDocType(static_cast<TDOMDocumentType*>(type));
    SetHTMLExternalID(&doc, "html", std::string(100, 'p'), std::string(100, 's'));
    ASSERT_NE(doc.DocType()->Entities(), nullptr);
    // A map large enough for a name index.
    TDOMElement* wide = doc.CreateElement("wide");
    root->AppendChild(wide);
    for (int i = 0; i < 200; ++i) {
      wide->Attributes().SetNamedItem(doc.CreateAttribute("attribute-" + std::to_string(i)));
    }
    EXPECT_EQ(wide->Attributes().Length(), 200);
    // Long names and values, set and set again, and a text renamed (its name kept aside).
    TDOMText* text = doc.CreateTextNode(std::string(5000, 't'));
    text->AppendData(std::string(100000, 'u'));
    text->SetNodeName("renamed text");
    root->AppendChild(text);
    root->SetNodeName(std::string(300, 'r'));
    TDOMNode* copy = root->CloneNode(true);
    doc.AppendChild(copy);
    TDOMEntity* entity = doc.CreateEntity("e");
    entity->PublicID.assign(100, 'p');
    entity->SystemID.assign(100, 's');
    root->AppendChild(entity);
  }
  EXPECT_EQ(memory_.Outstanding(), 0u);
}

// A node that outlives its document keeps the store's memory until it is destroyed: the
// document's tree goes node by node then.
TEST_F(Store, ANodeOutsideTheTreeKeepsTheMemoryUntilItGoes) {
  auto* doc = new TXMLDocument;
  FillElements(*doc, 1000);
  TDOMElement* loose = doc->CreateElement("loose");
  loose->AppendChild(doc->CreateTextNode(std::string(1000, 'x')));
  TDOMNode* taken = doc->GetFirstChild()->GetFirstChild();
  const std::size_t before = memory_.Outstanding();
  delete doc;
  EXPECT_GT(memory_.Outstanding(), 0u);
  EXPECT_LE(memory_.Outstanding(), before);
  EXPECT_EQ(loose->OwnerDocument(), nullptr);
  EXPECT_EQ(loose->GetFirstChild()->GetNodeValue(), std::string(1000, 'x'));
  delete loose;
  EXPECT_EQ(memory_.Outstanding(), 0u);
  (void)taken;  // destroyed with the document's tree: never touched again
}

// Nodes made with `new`, of the library's classes or of a class of the program's own, standing
// in the tree: the document is destroyed node by node, and their destructors run.
TEST_F(Store, NodesOfTheProgramsOwnAreDestroyedWithTheTree) {
  int destroyed = 0;
  struct TCounted : TDOMElement {
    TCounted(TDOMDocument* owner, int& count) : TDOMElement(owner), count_(count) {}
    ~TCounted() override { ++count_; }
    int& count_;
  };
  {
    TXMLDocument doc;
    TDOMElement* root = FillElements(doc, 100);
    root->AppendChild(new TCounted(&doc, destroyed));
    root->GetFirstChild()->AppendChild(new TDOMText(&doc));
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(memory_.Outstanding(), 0u);
}

// The documents of a provider that is no longer installed still give their blocks back to it.
TEST_F(Store, ADocumentKeepsTheProviderItWasMadeWith) {
  auto doc = std::make_unique<TXMLDocument>();
  FillElements(*doc, 5000);
  SetNodeMemory(nullptr);
  {
    TXMLDocument other;  // takes the default provider
    FillElements(other, 5000);
  }
  EXPECT_GT(memory_.Outstanding(), 0u);
  doc.reset();
  EXPECT_EQ(memory_.Outstanding(), 0u);
}

// With the library's own provider a large chunk is faulted in a stretch at a time from the
// bottom, where slots are cut, while kept bytes come down from its top: bytes that take the
// chunk down into the stretch already faulted in leave no slot there. Each round fills the
// current chunk with bytes up to just above its last slot; the next slot must not be cut from
// under those bytes.
TEST(StoreChunks, SlotsNeverComeFromUnderKeptBytes) {
  TXMLDocument doc;
  detail::TNodeStore& store = detail::NodeAccess::Store(doc);
  const std::string input(std::size_t{4} << 20, ' ');  // a large input: 4 MiB chunks at once
  store.SetInput(input.data(), input.data() + input.size());
  constexpr unsigned kClass = 8;
  constexpr std::size_t kSlot = kClass * detail::TNodeStore::kGranule;
  for (int round = 0; round < 8; ++round) {
    char* slot = static_cast<char*>(store.AllocateSlot(kClass));
    char* top = store.AllocateBytes(1);
    ASSERT_GT(top, slot) << "round " << round << ": the slot and the bytes share a new chunk";
    const std::size_t gap = static_cast<std::size_t>(top - (slot + kSlot));
    ASSERT_GT(gap, 8u);
    char* bytes = store.AllocateBytes(gap - 8);
    std::memset(bytes, 'b', gap - 8);
    for (int i = 0; i < 4; ++i) {
      char* next = static_cast<char*>(store.AllocateSlot(kClass));
      std::memset(next, 's', kSlot);
      EXPECT_TRUE(next + kSlot <= bytes || next >= bytes + (gap - 8))
          << "round " << round << ": a slot cut from under kept bytes";
    }
    EXPECT_EQ(std::string_view(bytes, gap - 8).find_first_not_of('b'), std::string_view::npos);
  }
}

// Slots and kept bytes of every size in a mixed order, in a small document's growing chunks and
// in a large one's: no two of them share a byte, and each keeps what was written into it.
TEST(StoreChunks, SlotsAndKeptBytesNeverShareMemory) {
  for (const std::size_t inputBytes : {std::size_t{0}, std::size_t{4} << 20}) {
    SCOPED_TRACE(inputBytes);
    TXMLDocument doc;
    detail::TNodeStore& store = detail::NodeAccess::Store(doc);
    const std::string input(inputBytes, ' ');
    if (inputBytes) store.SetInput(input.data(), input.data() + input.size());
    struct TPiece {
      char* at;
      std::size_t size;
      char fill;
    };
    std::vector<TPiece> pieces;
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const auto add = [&pieces](char* at, std::size_t size) {
      const char fill = static_cast<char>('a' + pieces.size() % 26);
      std::memset(at, fill, size);
      pieces.push_back({at, size, fill});
    };
    for (int i = 0; i < 4000; ++i) {
      // Bytes of one of three lengths, then a run of slots: a run long enough to fill the rest
      // of a chunk begun for the bytes finds where they are.
      const std::size_t sizes[] = {1 + next() % 100, 1000 + next() % 8000, 20000 + next() % 50000};
      const std::size_t size = sizes[next() % 3];
      add(store.AllocateBytes(size), size);
      for (std::uint32_t run = 1 + next() % 400; run > 0; --run) {
        const unsigned sizeClass = 1 + next() % 16;
        add(static_cast<char*>(store.AllocateSlot(sizeClass)),
            sizeClass * detail::TNodeStore::kGranule);
      }
    }
    for (const TPiece& piece : pieces) {
      ASSERT_EQ(std::string_view(piece.at, piece.size).find_first_not_of(piece.fill),
                std::string_view::npos)
          << "a piece of " << piece.size << " bytes was written over";
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const TPiece& a, const TPiece& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      ASSERT_LE(pieces[i - 1].at + pieces[i - 1].size, pieces[i].at) << "two pieces overlap";
    }
  }
}

}  // namespace
}  // namespace norvex
