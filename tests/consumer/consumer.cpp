// SPDX-License-Identifier: MIT
// Reads the XML text given as the first argument, prints its structure dump and writes it back
// to standard output, using only the installed headers and libraries.
#include <cstdio>
#include <memory>

#include <norvex/norvex.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    norvex::TXMLDocument* raw = nullptr;
    norvex::ReadXMLText(raw, argv[1], "argument");
    std::unique_ptr<norvex::TXMLDocument> document(raw);
    norvex::TStringSink out;
    norvex::DumpNode(document.get(), "| ", out);
    norvex::WriteXML(document.get(), out);
    std::printf("norvex %s\n%s", norvex::kVersion, out.Text.c_str());
  } catch (const norvex::Exception& e) {
    std::printf("%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  return 0;
}
