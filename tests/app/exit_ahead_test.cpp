// SPDX-License-Identifier: MIT
// The program's exit ahead of the freeing of its memory: a run large enough to leave its
// memory to a helper process must still write exactly the bytes of a run in this process, the
// helper must end after the program, and a small run must leave no helper behind.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <norvex/app/dump.h>
#include <norvex/dom/document.h>
#include <norvex/platform/text_sink.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "app/driver.h"

namespace norvex::driver {
namespace {

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes this process the reaper of its orphaned descendants for the life of the fixture, so
// that a helper left behind by the program comes back here when the program has ended.
class ExitAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvex-exit-ahead-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    std::filesystem::remove_all(dir_);
  }

  struct TRun {
    std::string Out;
    int Status = -1;
  };

  // Runs the program on FILE in the fixture's folder with standard output into a pipe, reads
  // the pipe to its end and reaps the program.
  TRun RunProgram(const std::string& file) {
    TRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      if (::chdir(dir_.c_str()) == 0)
        ::execl(NORVEX_PROGRAM, NORVEX_PROGRAM, file.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0)
        run.Out.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        break;
    }
    ::close(pipeEnds[0]);
    if (pid > 0) ::waitpid(pid, &run.Status, 0);
    return run;
  }

  // The exit statuses of the orphans reaped within LIMIT, until none is left.
  static std::vector<int> ReapOrphans(std::chrono::seconds limit) {
    std::vector<int> statuses;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        statuses.push_back(status);
      } else if (pid < 0 && errno == ECHILD) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return statuses;
  }

  // What the program writes on standard output and into test.htm for FILE, made here.
  static void Expected(const std::string& file, std::string& out, std::string& written) {
    TXMLDocument* read = nullptr;
    ReadXMLFile(read, file);
    std::unique_ptr<TXMLDocument> document(read);
    TStringSink dump;
    DumpNode(document.get(), "| ", dump);
    TStringSink markup;
    WriteXML(document.get(), markup);
    out = "Successfully parsed the document. Structure:\r\n\r\n" + dump.Text + "test xmlwrite\r\n";
    written = markup.Text;
  }

  // Runs the program on INPUT: it must end with status 0 and write what the library makes.
  void ExpectTheLibrarysBytes(const std::string& input) {
    std::string out, written;
    Expected(input, out, written);
    const TRun run = RunProgram(input);
    ASSERT_TRUE(WIFEXITED(run.Status));
    EXPECT_EQ(WEXITSTATUS(run.Status), 0);
    EXPECT_TRUE(run.Out == out) << "standard output differs (" << run.Out.size() << " bytes, "
                                << out.size() << " expected)";
    EXPECT_TRUE(FileText(dir_ / "test.htm") == written) << "test.htm differs";
  }

  std::string WriteInput(const char* name, std::size_t records) const {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<list>\n";
    for (std::size_t i = 0; i < records; ++i) {
      out << "  <item id=\"" << i << "\" kind=\"k" << i % 7 << "\">text &amp; " << i << "</item>\n";
    }
    out << "</list>\n";
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ExitAhead, LargeRunWritesTheSameBytesAndItsHelperEndsAfterIt) {
  // A leak checker makes the program destroy its document instead, with no helper.
  if (LeakCheckerWatches()) GTEST_SKIP() << "the program gives its memory back itself here";
  // About 20 MiB of input: the tree takes well over the size from which a helper is used.
  ExpectTheLibrarysBytes(WriteInput("large.xml", 400000));
  // The helper is orphaned when the program ends and comes back to this process.
  const std::vector<int> helpers = ReapOrphans(std::chrono::seconds(60));
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_TRUE(WIFEXITED(helpers[0]));
  EXPECT_EQ(WEXITSTATUS(helpers[0]), 0);
}

TEST_F(ExitAhead, SmallRunLeavesNoHelper) {
  ExpectTheLibrarysBytes(WriteInput("small.xml", 10));
  EXPECT_TRUE(ReapOrphans(std::chrono::seconds(1)).empty());
}

TEST_F(ExitAhead, FailedRunLeavesNoHelper) {
  // A read that fails destroys its partial document and ends the ordinary way.
  const std::string input = WriteInput("broken.xml", 400000);
  std::ofstream(input, std::ios::binary | std::ios::app) << "<unclosed>";
  const TRun run = RunProgram(input);
  ASSERT_TRUE(WIFEXITED(run.Status));
  EXPECT_EQ(WEXITSTATUS(run.Status), 1);
  EXPECT_NE(run.Out.find("Exception "), std::string::npos);
  EXPECT_TRUE(ReapOrphans(std::chrono::seconds(1)).empty());
}

}  // namespace
}  // namespace norvex::driver
