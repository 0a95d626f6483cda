// SPDX-License-Identifier: MIT
// floor_run: only the work that no run of the norvex program can avoid, the floor of the
// whole-run comparison. It reads FILE from the page cache into a fresh block in pieces of
// 1 MiB, as norvex does, touches TOUCH bytes of fresh memory (what norvex's tree takes beyond
// the input), writes STDOUT bytes to standard output and OUTPUT bytes into test.htm in the
// current directory, both through buffers of 256 KiB, the sizes of norvex's own outputs for
// FILE. Sizes are plain byte counts or have a K, M or G suffix. Like norvex, it empties an old
// test.htm when it creates it, and its memory is freed by its exit.
//
//   floor_run FILE STDOUT OUTPUT TOUCH
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kBuffer = std::size_t{256} << 10;

bool ParseSize(const char* text, std::size_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return false;
  unsigned shift = 0;
  if (*end == 'K') shift = 10;
  if (*end == 'M') shift = 20;
  if (*end == 'G') shift = 30;
  if (shift) ++end;
  if (*end) return false;
  size = static_cast<std::size_t>(value) << shift;
  return true;
}

// Fresh anonymous memory of SIZE bytes, every page written once (populated in bulk where the
// kernel can, else one store per page).
char* Fresh(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* bytes = static_cast<char*>(p);
#ifdef MADV_POPULATE_WRITE
  if (::madvise(p, size, MADV_POPULATE_WRITE) == 0) return bytes;
#endif
  for (std::size_t i = 0; i < size; i += 4096) bytes[i] = 1;
  return bytes;
}

// Writes COUNT bytes to FD in pieces of kBuffer, taken from FROM (SIZE bytes, repeated).
bool WriteOut(int fd, std::size_t count, const char* from, std::size_t size) {
  static char buffer[kBuffer];
  for (std::size_t i = 0; i < kBuffer; ++i) buffer[i] = size ? from[i % size] : 'x';
  while (count > 0) {
    std::size_t n = count < kBuffer ? count : kBuffer;
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buffer + done, n - done);
      if (w <= 0) return false;
      done += static_cast<std::size_t>(w);
    }
    count -= n;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t stdoutBytes = 0, outputBytes = 0, touchBytes = 0;
  if (argc != 5 || !ParseSize(argv[2], stdoutBytes) || !ParseSize(argv[3], outputBytes) ||
      !ParseSize(argv[4], touchBytes)) {
    std::fprintf(stderr, "usage: floor_run FILE STDOUT OUTPUT TOUCH\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat status {};
  if (in < 0 || ::fstat(in, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* block =
      ::mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 1;
  auto* input = static_cast<char*>(block);
  std::size_t used = 0;
  while (used < size) {
    const std::size_t want = size - used < kPiece ? size - used : kPiece;
    const ssize_t n = ::read(in, input + used, want);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  input[used] = '\0';
  ::close(in);

  if (touchBytes && !Fresh(touchBytes)) {
    std::fprintf(stderr, "floor_run: cannot map %zu bytes\n", touchBytes);
    return 1;
  }
  if (!WriteOut(STDOUT_FILENO, stdoutBytes, input, used)) {
    std::fprintf(stderr, "floor_run: cannot write to standard output\n");
    return 1;
  }
  // Created or emptied, as norvex does.
  const int out = ::open("test.htm", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || !WriteOut(out, outputBytes, input, used) || ::close(out) != 0) {
    std::fprintf(stderr, "floor_run: cannot write test.htm\n");
    return 1;
  }
  return 0;
}
