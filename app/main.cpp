// SPDX-License-Identifier: MIT
// norvex: reads one XML document or stand-alone DTD, prints the structure of its tree and
// writes the tree back out into test.htm in the current directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <norvex/app/dump.h>
#include <norvex/dom/document.h>
#include <norvex/platform/console.h>
#include <norvex/platform/version.h>
#include <norvex/reader/reader.h>
#include <norvex/tuned/tuned_memory.h>
#include <norvex/writer/writer.h>
#include "app/driver.h"
#include "app/parallel_dump.h"
#include "app/write_behind.h"
#include "platform/processors.h"

namespace {

using norvex::Console;

// Keeps descriptors 0 to 2 taken. A closed standard output must stay a failing one: were
// descriptor 1 free, the input file or test.htm would be opened on it and the console would
// write into that file. A descriptor opened read-only refuses every write, as a closed one does.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// The main sequence: check the argument (answering --help, -h and --version), read the file
// as a DTD or a document, print the dump framed by its lines, write test.htm. Every failure
// is an exception.
int RunMainSequence(int argc, char** argv) {
  if (argc != 2) {
    Console().WriteLine(norvex::driver::kUsage);
    return 0;
  }
  const std::string_view fileName = argv[1];
  if (fileName == norvex::driver::kHelpOption || fileName == norvex::driver::kShortHelpOption) {
    for (const std::string_view line : norvex::driver::kHelp) Console().WriteLine(line);
    return 0;
  }
  if (fileName == norvex::driver::kVersionOption) {
    Console().Write("norvex ");
    Console().WriteLine(norvex::kVersion);
    return 0;
  }
  norvex::TXMLDocument* read = nullptr;
  if (norvex::driver::IsDTDFileName(fileName)) {
    norvex::ReadDTDFile(read, fileName);
  } else {
    norvex::ReadXMLFile(read, fileName);
  }
  // The readers raise on every failure; a result without a document stands for an empty
  // one, which is dumped and written like any other.
  std::unique_ptr<norvex::TXMLDocument> document(read ? read : new norvex::TXMLDocument);
  Console().WriteLine("Successfully parsed the document. Structure:");
  Console().WriteLine("");
  // The dump and the writer only read the tree. With a processor to spare, the writer runs on
  // a thread of its own while the dump's lines are made on threads of their own and written
  // here (the writer's markup on threads of its own too): that thread empties test.htm and
  // writes it as the markup is made, and its stub lines and failures come out after the dump
  // (an exception from the dump cancels it, leaving a prefix of the new file). Otherwise, or
  // without a thread, the writer follows the dump.
  // Under an address-space limit the passes run here alone: threads would take address space
  // a run needs (see AddressSpaceLimited).
  const unsigned idle =
      norvex::detail::AddressSpaceLimited() ? 0 : norvex::detail::IdleProcessors();
  const unsigned threads = norvex::driver::PassThreads(idle);
  std::optional<norvex::driver::TWriteBehind> writer;
  if (idle > 0) {
    try {
      writer.emplace(document.get(), "test.htm", threads);
    } catch (const std::system_error&) {
    }
  }
  norvex::driver::DumpInParallel(document.get(), "| ", Console(), threads);
  Console().WriteLine("test xmlwrite");
  if (writer) {
    writer->WriteTo(Console());
  } else {
    norvex::WriteXMLToFile(document.get(), "test.htm");
  }
  return 0;  // the document goes here: its memory goes back a chunk at a time
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  // A closed pipe on standard output is a failed write, reported below, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string module = norvex::driver::ProgramFileName(argc > 0 ? argv[0] : nullptr);

  // The program's documents take the tuned node memory; its helper threads end below, before
  // the program reports its status. The blocks it keeps for a next document go with the
  // process: the exit gives the whole address space back faster than unmapping each block.
  const int status = norvex::driver::RunReported(
      [](int count, char** arguments) {
        norvex::TTunedNodeMemory::Install();
        return RunMainSequence(count, arguments);
      },
      argc, argv, Console(), module);
  norvex::TTunedNodeMemory::Shutdown();

  if (!Console().Flush()) {
    static constexpr char kMessage[] = "norvex: cannot write to standard output\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return 1;
  }
  return status;
}
