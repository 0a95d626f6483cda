// SPDX-License-Identifier: MIT
// The peer libraries and the memchr/memcpy floors, on the same in-memory inputs as norvex.
// Reading is timed from the input buffer to a complete tree (the tree's destruction is left
// out, as it is for norvex's read); writing is timed over a tree built once beforehand.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <tinyxml2.h>
#include <pugixml.hpp>
#include <rapidxml.hpp>

#include "bench/bench_common.h"

namespace norvex::bench {

namespace {

// ---- pugixml

class TDiscardWriter final : public pugi::xml_writer {
 public:
  // One save can reach this in several calls, so sizes are added up. The data itself is dropped,
  // which keeps file output out of the measurement.
  void write(const void*, size_t size) override { Bytes += size; }
  std::size_t Bytes = 0;
};

void PugixmlRead(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TPasses& passes = PassesOf(BenchmarkName("read", "pugixml", shape));
  for (auto _ : state) {
    auto document = std::make_unique<pugi::xml_document>();
    auto start = TClock::now();
    // load_buffer parses a private copy, so the shared corpus text stays unchanged for the next
    // iteration. The tree is freed when the loop body ends, after the second clock reading.
    pugi::xml_parse_result result = document->load_buffer(text.data(), text.size());
    auto stop = TClock::now();
    if (!result) {
      state.SkipWithError(result.description());
      break;
    }
    TimePass(state, passes, Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
  ReportPasses(state, passes);
}

void PugixmlWrite(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size())) {
    state.SkipWithError("pugixml could not read the input");
    return;
  }
  TPasses& passes = PassesOf(BenchmarkName("write", "pugixml", shape));
  std::size_t produced = 0;
  for (auto _ : state) {
    TDiscardWriter writer;
    auto start = TClock::now();
    // The writer starts at zero bytes in each pass, so the size kept after the loop is that of one
    // save, not a running total.
    document.save(writer);
    TimePass(state, passes, Seconds(start, TClock::now()));
    produced = writer.Bytes;
  }
  SetInputBytes(state, text.size());
  SetOutputBytes(state, produced);
  ReportPasses(state, passes);
}

// ---- rapidxml: parses in place, so every iteration parses a fresh copy (the copy is timed,
// as the other readers copy their input too).

void RapidxmlRead(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  // One byte more than the text, for the terminating zero. Allocated once, outside the loop, so
  // the passes pay for the copying but not for the allocation. It also outlives each document,
  // whose names and values point into it.
  std::vector<char> copy(text.size() + 1);
  for (auto _ : state) {
    auto document = std::make_unique<rapidxml::xml_document<>>();
    auto start = TClock::now();
    // The previous parse wrote terminators into this buffer, so it must be restored before it can
    // be parsed again.
    std::memcpy(copy.data(), text.data(), text.size());
    // rapidxml is given no length and stops at the zero.
    copy[text.size()] = '\0';
    try {
      document->parse<0>(copy.data());
    } catch (const rapidxml::parse_error& error) {
      state.SkipWithError(error.what());
      break;
    }
    auto stop = TClock::now();
    state.SetIterationTime(Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
}

// ---- tinyxml2

void Tinyxml2Read(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  for (auto _ : state) {
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    auto start = TClock::now();
    document->Parse(text.data(), text.size());
    auto stop = TClock::now();
    // Checked after the clock has stopped. The document must still be alive here, since it owns
    // the error text.
    if (document->Error()) {
      state.SkipWithError(document->ErrorStr());
      break;
    }
    state.SetIterationTime(Seconds(start, stop));
  }
  SetInputBytes(state, text.size());
}

void Tinyxml2Write(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  tinyxml2::XMLDocument document;
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    state.SkipWithError(document.ErrorStr());
    return;
  }
  std::size_t produced = 0;
  for (auto _ : state) {
    // This benchmark is registered without manual time, so the printer's construction and
    // destruction count as well as the printing.
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating zero: an output of 5 characters is reported as 6, and 5 is
    // kept.
    produced = static_cast<std::size_t>(printer.CStrSize()) - 1;
    benchmark::DoNotOptimize(printer.CStr());
  }
  SetInputBytes(state, text.size());
  SetOutputBytes(state, produced);
}

// ---- libxml2

xmlDocPtr Libxml2Parse(const std::string& text) {
  // Returns null when the text cannot be parsed; otherwise the caller owns the tree and must
  // release it with xmlFreeDoc. The length is passed as an int, so an input must not exceed
  // 2,147,483,647 bytes.
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), "corpus.xml", nullptr,
                       XML_PARSE_NONET);
}

void Libxml2Read(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  for (auto _ : state) {
    auto start = TClock::now();
    xmlDocPtr document = Libxml2Parse(text);
    auto stop = TClock::now();
    if (!document) {
      state.SkipWithError("libxml2 could not read the input");
      break;
    }
    state.SetIterationTime(Seconds(start, stop));
    xmlFreeDoc(document);
  }
  SetInputBytes(state, text.size());
}

void Libxml2Write(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  xmlDocPtr document = Libxml2Parse(text);
  if (!document) {
    state.SkipWithError("libxml2 could not read the input");
    return;
  }
  std::size_t produced = 0;
  for (auto _ : state) {
    xmlChar* memory = nullptr;
    int size = 0;
    // libxml2 allocates the output, so each iteration has to free it, and that is timed too. The
    // size leaves out the terminating zero, hence no subtraction as for tinyxml2.
    xmlDocDumpFormatMemory(document, &memory, &size, 1);
    produced = static_cast<std::size_t>(size);
    xmlFree(memory);
  }
  xmlFreeDoc(document);
  SetInputBytes(state, text.size());
  SetOutputBytes(state, produced);
}

// ---- expat: events only, no tree. The handlers count what they see so that nothing is
// optimised away and the counts can be checked against the other readers by hand.

struct TExpatCounts {
  std::size_t Elements = 0;
  std::size_t TextBytes = 0;
};

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char**) {
  ++static_cast<TExpatCounts*>(data)->Elements;
}
// Does nothing, but expat still calls it for each element's end, so the reading time includes that
// callback.
void XMLCALL ExpatEnd(void*, const XML_Char*) {}
// The text is not zero-terminated and one run may come in pieces, so lengths are summed: "a&amp;b"
// arrives as three calls of length 1 and adds 3.
void XMLCALL ExpatText(void* data, const XML_Char*, int length) {
  static_cast<TExpatCounts*>(data)->TextBytes += static_cast<std::size_t>(length);
}

void ExpatRead(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  TExpatCounts counts;
  for (auto _ : state) {
    // Reset for each pass, so the reported element count is that of one parse, whatever the number
    // of iterations.
    counts = {};
    auto start = TClock::now();
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    XML_SetCharacterDataHandler(parser, ExpatText);
    // The final 1 marks this as the last piece of input, so a document cut short is an error
    // rather than a wait for more.
    XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    // Freed before the status is looked at, so the failure path releases the parser too.
    XML_ParserFree(parser);
    auto stop = TClock::now();
    if (status != XML_STATUS_OK) {
      state.SkipWithError("expat could not read the input");
      break;
    }
    state.SetIterationTime(Seconds(start, stop));
  }
  state.counters["elements"] = static_cast<double>(counts.Elements);
  SetInputBytes(state, text.size());
}

// ---- floors: a scan of every byte for '<', and a copy of the whole buffer.

void MemchrFloor(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    // Each search resumes one byte after the last hit. In "<a></a>" the hits are at 0 and 3; the
    // search from 4 finds nothing and ends the loop with 2. After a hit on the last byte the
    // length is 0 and memchr returns null.
    while (const void* hit = std::memchr(cursor, '<', static_cast<std::size_t>(end - cursor))) {
      ++found;
      cursor = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["tags"] = static_cast<double>(found);
  SetInputBytes(state, text.size());
}

void MemcpyFloor(benchmark::State& state, TShape shape) {
  const std::string& text = Corpus(shape);
  std::vector<char> copy(text.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume that the copied bytes are read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  SetInputBytes(state, text.size());
}

}  // namespace

void RegisterPeerBenchmarks(const std::vector<TShape>& shapes) {
  // Done before any benchmark runs, so that libxml2's one-time setup does not fall into its first
  // timed parse.
  xmlInitParser();
  using TFunction = void (*)(benchmark::State&, TShape);
  struct TEntry {
    std::string_view Operation;
    std::string_view Library;
    TFunction Function;
    // Has to agree with the function: true for those that clock their own passes, false for those
    // whose whole loop body is to be measured.
    bool ManualTime;
  };
  static constexpr TEntry kEntries[] = {
      {"read", "pugixml", PugixmlRead, true},    {"read", "rapidxml", RapidxmlRead, true},
      {"read", "tinyxml2", Tinyxml2Read, true},  {"read", "libxml2", Libxml2Read, true},
      {"read", "expat", ExpatRead, true},        {"read", "memchr", MemchrFloor, false},
      {"write", "pugixml", PugixmlWrite, true},  {"write", "tinyxml2", Tinyxml2Write, false},
      {"write", "libxml2", Libxml2Write, false}, {"write", "memcpy", MemcpyFloor, false},
  };
  for (TShape shape : shapes) {
    for (const TEntry& entry : kEntries) {
      // The shape is handed on to the function as its second argument. The name is a temporary,
      // which is enough because the benchmark library keeps its own copy.
      auto* benchmark = benchmark::RegisterBenchmark(
          BenchmarkName(entry.Operation, entry.Library, shape).c_str(), entry.Function, shape);
      benchmark->Unit(benchmark::kMillisecond);
      if (entry.ManualTime) {
        benchmark->UseManualTime();
      } else {
        // Wall-clock time rather than processor time, to be comparable with the manually timed
        // entries, which read a clock too.
        benchmark->UseRealTime();
      }
    }
  }
}

}  // namespace norvex::bench
