// SPDX-License-Identifier: MIT
// norvex on the shared inputs: reading into the tree, the structure dump, the writer and the
// destruction of the tree, each timed on its own.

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

// Runs BODY, turning a norvex exception into a skipped benchmark with its message.
template <class TBody>
bool Guarded(benchmark::State& state, TBody&& body) {
  try {
    body();
    return true;
  } catch (const Exception& error) {
    std::string message = std::string(error.ClassName()) + ": " + std::string(error.Message());
    state.SkipWithError(message.c_str());
    return false;
  }
}

void NorvexRead(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    auto start = TClock::now();
    if (!Guarded(state, [&] { document = Read(text); })) break;
    auto stop = TClock::now();
    if (!document) {
      state.SkipWithError("no document");
      break;
    }
    state.SetIterationTime(Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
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
  std::size_t produced = 0;
  for (auto _ : state) {
    TCountingSink sink;
    if (Threads == 0) {
      DumpNode(document.get(), "| ", sink);
    } else {
      driver::DumpInParallel(document.get(), "| ", sink, Threads);
    }
    produced = sink.Bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(produced));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  state.counters["output_bytes"] = static_cast<double>(produced);
}

template <unsigned Threads>
void NorvexWrite(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  std::unique_ptr<TXMLDocument> document;
  if (!Guarded(state, [&] { document = Read(text); })) return;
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
    if (!Guarded(state, write)) break;
    produced = sink.Bytes;
  }
  SetInputBytes(state, text.size());
  SetOutputBytes(state, produced);
}

// Only the `delete` is timed; each iteration reads a fresh tree first.
void NorvexDestroy(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  for (auto _ : state) {
    std::unique_ptr<TXMLDocument> document;
    if (!Guarded(state, [&] { document = Read(text); })) break;
    auto start = TClock::now();
    document.reset();
    auto stop = TClock::now();
    state.SetIterationTime(Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
}

}  // namespace

void RegisterNorvexBenchmarks(const std::vector<TShape>& shapes) {
  using TFunction = void (*)(benchmark::State&, TShape);
  struct TEntry {
    std::string_view Operation;
    std::string_view Library;
    TFunction Function;
    bool ManualTime;
  };
  static constexpr TEntry kEntries[] = {
      {"read", "norvex", NorvexRead, true},
      {"dump", "norvex", NorvexDump<0>, false},
      {"dump", "norvex-4t", NorvexDump<kPassThreads>, false},
      {"write", "norvex", NorvexWrite<0>, false},
      {"write", "norvex-4t", NorvexWrite<kPassThreads>, false},
      {"destroy", "norvex", NorvexDestroy, true},
  };
  for (TShape shape : shapes) {
    for (const TEntry& entry : kEntries) {
      std::string name = std::string(entry.Operation) + "/" + std::string(entry.Library) + "/" +
                         std::string(ShapeName(shape));
      auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), entry.Function, shape);
      benchmark->Unit(benchmark::kMillisecond);
      if (entry.ManualTime) {
        benchmark->UseManualTime();
      } else {
        benchmark->UseRealTime();
      }
    }
  }
}

}  // namespace norvex::bench
