// Line reading on loopback: TIdTCPConnection::ReadLn against a plain
// recv-and-memchr loop over the same stream, in the same run (and against the
// same loop handing each line out in a string).
//
// A sender thread writes the same stream of fixed-size lines to each reader;
// each reader counts lines until the stream ends. Prints one JSON line.
//
//   bench_readln [--mib N] [--line-bytes N] [--rounds N]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListen.h"
#include "protocol/Errors.h"
#include "protocol/TIdTCPClient.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::size_t mib = 256;
  std::size_t lineBytes = 64;  // including CR LF
  int rounds = 3;
};

// Writes the stream to a freshly accepted connection, then closes it.
std::thread StartSender(int listenFd, const std::string& chunk, std::size_t chunks) {
  return std::thread([listenFd, &chunk, chunks] {
    int fd = ::accept(listenFd, nullptr, nullptr);
    for (std::size_t i = 0; i < chunks; ++i) {
      const char* p = chunk.data();
      std::size_t left = chunk.size();
      while (left > 0) {
        ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  });
}

std::size_t ReadWithReadLn(int port) {
  nb::TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = port;
  client.Connect();
  std::size_t lines = 0;
  std::string line;
  try {
    for (;;) {
      client.ReadLnInto(line);
      ++lines;
    }
  } catch (const nb::ConnectionClosedError&) {
  }
  return lines;
}

// A plain socket connected to 127.0.0.1:port.
int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect failed");
  }
  return fd;
}

std::size_t ReadWithPlainLoop(int port) {
  int fd = ConnectLoopback(port);
  std::vector<char> buffer(32768);
  std::size_t lines = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    const char* p = buffer.data();
    const char* end = p + n;
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(lf) + 1;
    }
  }
  ::close(fd);
  return lines;
}

// The plain loop, but handing each line out in a string as a line reader
// must: shows what of ReadLn's cost is the copy of the line itself.
std::size_t ReadWithPlainCopyingLoop(int port) {
  int fd = ConnectLoopback(port);
  std::vector<char> buffer(32768);
  std::string pending;
  std::string line;
  std::size_t lines = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t at = 0;
    while (const void* lf = std::memchr(pending.data() + at, '\n', pending.size() - at)) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - pending.data());
      line.assign(pending, at, end - at);
      ++lines;
      at = end + 1;
    }
    pending.erase(0, at);
  }
  ::close(fd);
  return lines;
}

template <typename Reader>
double Measure(Reader reader, const std::string& chunk, std::size_t chunks, std::size_t expected) {
  int port = 0;
  int listenFd = bench::ListenLoopback(port);
  std::thread sender = StartSender(listenFd, chunk, chunks);
  const auto start = Clock::now();
  std::size_t lines = reader(port);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sender.join();
  ::close(listenFd);
  if (lines != expected) throw std::runtime_error("lost lines");
  return static_cast<double>(lines) / seconds;
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    long value = std::stol(argv[i + 1]);
    if (name == "--mib")
      options.mib = static_cast<std::size_t>(value);
    else if (name == "--line-bytes")
      options.lineBytes = static_cast<std::size_t>(value);
    else if (name == "--rounds")
      options.rounds = static_cast<int>(value);
    else
      throw std::runtime_error("unknown option " + name);
  }
  if (options.lineBytes < 2) options.lineBytes = 2;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = Parse(argc, argv);
    std::string line(options.lineBytes - 2, 'x');
    line += "\r\n";
    std::string chunk;
    while (chunk.size() + line.size() <= 1 << 20) chunk += line;
    const std::size_t linesPerChunk = chunk.size() / line.size();
    const std::size_t chunks = options.mib * (1 << 20) / chunk.size();
    const std::size_t expected = linesPerChunk * chunks;

    // Alternate the two readers and keep each one's best round, so a busy
    // moment on the machine hurts neither more than the other.
    double bestReadLn = 0, bestPlain = 0, bestCopying = 0;
    for (int round = 0; round < options.rounds; ++round) {
      bestPlain = std::max(bestPlain, Measure(ReadWithPlainLoop, chunk, chunks, expected));
      bestReadLn = std::max(bestReadLn, Measure(ReadWithReadLn, chunk, chunks, expected));
      bestCopying =
          std::max(bestCopying, Measure(ReadWithPlainCopyingLoop, chunk, chunks, expected));
    }
    std::printf(
        "{\"bench\":\"readln\",\"line_bytes\":%zu,\"mib\":%zu,\"lines\":%zu,"
        "\"readln_lines_per_s\":%.0f,\"plain_lines_per_s\":%.0f,\"plain_over_readln\":%.2f,"
        "\"plain_copying_lines_per_s\":%.0f,\"plain_copying_over_readln\":%.2f}\n",
        options.lineBytes, options.mib, expected, bestReadLn, bestPlain, bestPlain / bestReadLn,
        bestCopying, bestCopying / bestReadLn);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_readln: %s\n", e.what());
    return 1;
  }
}
