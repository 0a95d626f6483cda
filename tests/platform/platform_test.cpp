// SPDX-License-Identifier: MIT
// The run-time layer: exceptions raised with their address and class name, the list's index
// check, file streams (open, create, read to the real end, write errors), and console output
// whose failures are detected.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <norvex/platform/buffered_sink.h>
#include <norvex/platform/console.h>
#include <norvex/platform/exception.h>
#include <norvex/platform/file_stream.h>
#include <norvex/platform/list.h>
#include <norvex/platform/text_sink.h>
#include "platform/text.h"

namespace norvex {
namespace {

// Expects ACTION to raise exactly the class CLASSNAME with MESSAGE, through Raise.
template <class F>
::testing::AssertionResult Raises(F&& action, std::string_view className,
                                  std::string_view message) {
  try {
    action();
  } catch (const Exception& e) {
    if (e.ClassName() != className || e.Message() != message) {
      return ::testing::AssertionFailure()
             << "raised " << e.ClassName() << " \"" << e.Message() << "\"";
    }
    if (!e.RaiseAddress()) return ::testing::AssertionFailure() << "no raise address";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised";
}

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvex-platform-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Everything from the stream's position to its end, in reads of a few KiB as they come.
std::string ReadRest(TFileStream& in) {
  std::string text;
  char piece[5000];
  for (std::size_t n; (n = in.Read(piece, sizeof piece)) > 0;) text.append(piece, n);
  return text;
}

std::string ReadFile(const std::string& name) {
  TFileStream in(name, TFileStream::Mode::OpenRead);
  return ReadRest(in);
}

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// ---- Exceptions ----

TEST(Exceptions, RaiseRecordsTheAddressAndTheClassName) {
  struct Row {
    std::function<void()> raise;
    const char* className;
    const char* message;
  };
  const Row rows[] = {
      {[] { Raise<EListError>(kListIndexError); }, "EListError", "List index out of bounds"},
      {[] { Raise<EFOpenError>(FileMessage("Cannot open file ", "a.xml")); }, "EFOpenError",
       "Cannot open file a.xml"},
      {[] { Raise<EFCreateError>(FileMessage("Cannot create file ", "test.htm")); },
       "EFCreateError", "Cannot create file test.htm"},
      {[] { Raise<EReadError>("r"); }, "EReadError", "r"},
      {[] { Raise<EWriteError>("w"); }, "EWriteError", "w"},
      {[] { Raise<EOutOfMemory>("Out of memory"); }, "EOutOfMemory", "Out of memory"},
      {[] { Raise<Exception>("plain"); }, "Exception", "plain"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.className);
    EXPECT_TRUE(Raises(row.raise, row.className, row.message));
  }
  // The message is a byte string: a NUL inside it is kept.
  try {
    Raise<Exception>(std::string("a\0b", 3));
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string("a\0b", 3));
  }
  // The file-stream errors share a base; a direct throw records no address.
  try {
    throw EFOpenError("direct");
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.ClassName(), "EFOpenError");
    EXPECT_EQ(e.RaiseAddress(), nullptr);
    EXPECT_STREQ(e.what(), "direct");
  }
}

// ---- TList ----

TEST(List, AppendReadReplaceAndTheIndexCheck) {
  int values[5] = {0, 1, 2, 3, 4};
  TList<int> list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(Raises([&] { list.Get(0); }, "EListError", "List index out of bounds"));
  EXPECT_TRUE(Raises([&] { list.Put(0, &values[0]); }, "EListError", "List index out of bounds"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Add(&values[i]), i);
  list.Put(1, &values[4]);
  EXPECT_EQ(list.Get(0), &values[0]);
  EXPECT_EQ(list.Get(1), &values[4]);
  EXPECT_EQ(list.Get(2), &values[2]);
  for (std::int32_t index : {-1, 3, 4, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(Raises([&] { list.Get(index); }, "EListError", "List index out of bounds"));
    EXPECT_TRUE(
        Raises([&] { list.Put(index, &values[3]); }, "EListError", "List index out of bounds"));
  }
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(1), &values[4]);
  EXPECT_EQ(list.Get(2), &values[2]);

  // Growth keeps every reference in its place.
  TList<int> many;
  for (int i = 0; i < 100000; ++i) many.Add(&values[i % 5]);
  int wrong = 0;
  for (int i = 0; i < 100000; ++i) wrong += many.Get(i) != &values[i % 5];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(many.Add(nullptr), 100000);
  EXPECT_EQ(many.Get(100000), nullptr);
}

// A list that keeps its arrays in blocks of its own, as the node map's list does with its
// document's store: TList reads and checks positions in them but never reallocates or frees
// them, and its mark bit stays apart from the capacity.
class TBlockList : public TList<int> {
 public:
  ~TBlockList() { TakeArray(); }
  std::int32_t AddToBlock(int* item) {
    if (Count() == Capacity()) {
      const std::int32_t capacity = NextCapacity();
      blocks_.emplace_back(static_cast<std::size_t>(capacity));
      int** block = blocks_.back().data();
      const std::int32_t count = Count();
      for (std::int32_t i = 0; i < count; ++i) block[i] = (*this)[i];
      TakeArray();
      SetArray(block, count, capacity);
    }
    return AddInPlace(item);
  }
  using TList::Capacity;
  using TList::Mark;
  using TList::SetMark;

 private:
  std::vector<std::vector<int*>> blocks_;
};

TEST(List, ArraysFromElsewhere) {
  int values[3] = {0, 1, 2};
  TBlockList list;
  list.SetMark(true);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(list.AddToBlock(&values[i % 3]), i);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_TRUE(list.Mark());
  EXPECT_EQ(list.Get(8), &values[2]);
  list.Put(8, &values[0]);
  EXPECT_EQ(list[8], &values[0]);
  EXPECT_TRUE(Raises([&] { list.Get(9); }, "EListError", "List index out of bounds"));
  list.SetMark(false);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Count(), 9);
}

TEST(Text, UpperCaseOfBytes) {
  EXPECT_EQ(UpperCase("memo.dtd"), "MEMO.DTD");
  EXPECT_EQ(UpperCase(".DtD"), ".DTD");
  EXPECT_EQ(UpperCase(std::string("a\0\xe9z{`@[", 8)), std::string("A\0\xe9Z{`@[", 8));
  EXPECT_EQ(UpperCase(""), "");
  TStringSink sink;
  sink.Write("a");
  sink.Write(std::string_view("\0b", 2));
  EXPECT_EQ(sink.Text, std::string("a\0b", 3));
}

// ---- TFileStream ----

TEST(FileStream, OpenRefusals) {
  TempDir dir;
  const std::string missing = dir / "missing.xml";
  EXPECT_TRUE(Raises([&] { TFileStream s(missing, TFileStream::Mode::OpenRead); }, "EFOpenError",
                     "Cannot open file " + missing));
  EXPECT_TRUE(Raises([&] { TFileStream s(dir.Path(), TFileStream::Mode::OpenRead); }, "EFOpenError",
                     "Cannot open file " + dir.Path()));
  EXPECT_TRUE(Raises([&] { TFileStream s("", TFileStream::Mode::OpenRead); }, "EFOpenError",
                     "Cannot open file "));
  // A name with a NUL names no file, not the file named by its first part.
  {
    TFileStream create(dir / "a", TFileStream::Mode::Create);
    create.Close();
  }
  const std::string withNul = dir / std::string("a\0b", 3);
  EXPECT_TRUE(Raises([&] { TFileStream s(withNul, TFileStream::Mode::OpenRead); }, "EFOpenError",
                     "Cannot open file " + withNul));

  const std::string inMissingDir = dir / "no/such/dir/test.htm";
  EXPECT_TRUE(Raises([&] { TFileStream s(inMissingDir, TFileStream::Mode::Create); },
                     "EFCreateError", "Cannot create file " + inMissingDir));
  EXPECT_TRUE(Raises([&] { TFileStream s(dir.Path(), TFileStream::Mode::Create); }, "EFCreateError",
                     "Cannot create file " + dir.Path()));
  EXPECT_TRUE(Raises([&] { TFileStream s(withNul, TFileStream::Mode::Create); }, "EFCreateError",
                     "Cannot create file " + withNul));
}

TEST(FileStream, WriteThenReadBack) {
  TempDir dir;
  const std::string name = dir / "out.bin";
  // Small pieces, a piece larger than any buffer, and every byte value.
  const std::string big = Pattern(700 * 1024);
  std::string expected;
  {
    TFileStream out(name, TFileStream::Mode::Create);
    EXPECT_EQ(out.FileName(), name);
    for (int i = 0; i < 1000; ++i) {
      const std::string piece = Pattern(static_cast<std::size_t>(i % 300));
      out.Write(piece);
      expected += piece;
    }
    out.Write(big.data(), big.size());
    expected += big;
    out.Write("", 0);
    out.Write(std::string("\r\n\0", 3));
    expected += std::string("\r\n\0", 3);
    out.Close();
    out.Close();  // a second close does nothing
  }
  TFileStream in(name, TFileStream::Mode::OpenRead);
  EXPECT_EQ(in.Size(), static_cast<std::int64_t>(expected.size()));
  char first[10];
  EXPECT_EQ(in.Read(first, sizeof first), sizeof first);
  EXPECT_EQ(std::string(first, sizeof first), expected.substr(0, 10));
  EXPECT_EQ(ReadRest(in), expected.substr(10));
  EXPECT_EQ(in.Read(first, sizeof first), 0u);
  EXPECT_EQ(ReadRest(in), "");

  // Create replaces what was there, in the same file: a second name of it and a link to it
  // see the new bytes, and the file keeps its mode.
  const std::string second = dir / "second-name.bin";
  const std::string link = dir / "link.bin";
  ASSERT_EQ(::link(name.c_str(), second.c_str()), 0);
  ASSERT_EQ(::symlink(name.c_str(), link.c_str()), 0);
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  {
    TFileStream again(name, TFileStream::Mode::Create);
    again.Write("short");
    again.Close();
  }
  EXPECT_EQ(ReadFile(name), "short");
  EXPECT_EQ(ReadFile(second), "short");
  {
    TFileStream throughLink(link, TFileStream::Mode::Create);
    throughLink.Write("by the link");
  }
  EXPECT_EQ(ReadFile(second), "by the link");
  struct stat st {};
  ASSERT_EQ(::lstat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 2u);
  { TFileStream empty(name, TFileStream::Mode::Create); }
  EXPECT_EQ(ReadFile(name), "");
}

// A write that fails part of the way leaves the bytes written before the failure and none of
// the old ones after them: the file is emptied when it is created. The failure comes from the
// file size limit, which refuses bytes past it although the old file is longer.
TEST(FileStream, AFailedWriteLeavesAPrefixOfTheNewBytes) {
  TempDir dir;
  const std::string name = dir / "limited.bin";
  const std::size_t kLimit = 1024 * 1024;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // The failure in a write too large for the buffer, or in the flush of the close.
  for (const bool inClose : {false, true}) {
    SCOPED_TRACE(inClose ? "fails in Close" : "fails in Write");
    {
      TFileStream old(name, TFileStream::Mode::Create);
      old.Write(std::string(2 * kLimit, 'o'));
    }
    const std::string written = Pattern(kLimit + kLimit / 2);
    rlimit limited = before;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = false;
    {
      TFileStream out(name, TFileStream::Mode::Create);
      raised = Raises(
          [&] {
            if (inClose) {
              out.Write(written.substr(0, kLimit - 10));
              out.Flush();
              out.Write(written.substr(kLimit - 10, 100));
            } else {
              out.Write(written);
            }
            out.Close();
          },
          "EWriteError", "Cannot write file " + name);
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_TRUE(raised);
    const std::string left = ReadFile(name);
    EXPECT_EQ(left.size(), kLimit);
    EXPECT_TRUE(left == written.substr(0, left.size()));
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
}

// Bytes written but not yet handed to the system are not dropped when the stream goes away.
TEST(FileStream, DestructionWritesWhatIsBuffered) {
  TempDir dir;
  const std::string name = dir / "unclosed.txt";
  {
    TFileStream out(name, TFileStream::Mode::Create);
    out.Write("written, never closed");
  }
  EXPECT_EQ(ReadFile(name), "written, never closed");
}

// A pipe reports no size; reading goes on to the real end.
TEST(FileStream, ReadToTheEndOfAFifo) {
  TempDir dir;
  const std::string name = dir / "fifo";
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  // A reader that stops early must show as a short read, not end the process by SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  std::thread writer([&] {
    const int fd = ::open(name.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < content.size()) {
      const std::size_t chunk = std::min<std::size_t>(4096 + done % 5000, content.size() - done);
      const ssize_t n = ::write(fd, content.data() + done, chunk);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  std::string read;
  std::int64_t size = -1;
  {
    TFileStream in(name, TFileStream::Mode::OpenRead);
    size = in.Size();
    read = ReadRest(in);
  }
  writer.join();
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(read.size(), content.size());
  EXPECT_TRUE(read == content);
}

TEST(FileStream, WriteErrorsAreRaised) {
  // A full device: the buffered bytes fail at Flush or Close at the latest.
  {
    TFileStream out("/dev/full", TFileStream::Mode::Create);
    out.Write("x");
    EXPECT_TRUE(Raises([&] { out.Flush(); }, "EWriteError", "Cannot write file /dev/full"));
  }
  {
    TFileStream out("/dev/full", TFileStream::Mode::Create);
    out.Write("x");
    EXPECT_TRUE(Raises([&] { out.Close(); }, "EWriteError", "Cannot write file /dev/full"));
    out.Close();  // already closed: nothing more to report
  }
  {
    TFileStream out("/dev/full", TFileStream::Mode::Create);
    const std::string big = Pattern(600 * 1024);
    EXPECT_TRUE(Raises(
        [&] {
          out.Write(big);
          out.Close();
        },
        "EWriteError", "Cannot write file /dev/full"));
  }
  // Writing to a stream opened for reading, or to a closed one.
  TempDir dir;
  const std::string name = dir / "r.txt";
  {
    TFileStream out(name, TFileStream::Mode::Create);
    out.Close();
    EXPECT_TRUE(Raises([&] { out.Write("late"); }, "EWriteError", "Cannot write file " + name));
  }
  TFileStream in(name, TFileStream::Mode::OpenRead);
  EXPECT_TRUE(Raises([&] { in.Write("x"); }, "EWriteError", "Cannot write file " + name));
}

// ---- TBufferedSink ----

// Keeps every piece it is given, as given.
class TRecordingSink final : public TTextSink {
 public:
  void Write(std::string_view text) override {
    pieces.push_back(text);
    joined.append(text);
  }
  std::vector<std::string_view> pieces;  // valid until the writer's bytes change
  std::string joined;
};

TEST(BufferedSink, PiecesAroundTheBlockSize) {
  constexpr std::size_t kSize = TSinkBuffer::kSize;
  const std::string pattern = Pattern(3 * kSize);
  // Sizes that fill the block exactly, overflow it by one, and pass it whole.
  const std::vector<std::size_t> sizes = {1,         kSize - 1, 1, 0,         kSize,
                                          kSize + 1, 3,         2, kSize - 4, 2 * kSize};
  TRecordingSink sink;
  std::string expected;
  {
    TSinkBuffer buffer(sink);
    std::size_t at = 0;
    for (std::size_t size : sizes) {
      const std::string_view piece(pattern.data() + at % kSize, size);
      at += 7;
      buffer.Append(piece);
      expected.append(piece);
      // Nothing is handed on while the block has room; a piece of at least the block's size
      // goes on as it is, not as a copy.
      if (size >= kSize) {
        ASSERT_FALSE(sink.pieces.empty());
        EXPECT_EQ(sink.pieces.back().data(), piece.data()) << size;
      }
    }
    buffer.Flush();
    EXPECT_TRUE(sink.joined == expected);
    buffer.Append("dropped");  // not flushed before the end
  }
  EXPECT_TRUE(sink.joined == expected);
}

TEST(BufferedSink, CursorKeepsTheSinksPosition) {
  TRecordingSink sink;
  std::string expected;
  TSinkBuffer buffer(sink);
  buffer.Append("before ");
  expected += "before ";
  {
    TSinkCursor cursor(buffer);
    // Across two block boundaries, with a flush between.
    for (int i = 0; i < 30'000; ++i) {
      const std::string piece = std::to_string(i) + (i % 3 ? "," : ";\n");
      cursor.Append(piece);
      expected += piece;
      if (i == 10'000) {
        cursor.Flush();
        EXPECT_TRUE(sink.joined == expected);
      }
    }
    const std::string big = Pattern(TSinkBuffer::kSize + 5);
    cursor.Append(big);
    expected += big;
    cursor.Append("x");
    expected += "x";
  }
  buffer.Append(" after");
  expected += " after";
  buffer.Flush();
  EXPECT_TRUE(sink.joined == expected);
}

// Bytes stored through Position are the sink's once MoveTo takes them; Reserve flushes only
// when the room is short, and refuses a request larger than the block without flushing.
TEST(BufferedSink, CursorStoresIntoTheBlock) {
  TRecordingSink sink;
  TSinkBuffer buffer(sink);
  std::string expected;
  {
    TSinkCursor cursor(buffer);
    cursor.Append("head");
    expected += "head";
    ASSERT_TRUE(cursor.Reserve(10));
    EXPECT_EQ(cursor.Room(), TSinkBuffer::kSize - 4);
    std::memcpy(cursor.Position(), "0123456789", 10);
    cursor.MoveTo(cursor.Position() + 6);  // the last four bytes are not kept
    expected += "012345";
    EXPECT_FALSE(cursor.Reserve(TSinkBuffer::kSize + 1));
    EXPECT_TRUE(sink.joined.empty());
    // Fill the block to four bytes short of its end: a request of five flushes it.
    const std::string fill = Pattern(TSinkBuffer::kSize - 14);
    cursor.Append(fill);
    expected += fill;
    ASSERT_EQ(cursor.Room(), 4u);
    ASSERT_TRUE(cursor.Reserve(4));
    EXPECT_TRUE(sink.joined.empty());
    ASSERT_TRUE(cursor.Reserve(5));
    EXPECT_TRUE(sink.joined == expected);
    EXPECT_EQ(cursor.Room(), TSinkBuffer::kSize);
    std::memcpy(cursor.Position(), "tail", 4);
    cursor.MoveTo(cursor.Position() + 4);
    expected += "tail";
  }
  buffer.Flush();
  EXPECT_TRUE(sink.joined == expected);
}

// Records what it is given and fails the first time.
class TFailingOnceSink final : public TTextSink {
 public:
  void Write(std::string_view text) override {
    if (!failed) {
      failed = true;
      throw std::runtime_error("write failed");
    }
    joined.append(text);
  }
  bool failed = false;
  std::string joined;
};

// A sink whose Drain raises has dropped the bytes it failed to hand on, also when they came
// through a cursor: the cursor's end must not put them back, or a later flush sends them again.
TEST(BufferedSink, CursorAfterAFailedWrite) {
  const std::string block(TSinkBuffer::kSize - 3, 'b');
  const std::string big = Pattern(TSinkBuffer::kSize + 5);
  const struct {
    const char* what;
    std::function<void(TSinkCursor&)> fail;
  } rows[] = {
      {"a piece that does not fit", [](TSinkCursor& cursor) { cursor.Append("0123456789"); }},
      {"a piece larger than the block", [&](TSinkCursor& cursor) { cursor.Append(big); }},
      {"a flush", [](TSinkCursor& cursor) { cursor.Flush(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TFailingOnceSink sink;
    TSinkBuffer buffer(sink);
    {
      TSinkCursor cursor(buffer);
      cursor.Append(block);
      EXPECT_THROW(row.fail(cursor), std::runtime_error);
      cursor.Append("after");  // the block the failure emptied takes it
    }
    buffer.Flush();
    EXPECT_TRUE(sink.joined == "after") << sink.joined.size() << " bytes";
  }
}

// A routine reaches a buffering sink directly and any other sink through a buffer of its own.
TEST(BufferedSink, BufferedOutputChoosesTheWay) {
  TStringSink plain;
  EXPECT_EQ(plain.Buffered(), nullptr);
  {
    TBufferedOutput output(plain);
    output.Sink().Append("kept");
    EXPECT_EQ(plain.Text, "");
    output.Finish();
    output.Sink().Append(" lost");  // an exception on the way: no Finish
  }
  EXPECT_EQ(plain.Text, "kept");

  TempDir dir;
  const std::string name = dir / "direct.txt";
  TFileStream stream(name, TFileStream::Mode::Create);
  EXPECT_EQ(stream.Buffered(), &stream);
  {
    TBufferedOutput output(stream);
    EXPECT_EQ(&output.Sink(), &stream);
    output.Sink().Append("in the stream's block");
    output.Finish();  // the bytes are the stream's, written when it flushes
  }
  EXPECT_EQ(ReadFile(name), "");
  stream.Close();
  EXPECT_EQ(ReadFile(name), "in the stream's block");
}

// ---- TConsole ----

std::string ReadFd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

TEST(Console, LinesEndWithCRLF) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    auto console = std::make_unique<TConsole>(fds[1]);
    console->WriteLine("Successfully parsed the document. Structure:");
    console->WriteLine("");
    console->Write("| ");
    console->WriteLine(std::string_view("Document\0", 9));
    EXPECT_TRUE(console->Flush());
    EXPECT_FALSE(console->Failed());
    console->Write("flushed by the destructor");
  }
  ::close(fds[1]);
  EXPECT_EQ(ReadFd(fds[0]), "Successfully parsed the document. Structure:\r\n\r\n| Document" +
                                std::string(1, '\0') + "\r\nflushed by the destructor");
  ::close(fds[0]);
}

// Output much larger than the buffer arrives whole and in order.
TEST(Console, LargeOutput) {
  TempDir dir;
  const std::string name = dir / "console.txt";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    auto console = std::make_unique<TConsole>(fd);
    const std::string big = Pattern(1024 * 1024);
    for (int i = 0; i < 3000; ++i) {
      const std::string line(static_cast<std::size_t>(i % 200), static_cast<char>('a' + i % 26));
      console->WriteLine(line);
      expected += line + "\r\n";
    }
    console->Write(big);
    expected += big;
    console->WriteLine("end");
    expected += "end\r\n";
    EXPECT_TRUE(console->Flush());
  }
  ::close(fd);
  EXPECT_TRUE(ReadFile(name) == expected);
}

TEST(Console, FailuresAreDetected) {
  // A full device.
  {
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    auto console = std::make_unique<TConsole>(fd);
    console->WriteLine("lost");
    EXPECT_FALSE(console->Failed());  // still buffered
    EXPECT_FALSE(console->Flush());
    EXPECT_TRUE(console->Failed());
    console->WriteLine("more");
    EXPECT_FALSE(console->Flush());
    EXPECT_TRUE(console->Failed());
    console.reset();
    ::close(fd);
  }
  // A pipe whose reader has gone (the signal is ignored, as the program does).
  {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto console = std::make_unique<TConsole>(fds[1]);
    console->WriteLine("nobody reads this");
    EXPECT_FALSE(console->Flush());
    EXPECT_TRUE(console->Failed());
    console.reset();
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
  }
  // A closed descriptor: a large write goes straight through and fails at once.
  {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::close(fds[1]);
    auto console = std::make_unique<TConsole>(fds[1]);
    console->Write(Pattern(512 * 1024));
    EXPECT_TRUE(console->Failed());
  }
}

}  // namespace
}  // namespace norvex
