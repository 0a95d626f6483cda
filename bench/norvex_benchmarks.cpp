// SPDX-License-Identifier: MIT
// norvex on the shared inputs: reading into the tree, the structure dump, the writer and the
// destruction of the tree, each timed on its own, pass by pass (the first pass of each in the
// process is reported too: see FirstPassSeconds).

#include <memory>
#include <string>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/platform/exception.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "app/parallel_dump.h"
#include "bench/bench_common.h"

namespace norvex::bench {

namespace {

constexpr std::string_view kFileName = "corpus.xml";

std::unique_ptr<TXMLDocument> Read(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, kFileName);
  return std::unique_ptr<TXMLDocument>(document);
}

void NorvexRead(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TPasses& passes = PassesOf(BenchmarkName("read", "norvex", shape));
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    auto start = TClock::now();
    if (!Guarded(state, [&] { document = Read(text); })) break;
    auto stop = TClock::now();
    if (!document) {
      state.SkipWithError("no document");
      break;
    }
    TimePass(state, passes, Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

// The program's dump and writer on several threads (four, as the program takes on a machine
// with six processors or more); 0 for the library's dump and write on the calling thread.
constexpr unsigned kPassThreads = 4;

// The dump's throughput counts the bytes it writes (it writes more than it was given).
template <unsigned Threads>
void NorvexDump(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  std::unique_ptr<TXMLDocument> document;
  if (!Guarded(state, [&] { document = Read(text); })) return;
  TPasses& passes = PassesOf(BenchmarkName("dump", Threads ? "norvex-4t" : "norvex", shape));
  std::size_t produced = 0;
  for (auto _ : state) {
    TCountingSink sink;
    auto start = TClock::now();
    if (Threads == 0) {
      DumpNode(document.get(), "| ", sink);
    } else {
      driver::DumpInParallel(document.get(), "| ", sink, Threads);
    }
    TimePass(state, passes, Seconds(start, TClock::now()));
    produced = sink.Bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(produced));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["output_bytes"] = static_cast<double>(produced);
  ReportPasses(state, passes);
}

template <unsigned Threads>
void NorvexWrite(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  std::unique_ptr<TXMLDocument> document;
  if (!Guarded(state, [&] { document = Read(text); })) return;
  TPasses& passes = PassesOf(BenchmarkName("write", Threads ? "norvex-4t" : "norvex", shape));
  std::size_t produced = 0;
  for (auto _ : state) {
    TCountingSink sink;
    TCountingSink lines;
    const auto write = [&] {
      if (Threads == 0) {
        WriteXML(document.get(), sink);
      } else {
        WriteXML(document.get(), sink, lines, Threads);
      }
    };
    auto start = TClock::now();
    if (!Guarded(state, write)) break;
    TimePass(state, passes, Seconds(start, TClock::now()));
    produced = sink.Bytes;
  }
  SetInputBytes(state, text.size());
  SetOutputBytes(state, produced);
  ReportPasses(state, passes);
}

// Only the `delete` is timed; each iteration reads a fresh tree first.
void NorvexDestroy(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TPasses& passes = PassesOf(BenchmarkName("destroy", "norvex", shape));
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    if (!Guarded(state, [&] { document = Read(text); })) break;
    auto start = TClock::now();
    document.reset();
    auto stop = TClock::now();
    TimePass(state, passes, Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

}  // namespace

void RegisterNorvexBenchmarks(const std::vector<TShape>& shapes) {
  static constexpr TPassBenchmark kBenchmarks[] = {
      {"read", "norvex", NorvexRead},
      {"dump", "norvex", NorvexDump<0>},
      {"dump", "norvex-4t", NorvexDump<kPassThreads>},
      {"write", "norvex", NorvexWrite<0>},
      {"write", "norvex-4t", NorvexWrite<kPassThreads>},
      {"destroy", "norvex", NorvexDestroy},
  };
  RegisterPassBenchmarks(kBenchmarks, shapes);
}

}  // namespace norvex::bench
