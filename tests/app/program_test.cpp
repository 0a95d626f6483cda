// SPDX-License-Identifier: MIT
// The program as a process: a run leaves no process or thread behind it, writes exactly what
// the library makes, leaves a prefix of the new test.htm (never the old file's bytes after it)
// when it is cut short while writing, and under an address-space limit either completes or
// ends with the out-of-memory report, passing at every limit above one it passes at.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "tests/test_scale.h"

namespace norvex {
namespace {

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program in a scratch folder; this process reaps its orphaned descendants for the
// life of the fixture, so that anything the program left running would come back here.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvex-program-XXXXXX").string();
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

  // Runs the program on FILE with standard output into a pipe, after SETUP in the child (a
  // limit), reads the pipe to its end and reaps the program.
  TRun RunProgram(const std::string& file, const std::function<void()>& setup = {}) {
    TRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      if (setup) setup();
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

  // The descendants that were left when the program ended: reaped at once, none waited for.
  static int LeftBehind() {
    int left = 0;
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return left;
      ++left;
    }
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

TEST_F(Program, ARunWritesTheLibrarysBytesAndLeavesNothingBehind) {
  // Large enough for the tuned memory's helpers and every pass on threads of its own.
  for (const std::size_t records : {std::size_t{10}, TestScaled<std::size_t>(400000)}) {
    SCOPED_TRACE(records);
    const std::string input = WriteInput("run.xml", records);
    std::string out, written;
    Expected(input, out, written);
    const TRun run = RunProgram(input);
    ASSERT_TRUE(WIFEXITED(run.Status));
    EXPECT_EQ(WEXITSTATUS(run.Status), 0);
    EXPECT_TRUE(run.Out == out) << "standard output differs (" << run.Out.size() << " bytes, "
                                << out.size() << " expected)";
    EXPECT_TRUE(FileText(dir_ / "test.htm") == written) << "test.htm differs";
    EXPECT_EQ(LeftBehind(), 0);
  }
  // A run that fails ends the ordinary way too.
  const std::string input = WriteInput("broken.xml", TestScaled<std::size_t>(400000));
  std::ofstream(input, std::ios::binary | std::ios::app) << "<unclosed>";
  const TRun run = RunProgram(input);
  ASSERT_TRUE(WIFEXITED(run.Status));
  EXPECT_EQ(WEXITSTATUS(run.Status), 1);
  EXPECT_NE(run.Out.find("Exception "), std::string::npos);
  EXPECT_EQ(LeftBehind(), 0);
}

// A run that is cut short while it writes test.htm (the file size limit kills it with SIGXFSZ,
// or, with the signal ignored, fails the write) leaves a prefix of the new file: the old file,
// longer and with another tail, is emptied when test.htm is created.
TEST_F(Program, AWriteCutShortLeavesAPrefixOfTheNewFile) {
  const std::string input = WriteInput("cut.xml", TestScaled<std::size_t>(200000));
  std::string out, written;
  Expected(input, out, written);
  constexpr rlim_t kLimit = 1 << 18;
  ASSERT_GT(written.size(), 2 * kLimit);
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored: the write fails" : "killed by SIGXFSZ");
    {
      std::ofstream old(dir_ / "test.htm", std::ios::binary);
      old << std::string(written.size() + 4096, 'o') << "OLD TAIL";
    }
    const TRun run = RunProgram(input, [ignored] {
      if (ignored) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kLimit, kLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(run.Status));
      EXPECT_EQ(WEXITSTATUS(run.Status), 1);
      EXPECT_NE(run.Out.find("Exception EWriteError"), std::string::npos) << run.Out.substr(0, 200);
    } else {
      ASSERT_TRUE(WIFSIGNALED(run.Status));
      EXPECT_EQ(WTERMSIG(run.Status), SIGXFSZ);
    }
    const std::string left = FileText(dir_ / "test.htm");
    EXPECT_LE(left.size(), kLimit);
    EXPECT_TRUE(left == written.substr(0, left.size())) << "not a prefix of the new file";
    EXPECT_EQ(LeftBehind(), 0);
  }
}

// Under an address-space limit a run completes with the library's bytes or ends with the
// out-of-memory report and status 1 (never an abort), and a larger limit never fails where a
// smaller one passed.
TEST_F(Program, AddressSpaceLimitsEitherPassOrReportOutOfMemory) {
  if (kSanitizerBuild) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  const std::string input = WriteInput("limits.xml", 160000);  // about 8 MiB
  std::string out, written;
  Expected(input, out, written);
  bool passedBefore = false;
  int passes = 0;
  for (rlim_t mib = 32; mib <= 1024; mib += 32) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const TRun run = RunProgram(input, [mib] {
      const rlimit limit{mib << 20, mib << 20};
      ::setrlimit(RLIMIT_AS, &limit);
    });
    ASSERT_TRUE(WIFEXITED(run.Status)) << "ended by signal " << WTERMSIG(run.Status);
    const bool passed = WEXITSTATUS(run.Status) == 0;
    if (passed) {
      ++passes;
      EXPECT_TRUE(run.Out == out) << "standard output differs";
      EXPECT_TRUE(FileText(dir_ / "test.htm") == written) << "test.htm differs";
    } else {
      EXPECT_EQ(WEXITSTATUS(run.Status), 1);
      EXPECT_NE(run.Out.find("Out of memory"), std::string::npos) << run.Out.substr(0, 300);
      EXPECT_FALSE(passedBefore) << "failed above a limit that passed";
    }
    passedBefore = passedBefore || passed;
    EXPECT_EQ(LeftBehind(), 0);
  }
  EXPECT_GT(passes, 0) << "no limit up to 1 GiB let the run complete";
}

}  // namespace
}  // namespace norvex
