// SPDX-License-Identifier: MIT
#pragma once
// The program's structure dump on several threads: the same bytes as DumpNode, in the same
// order, with the lines of consecutive runs of nodes made at the same time.

#include <cstddef>
#include <string_view>

#include <norvex/dom/node.h>
#include <norvex/platform/text_sink.h>

namespace norvex::driver {

inline constexpr std::size_t kDefaultChunkBytes = 128 * 1024;

// Writes to OUT what DumpNode(NODE, PREFIX, OUT) writes. The nodes, in the dump's order, are
// cut into runs of about CHUNKBYTES of lines; up to THREADS threads make the lines of one run
// each into memory, and the calling thread hands the runs to OUT in order, at most a few runs
// a thread ahead of the last one handed over. NODE must not change meanwhile (the threads
// only read it). With THREADS 0, a node with siblings (which DumpNode dumps too), a tree of
// one run, or no thread to be had, the dump runs on the calling thread alone. An exception
// from a thread comes out here after the runs before its run, as DumpNode raises it after the
// lines before its node.
void DumpInParallel(const TDOMNode* node, std::string_view prefix, TTextSink& out, unsigned threads,
                    std::size_t chunkBytes = kDefaultChunkBytes);

// The threads for each of the program's two passes over the tree (the dump's lines, the
// writer's markup) beside the threads that hand their runs over, when IDLE processors are idle
// (detail::IdleProcessors): those less the one the writer's pass takes, at most four; 0 with
// one idle processor or none.
unsigned PassThreads(unsigned idle) noexcept;

}  // namespace norvex::driver
