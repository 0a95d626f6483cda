// SPDX-License-Identifier: MIT
// The tuned node memory, installed for the whole test binary: every node keeps what was stored
// in it through blocks made ready ahead and faulted in on helper threads, documents destroyed
// while that is under way never wait for ever, a child of fork reads documents of its own
// while the parent's threads read and destroy theirs, and what the memory keeps once the
// documents are gone stays within its bound.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define NORVEX_HAVE_VALGRIND_H 1
#endif
#endif

#include <norvex/dom/character_data.h>
#include <norvex/dom/document.h>
#include <norvex/dom/element.h>
#include <norvex/reader/reader.h>
#include <norvex/tuned/tuned_memory.h>
#include "tests/filled_documents.h"
#include "tests/test_scale.h"

namespace norvex {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

bool UnderValgrind() {
#if defined(NORVEX_HAVE_VALGRIND_H)
  return RUNNING_ON_VALGRIND;
#else
  return false;
#endif
}

class TunedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TTunedNodeMemory::Install(); }
  void TearDown() override {
    TTunedNodeMemory::Shutdown();
    TTunedNodeMemory::GiveBack();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TunedEnvironment);

// An input of about BYTES bytes: records with attributes and texts, enough to make a document
// fill the blocks of the tuned memory.
std::string Records(std::size_t bytes) {
  std::string text = "<?xml version=\"1.0\"?>\n<list>\n";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += "  <item id=\"" + std::to_string(i) + "\" kind=\"k" + std::to_string(i % 7) +
            "\">text &amp; " + std::to_string(i) + "</item>\n";
  }
  return text + "</list>\n";
}

std::unique_ptr<TXMLDocument> Read(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "records.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

// The number of items of DOCUMENT (read from Records) whose id or text is not what Records
// wrote, plus one when there is none at all.
int Damaged(const TXMLDocument& document) {
  const TDOMNode* list = document.GetFirstChild();
  int damaged = 0;
  int i = 0;
  for (const TDOMNode* item = list ? list->GetFirstChild() : nullptr; item;
       item = item->NextSibling(), ++i) {
    const TDOMNamedNodeMap* attributes = item->GetAttributes();
    const TDOMNode* text = item->GetFirstChild();
    if (!attributes || attributes->Length() != 2 ||
        attributes->Item(0)->GetNodeValue() != std::to_string(i) || !text ||
        text->GetNodeValue() != "text & " + std::to_string(i)) {
      ++damaged;
    }
  }
  return damaged + (i == 0 ? 1 : 0);
}

TEST(TunedMemory, LargeReadsKeepEveryNodesContent) {
  // Read, destroyed and read again: the second read takes the blocks the first one left.
  const std::string text = Records(TestScaled<std::size_t>(24) << 20);
  for (int round = 0; round < 2; ++round) {
    const auto document = Read(text);
    EXPECT_EQ(Damaged(*document), 0) << "round " << round;
  }
}

TEST(TunedMemory, DocumentsDestroyedWhileTheirBlocksAreFaultedIn) {
  // Each document stops soon after it took a block, when the helpers are likely still faulting
  // in the next ones; giving its blocks back takes those jobs back first.
  const int rounds = SmallTestRun() ? 8 : 30;
  for (int round = 0; round < rounds; ++round) {
    const auto document = Read(Records((std::size_t{5} << 20) + (std::size_t{1} << 18) * round));
    ASSERT_EQ(Damaged(*document), 0) << "round " << round;
  }
}

TEST(TunedMemory, ThreadsFillLargeDocumentsOfTheirOwn) {
  constexpr int kThreads = 6;
  const std::string text = Records(TestScaled<std::size_t>(12) << 20);
  std::latch start(kThreads);
  std::vector<int> damaged(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        if (t % 2 == 0) {
          damaged[t] += Damaged(*Read(text));
        } else {
          TXMLDocument doc;
          damaged[t] += test::DamagedElements(
              test::FillElements(doc, TestScaled(30000) + 7000 * round + 1500 * t));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

TEST(TunedMemory, AChildOfForkReadsWhileTheParentsThreadsWork) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of fork";
  // The sanitizer's allocator takes no lock across fork: a child forked while another thread
  // allocates may wait for ever in its first allocation, whatever the tuned memory does.
  if (kSanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator is not safe across fork";
  // The parent's threads own memory that their copies in the child never give back.
  if (UnderValgrind()) GTEST_SKIP() << "valgrind counts the parent's threads' memory as lost";
  // Other threads read and destroy large documents all the time, so that a fork comes while
  // one of them holds the memory's locks or its helpers fault pages in. Every child must read
  // a document of its own, and destroy it, within the time its alarm gives it.
  const std::string text = Records(std::size_t{6} << 20);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) Read(text).reset();
    });
  }
  const int forks = SmallTestRun() ? 6 : 24;
  int hung = 0;
  int failed = 0;
  for (int i = 0; i < forks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * i % 23));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::alarm(SmallTestRun() ? 120 : 20);  // a child that waits for ever ends by the signal
      bool intact = Damaged(*Read(text)) == 0;
      intact = intact && Damaged(*Read(text)) == 0;  // the blocks the first one left
      ::_exit(intact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFEXITED(status)) {
      ++hung;
    } else if (WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(hung, 0) << "children ended by a signal (their alarm: they waited for ever)";
  EXPECT_EQ(failed, 0) << "children whose documents were damaged";
}

TEST(TunedMemory, WhatItKeepsFollowsTheLastDocuments) {
  TTunedNodeMemory& memory = TTunedNodeMemory::Install();
  TTunedNodeMemory::GiveBack();
  constexpr std::size_t kReady = TTunedNodeMemory::kReadyAhead * TTunedNodeMemory::kReadySize;
  // A large document leaves its blocks for the next one: at most about what it took.
  const std::size_t large = std::size_t{40} << 20;
  {
    const auto document = Read(Records(large));
    ASSERT_EQ(Damaged(*document), 0);
  }
  const std::size_t afterLarge = memory.KeptBytes();
  EXPECT_GT(afterLarge, kReady) << "the large document's blocks are kept for the next one";
  EXPECT_LT(afterLarge, 16 * large) << "no more than such a document takes";
  // After kRemembered small documents, what the large one left goes: only about what a small
  // one takes is kept, and the blocks ready ahead.
  for (unsigned i = 0; i < TTunedNodeMemory::kRemembered; ++i) {
    const auto document = Read(Records(std::size_t{1} << 20));
    ASSERT_EQ(Damaged(*document), 0);
  }
  EXPECT_LE(memory.KeptBytes(), kReady + (std::size_t{24} << 20));
  EXPECT_LT(memory.KeptBytes(), afterLarge);
  // Documents of growing and shrinking sizes, each destroyed before the next: what is kept
  // never passes what the largest of the last ones kept when it was alone.
  const std::size_t sizes[] = {4, 12, 28, 12, 4, 2, 2, 2, 2, 20};
  std::map<std::size_t, std::size_t> alone;  // MiB of input -> bytes kept after it alone
  for (const std::size_t mib : sizes) {
    if (alone.count(mib)) continue;
    TTunedNodeMemory::GiveBack();
    ASSERT_EQ(Damaged(*Read(Records(mib << 20))), 0);  // as below: visited, then destroyed
    alone[mib] = memory.KeptBytes();
  }
  TTunedNodeMemory::GiveBack();
  std::size_t recent[TTunedNodeMemory::kRemembered] = {};
  unsigned next = 0;
  for (const std::size_t mib : sizes) {
    ASSERT_EQ(Damaged(*Read(Records(mib << 20))), 0);  // destroyed at once
    recent[next++ % TTunedNodeMemory::kRemembered] = alone[mib];
    std::size_t bound = 0;
    for (const std::size_t n : recent) bound = std::max(bound, n);
    // The room the memory leaves for blocks rounded to whole huge pages.
    bound += bound / 16 + (std::size_t{4} << 20);
    EXPECT_LE(memory.KeptBytes(), bound + kReady) << mib << " MiB";
  }
  TTunedNodeMemory::GiveBack();
  EXPECT_EQ(memory.KeptBytes(), 0u);
}

}  // namespace
}  // namespace norvex
