// SPDX-License-Identifier: MIT
#pragma once
// Deterministic benchmark inputs. The same shape, size and seed give the same bytes on every
// machine (the generator uses its own random number generator, never the standard library's
// distributions, whose output differs between implementations). Every input is a well-formed
// XML document with ASCII names, quoted attribute values, no document type declaration and a
// single root element, so that norvex and every peer library read the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::bench {

enum class TShape {
  Records,     // many small elements with 2-4 attributes and a short text
  Text,        // long text runs with inline markup and the five predefined references
  Attributes,  // elements with 10-20 attributes each
  Deep,        // nested chains of elements (bounded depth, see TCorpusOptions::MaxDepth)
  Wide,        // a million-fold run of sibling elements under the root
  // Shapes that stress one construct at a time, for the scaling benchmark.
  OneElementAttributes,  // a single element with one distinct attribute after another
  OneNameAttributes,     // a single element repeating one attribute name (each replaces the last)
  LongText,              // one text node that fills the whole document
  References,            // one text run of words and predefined references, folded into one node
  LongComment,           // one comment that fills the whole document
};

struct TCorpusOptions {
  TShape Shape = TShape::Records;
  // Size to reach; the document is closed as soon as it is at least this long, so it is a
  // little longer than this (never by more than one record plus the closing tags).
  std::size_t Bytes = std::size_t{64} << 20;
  std::uint64_t Seed = 1;
  // Deep only: levels of one chain. 0 makes a single chain that fills the whole size. The
  // default stays under the nesting limits of the peer libraries (tinyxml2 refuses 100).
  std::size_t MaxDepth = 96;
};

// Generates the document described by OPTIONS.
std::string GenerateCorpus(const TCorpusOptions& options);

// The lower-case name of a shape ("records", "one-element-attributes", ...).
std::string_view ShapeName(TShape shape);
// The shape named NAME, or nothing.
std::optional<TShape> ShapeByName(std::string_view name);
// The shapes measured side by side with the peers.
const std::vector<TShape>& PeerShapes();
// The hostile shapes of the scaling benchmark.
const std::vector<TShape>& ScalingShapes();

// Parses a byte count such as "65536", "64K", "64M", "1G" (binary multiples); nothing when
// TEXT is not such a count.
std::optional<std::size_t> ParseByteCount(std::string_view text);

}  // namespace norvex::bench
