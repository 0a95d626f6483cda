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
#include <norvex/writer/writer.h>
#include "app/driver.h"
#include "app/parallel_dump.h"
#include "app/write_behind.h"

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

// The document of a completed run when nothing destroys it: the end of the process gives all
// of its memory back at once, where destroying it would walk every node only to free memory
// that the exit frees anyway. Kept here, so that it stays reachable to the end.
norvex::TXMLDocument* gKeptDocument = nullptr;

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
  // The dump and the writer only read the tree: the writer runs on a thread of its own while
  // the dump's lines are made on threads of their own and written here (the writer's markup on
  // threads of its own too), and the writer's output waits until the dump is through (an
  // exception from the dump cancels it, so test.htm is then never opened). Without a thread the
  // writer follows.
  std::optional<norvex::driver::TWriteBehind> writer;
  try {
    writer.emplace(document.get(), norvex::driver::TWriteBehind::DefaultHeldBytes(),
                   norvex::driver::PassThreads());
  } catch (const std::system_error&) {
  }
  norvex::driver::DumpInParallel(document.get(), "| ", Console(), norvex::driver::PassThreads());
  Console().WriteLine("test xmlwrite");
  if (writer) {
    writer->WriteTo("test.htm", Console());
  } else {
    norvex::WriteXMLToFile(document.get(), "test.htm");
  }
  // A leak checker wants the tree given back; everywhere else the exit does it.
  if (!norvex::driver::LeakCheckerWatches()) gKeptDocument = document.release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  // A closed pipe on standard output is a failed write, reported below, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string module = norvex::driver::ProgramFileName(argc > 0 ? argv[0] : nullptr);

  const int status = norvex::driver::RunReported(RunMainSequence, argc, argv, Console(), module);

  if (!Console().Flush()) {
    static constexpr char kMessage[] = "norvex: cannot write to standard output\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return 1;
  }
  // A run that kept its document leaves the freeing of its memory until after the exit.
  if (gKeptDocument) norvex::driver::ExitAheadOfTheFreeing(status);
  return status;
}
