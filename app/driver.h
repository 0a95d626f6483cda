// SPDX-License-Identifier: MIT
#pragma once
// Pieces of the norvex program that do not need the reader: the choice of reader by file
// extension, the program's own file name, code addresses as text, and the report of an
// exception that ends the run.

#include <string>
#include <string_view>

#include <norvex/platform/text_sink.h>

namespace norvex::driver {

// The usage line, written when the program is not given exactly one argument.
inline constexpr std::string_view kUsage = "norvex <xml or dtd file>";

// The three single arguments that are options, not file names: --help and -h write kHelp,
// --version the program's name and version. A file named like one of them is given with a
// directory ("./--help").
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kShortHelpOption = "-h";
inline constexpr std::string_view kVersionOption = "--version";

// The lines written for --help: the usage line, then what the program does and writes.
inline constexpr std::string_view kHelp[] = {
    kUsage,
    "",
    "Reads the file as an XML document, or as a stand-alone DTD when its extension is",
    ".dtd in any letter case; prints the structure of the document tree on standard",
    "output, one line per node; writes the tree back as indented markup into the file",
    "test.htm in the current directory, replacing it. An error ends the run with a",
    "report on standard output and exit status 1.",
    "",
    "  -h, --help  print this help",
    "  --version   print the version",
    "",
    "A file named like an option is read when given with its directory (./--help).",
};

// The extension of FILENAME: the text from its last "." to the end, the "." included; empty
// when there is no "." or a ":" or "\" comes after the last one.
std::string_view FileExtension(std::string_view fileName) noexcept;

// True when the extension of FILENAME is ".DTD" in any letter case.
bool IsDTDFileName(std::string_view fileName);

// The file name of the running program without its directory: the real executable's name,
// or, when that cannot be found, the last component of ARGV0.
std::string ProgramFileName(const char* argv0);

// ADDRESS in hexadecimal ("0x1b2c3") as an offset into the module that holds it, so that it
// is the same for every run of one binary; the absolute address when no module holds it or
// the offset would be zero.
std::string CodeAddressText(const void* address);

// The return address of the call, a code address in the caller; stands for the place of an
// exception that carries none of its own.
const void* CallerAddress() noexcept;

// Writes the two-line report of an exception that ended the run: "Exception <class name> in
// module <module> at <address>." with CR LF, then MESSAGE followed by "." unless it is empty
// or already ends with "." (no line break after it).
void WriteExceptionReport(TTextSink& out, std::string_view className, std::string_view module,
                          std::string_view address, std::string_view message);

// Runs BODY and returns its exit status. An exception that leaves BODY is reported on OUT
// (WriteExceptionReport with MODULE) and gives the status 1: a norvex Exception with its own
// class name, message and raise address; std::bad_alloc and std::length_error as EOutOfMemory
// "Out of memory"; any other std::exception as Exception with its what(); anything else as
// Exception with an empty message. Exceptions without an address of their own are placed
// at this routine.
int RunReported(int (*body)(int, char**), int argc, char** argv, TTextSink& out,
                std::string_view module);

// The bytes of memory the process holds now (its resident size), 0 when unknown. Not the peak
// that getrusage gives: that one carries over the peak of the process before an exec.
unsigned long long ResidentBytes() noexcept;

}  // namespace norvex::driver
