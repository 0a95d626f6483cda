// SPDX-License-Identifier: MIT
// Out of memory on the threads of the program's passes: the dump on several threads, the writer
// on several threads and the writer's pass on a thread of its own. This binary replaces the
// global operator new with one that can be told to fail (std::bad_alloc) for the Nth allocation
// made on a thread other than the test's own, or for that one and every later one. For a spread
// of N over every allocation those threads make, each pass must either give the right output or
// raise std::bad_alloc on the calling thread after a prefix of it. A failure that ended in
// std::terminate would kill the binary. Run under ThreadSanitizer by the tsan preset.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/platform/exception.h>
#include <norvex/platform/text_sink.h>
#include <norvex/writer/writer.h>
#include "app/parallel_dump.h"
#include "app/write_behind.h"
#include "tests/test_documents.h"

namespace {

// The allocations counted and failed: those of threads other than MAIN while armed.
std::atomic<bool> gArmed{false};
std::atomic<std::thread::id> gMain{};
std::atomic<long> gCount{0};      // allocations counted since armed
std::atomic<long> gFailAt{0};     // the count of the allocation that fails; 0: none
std::atomic<bool> gFailLater{0};  // every allocation after that one fails too
std::atomic<long> gFailed{0};     // allocations failed since armed

bool ShouldFail() noexcept {
  if (!gArmed.load(std::memory_order_acquire)) return false;
  if (std::this_thread::get_id() == gMain.load(std::memory_order_relaxed)) return false;
  const long n = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const long at = gFailAt.load(std::memory_order_relaxed);
  const bool fail = at > 0 && (n == at || (n > at && gFailLater.load(std::memory_order_relaxed)));
  if (fail) gFailed.fetch_add(1, std::memory_order_relaxed);
  return fail;
}

void* Allocate(std::size_t size, std::size_t alignment = 0) noexcept {
  if (ShouldFail()) return nullptr;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* memory = nullptr;
  return ::posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  void* memory = Allocate(size, alignment);
  if (!memory) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace norvex::driver {
namespace {

// Arms the failing allocations for its lifetime: the FAILAT-th allocation of another thread
// fails (none with 0), and with LATER every one after it.
class TFaults {
 public:
  TFaults(long failAt, bool later) noexcept {
    gMain.store(std::this_thread::get_id(), std::memory_order_relaxed);
    gCount.store(0, std::memory_order_relaxed);
    gFailed.store(0, std::memory_order_relaxed);
    gFailAt.store(failAt, std::memory_order_relaxed);
    gFailLater.store(later, std::memory_order_relaxed);
    gArmed.store(true, std::memory_order_release);
  }
  ~TFaults() { gArmed.store(false, std::memory_order_release); }
  TFaults(const TFaults&) = delete;
  TFaults& operator=(const TFaults&) = delete;

  long Count() const noexcept { return gCount.load(); }
  long Failed() const noexcept { return gFailed.load(); }
};

// What a pass gave: its bytes and its stub lines, and whether it ran out of memory.
struct TOutcome {
  std::string Bytes;
  std::string Lines;
  bool OutOfMemory = false;
};

// A document of a few thousand nodes of every kind the passes write, with processing
// instructions (a stub line each of the writer) among them. Its markup takes a few runs of the
// writer's default size; the dump's runs are made smaller below.
std::unique_ptr<TXMLDocument> Document() {
  std::string text = "<?xml version=\"1.0\"?>\n<list>\n";
  const std::string words(600, 'w');
  for (int i = 0; i < 700; ++i) {
    text += "  <item id=\"" + std::to_string(i) + "\" kind=\"k&amp;" + std::to_string(i % 7) +
            "\">a text &lt;" + std::to_string(i) + "&gt; " + words + " with <b>bold</b> in it" +
            "<![CDATA[raw]]><!-- note --></item>\n";
  }
  auto document = test::ReadText(text + "</list>\n");
  TDOMNode* list = test::RootElement(*document);
  int i = 0;
  for (TDOMNode* item = list->GetFirstChild(); item; item = item->NextSibling()) {
    if (item->NodeType() == ELEMENT_NODE && i++ % 150 == 0) {
      item->AppendChild(document->CreateProcessingInstruction("pi", "x"));
    }
  }
  return document;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs PASS, noting an out-of-memory failure; any other exception fails the test.
template <class TPass>
TOutcome RunPass(TPass&& pass) {
  TOutcome outcome;
  try {
    pass(outcome);
  } catch (const std::bad_alloc&) {
    outcome.OutOfMemory = true;
  } catch (const Exception& e) {
    if (std::string_view(e.ClassName()) != "EOutOfMemory") throw;
    outcome.OutOfMemory = true;
  }
  return outcome;
}

class OutOfMemoryOnThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { document_ = Document().release(); }
  static void TearDownTestSuite() {
    delete document_;
    document_ = nullptr;
  }

  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvex-out-of-memory-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs PASS for N from 1 to the count of allocations that its threads make (every N up to
  // 128, a sixteenth apart beyond), failing the Nth only, then the Nth and every later one. Each
  // run must give EXPECTED or run out of memory after a prefix of it; some of them must run out of
  // memory.
  template <class TPass>
  void Check(TPass&& pass) {
    const TOutcome expected = RunPass(pass);
    ASSERT_FALSE(expected.OutOfMemory);
    long count = 0;
    {
      const TFaults counting(0, false);
      const TOutcome outcome = RunPass(pass);
      count = counting.Count();
      ASSERT_FALSE(outcome.OutOfMemory);
      ASSERT_TRUE(outcome.Bytes == expected.Bytes);
    }
    // The pass must run on threads for the test to mean anything.
    ASSERT_GT(count, 3);
    for (const bool later : {false, true}) {
      long failures = 0;
      for (long n = 1; n <= count; n += n < 128 ? 1 : n / 16) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << count
                                        << (later ? " and every later one" : "") << " failing");
        const TFaults faults(n, later);
        const TOutcome outcome = RunPass(pass);
        if (outcome.OutOfMemory) {
          ++failures;
          EXPECT_GT(faults.Failed(), 0);
          EXPECT_EQ(expected.Bytes.compare(0, outcome.Bytes.size(), outcome.Bytes), 0)
              << "not a prefix: " << outcome.Bytes.size() << " bytes";
          EXPECT_EQ(expected.Lines.compare(0, outcome.Lines.size(), outcome.Lines), 0)
              << outcome.Lines;
        } else {
          EXPECT_TRUE(outcome.Bytes == expected.Bytes)
              << outcome.Bytes.size() << " bytes, " << expected.Bytes.size() << " expected";
          EXPECT_EQ(outcome.Lines, expected.Lines);
        }
      }
      EXPECT_GT(failures, 0) << "no run ran out of memory";
    }
  }

  static TXMLDocument* document_;
  std::filesystem::path dir_;
};

TXMLDocument* OutOfMemoryOnThreads::document_ = nullptr;

TEST_F(OutOfMemoryOnThreads, TheDump) {
  Check([](TOutcome& outcome) {
    TStringSink sink;
    try {
      DumpInParallel(document_, "| ", sink, 4, 4000);
    } catch (...) {
      outcome.Bytes = sink.Text;
      throw;
    }
    outcome.Bytes = sink.Text;
  });
}

TEST_F(OutOfMemoryOnThreads, TheWriter) {
  Check([](TOutcome& outcome) {
    TStringSink bytes;
    TStringSink lines;
    try {
      WriteXML(document_, bytes, lines, 4);
    } catch (...) {
      outcome.Bytes = bytes.Text;
      outcome.Lines = lines.Text;
      throw;
    }
    outcome.Bytes = bytes.Text;
    outcome.Lines = lines.Text;
  });
}

TEST_F(OutOfMemoryOnThreads, TheWriteBehind) {
  // The file created and written on the writer's thread, the markup on threads of its own too.
  // A run that fails before the file is opened leaves the last run's file, which is whole.
  const std::filesystem::path path = dir_ / "test.htm";
  for (const unsigned threads : {0u, 3u}) {
    SCOPED_TRACE(threads);
    Check([&path, threads](TOutcome& outcome) {
      TStringSink lines;
      try {
        TWriteBehind writer(document_, path.string(), threads);
        writer.WriteTo(lines);
      } catch (...) {
        outcome.Bytes = FileText(path);
        outcome.Lines = lines.Text;
        throw;
      }
      outcome.Bytes = FileText(path);
      outcome.Lines = lines.Text;
    });
  }
}

}  // namespace
}  // namespace norvex::driver
