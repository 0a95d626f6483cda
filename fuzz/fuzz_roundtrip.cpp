// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as a document (or, when the first byte is odd, as a DTD), checks the
// tree, dumps it and writes it back into memory: neither may crash, leak or read out of bounds.
// Deep copies of the document's element, made before and after its nodes are, dump as it does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <norvex/app/dump.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "app/parallel_dump.h"
#include "fuzz/tree_check.h"
#include "writer/writer_core.h"

namespace {

// A deep copy of NODE, or null when some node under it cannot be copied (entity references).
std::unique_ptr<norvex::TDOMNode> DeepCopy(norvex::TDOMNode* node) {
  try {
    return std::unique_ptr<norvex::TDOMNode>(node->CloneNode(true));
  } catch (const norvex::EDOMNotSupported&) {
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool dtd = (data[0] & 1) != 0;
  std::unique_ptr<char[]> copy(new char[size - 1]);
  if (size > 1) std::memcpy(copy.get(), data + 1, size - 1);
  const std::string_view text(copy.get(), size - 1);
  norvex::TXMLDocument* document = nullptr;
  try {
    if (dtd) {
      norvex::ReadDTDText(document, text, "fuzz.dtd");
    } else {
      norvex::ReadXMLText(document, text, "fuzz.xml");
    }
  } catch (const norvex::Exception&) {
    return 0;
  }
  // The element is copied twice: while its attributes and texts are still held in the reader's
  // compact forms, and after the checks below have made every node. Both copies must dump as
  // the element does, and none of their nodes was read.
  norvex::TDOMNode* element = document->GetFirstChild();
  while (element && element->NodeType() != norvex::ELEMENT_NODE) element = element->NextSibling();
  std::unique_ptr<norvex::TDOMNode> held(element ? DeepCopy(element) : nullptr);
  norvex::fuzz::CheckTree(document);
  if (element) {
    std::unique_ptr<norvex::TDOMNode> made(DeepCopy(element));
    norvex::fuzz::Require(!held == !made, "copied in one form only");
    norvex::TStringSink original;
    norvex::DumpNode(element, "| ", original);
    for (const norvex::TDOMNode* clone : {held.get(), made.get()}) {
      if (!clone) continue;
      norvex::TStringSink copied;
      norvex::DumpNode(clone, "| ", copied);
      // The dump of a node goes on with the nodes after it (the element's siblings, at the
      // top level), which the copy has not.
      const bool prefix = original.Text.rfind(copied.Text, 0) == 0;
      const std::string_view rest =
          prefix ? std::string_view(original.Text).substr(copied.Text.size()) : "";
      norvex::fuzz::Require(prefix && (rest.empty() || (rest.size() > 2 && rest[2] != ' ')),
                            "a copy dumps differently");
      norvex::fuzz::ForEachNode(clone, [](const norvex::TDOMNode& node) {
        norvex::fuzz::Require(!norvex::SourcePosition(node), "a copy has a position");
      });
    }
  }
  norvex::TStringSink dump;
  norvex::DumpNode(document, "| ", dump);
  norvex::fuzz::Require(dump.Text.rfind("| Document\r\n", 0) == 0,
                        "dump does not start with the document");
  norvex::TStringSink written;
  norvex::TStringSink lines;
  norvex::WriteXML(document, written, lines);
  norvex::fuzz::Require(written.Text.rfind("<?xml version=\"", 0) == 0,
                        "no XML declaration written");
  // The program's dump and writer on several threads, in runs of a node or two: the same bytes
  // and lines.
  norvex::TStringSink parallelDump;
  norvex::driver::DumpInParallel(document, "| ", parallelDump, 2, 1);
  norvex::fuzz::Require(parallelDump.Text == dump.Text, "the dump on threads differs");
  norvex::TStringSink parallelWritten;
  norvex::TStringSink parallelLines;
  {
    norvex::writer::TOutputBinding binding(parallelWritten);
    binding.SetStubLines(&parallelLines);
    norvex::writer::WriteDocumentBody(document, 2, 1);
    binding.Finish();
  }
  norvex::fuzz::Require(parallelWritten.Text == written.Text && parallelLines.Text == lines.Text,
                        "the writer on threads differs");
  delete document;
  return 0;
}
