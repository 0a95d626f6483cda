// SPDX-License-Identifier: MIT
// TOrderedRuns on its own: runs cut on one thread, made on several and handed over in order,
// with a hand-over that is held up (the program's writer waits for the dump so) and a cut that
// is slow or fast. Every run must come once, in order, with what it made; the threads may be
// at most the bound ahead of the hand-over; nothing may stay waiting. Run under
// ThreadSanitizer by the tsan preset.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ordered_runs.h"

namespace norvex::detail {
namespace {

using TRuns = TOrderedRuns<std::size_t, std::string>;

// The text of the run that starts at START: what the hand-over must see for it.
std::string RunText(std::size_t start) { return "run " + std::to_string(start) + ";"; }

struct TCase {
  const char* Name;
  std::size_t Runs;    // runs in all, the first cut by the caller
  unsigned Threads;    // threads asked for
  std::size_t Ahead;   // the bound
  int HoldFirst;       // milliseconds the hand-over waits before taking the first run
  int HoldEvery;       // then on every HOLDAT-th run, this many microseconds
  std::size_t HoldAt;  // 0: never
  bool SlowCut;        // the cut sleeps a little before each start
};

class OrderedRunsCases : public ::testing::TestWithParam<TCase> {};

TEST_P(OrderedRunsCases, EveryRunOnceInOrderWithinTheBound) {
  const TCase& c = GetParam();
  std::size_t cut = 1;
  std::atomic<std::size_t> handed{0};
  std::atomic<std::size_t> farthest{0};  // the largest (run begun - runs handed over) seen
  TRuns runs(
      {0},
      [&](std::size_t& next) {
        if (cut >= c.Runs) return false;
        if (c.SlowCut) std::this_thread::sleep_for(std::chrono::microseconds(50));
        next = cut++;
        return true;
      },
      [&](const std::size_t& start, const std::size_t* next, std::string& text) {
        const std::size_t ahead = start - handed.load();
        std::size_t seen = farthest.load();
        while (ahead > seen && !farthest.compare_exchange_weak(seen, ahead)) {
        }
        EXPECT_EQ(next == nullptr, start + 1 == c.Runs) << start;
        if (next) {
          EXPECT_EQ(*next, start + 1);
        }
        text.clear();
        text += RunText(start);
      },
      c.Ahead);
  ASSERT_TRUE(runs.Start(c.Threads));
  std::vector<std::string> got;
  std::this_thread::sleep_for(std::chrono::milliseconds(c.HoldFirst));
  runs.HandOver([&](std::string& text) {
    got.push_back(text);
    if (c.HoldAt && got.size() % c.HoldAt == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(c.HoldEvery));
    }
    handed.store(got.size());
  });
  runs.Stop();
  ASSERT_EQ(got.size(), c.Runs);
  for (std::size_t i = 0; i < c.Runs; ++i) EXPECT_EQ(got[i], RunText(i)) << i;
  // A run may begin while fewer than AHEAD runs before it wait to be handed over.
  EXPECT_LT(farthest.load(), c.Ahead);
}

const TCase kCases[] = {
    {"OneRun", 1, 2, 2, 0, 0, 0, false},
    {"TwoRunsOneThread", 2, 1, 1, 0, 0, 0, false},
    {"ManyRunsFast", 2000, 4, 8, 0, 0, 0, false},
    // The cut gets far ahead while the threads wait for the hand-over, which then runs fast.
    {"HeldThenFast", 1500, 4, 8, 30, 0, 0, false},
    {"HeldBoundOne", 600, 3, 1, 20, 0, 0, false},
    // Held up again and again, the cut long over.
    {"HeldOften", 800, 4, 8, 10, 200, 25, false},
    // The threads wait for the cut instead.
    {"SlowCut", 300, 4, 8, 0, 0, 0, true},
    {"SlowCutHeld", 300, 2, 2, 10, 100, 7, true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedRunsCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& param) {
                           return std::string(param.param.Name);
                         });

// What a run raises comes out of the hand-over after the runs before it, the run's own result
// included; the runs after it are not handed over.
TEST(OrderedRuns, FailureComesAfterTheRunsBefore) {
  std::size_t cut = 1;
  TRuns runs(
      {0},
      [&](std::size_t& next) {
        if (cut >= 400) return false;
        next = cut++;
        return true;
      },
      [](const std::size_t& start, const std::size_t*, std::string& text) {
        text = RunText(start);
        if (start == 250) throw std::runtime_error("run 250");
      },
      4);
  ASSERT_TRUE(runs.Start(3));
  std::vector<std::string> got;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THROW(runs.HandOver([&](std::string& text) { got.push_back(text); }), std::runtime_error);
  runs.Stop();
  ASSERT_EQ(got.size(), 251u);
  EXPECT_EQ(got.back(), RunText(250));
}

// A run begins as soon as the start after it is known, not when the whole cut is over: the
// program's passes hand their first runs over while their cuts still walk the tree.
TEST(OrderedRuns, RunsBeginWhileTheCutGoesOn) {
  constexpr std::size_t kRuns = 200;
  std::atomic<std::size_t> cut{1};
  std::atomic<std::size_t> cutAtFirstRun{0};
  TRuns runs(
      {0},
      [&](std::size_t& next) {
        if (cut.load() >= kRuns) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        next = cut.fetch_add(1);
        return true;
      },
      [&](const std::size_t& start, const std::size_t*, std::string& text) {
        if (start == 0) cutAtFirstRun.store(cut.load());
        text = RunText(start);
      },
      4);
  ASSERT_TRUE(runs.Start(2));
  std::size_t count = 0;
  runs.HandOver([&](std::string&) { ++count; });
  runs.Stop();
  EXPECT_EQ(count, kRuns);
  EXPECT_LT(cutAtFirstRun.load(), kRuns / 2);
}

// Stopped while the threads wait for a held hand-over and the cut is far ahead: nothing hangs.
TEST(OrderedRuns, StopWhileHeld) {
  std::size_t cut = 1;
  std::atomic<int> made{0};
  TRuns runs(
      {0},
      [&](std::size_t& next) {
        if (cut >= 100000) return false;
        next = cut++;
        return true;
      },
      [&](const std::size_t& start, const std::size_t*, std::string& text) {
        text = RunText(start);
        ++made;
      },
      2);
  ASSERT_TRUE(runs.Start(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  runs.Stop();
  EXPECT_LE(made.load(), 2);
}

}  // namespace
}  // namespace norvex::detail
