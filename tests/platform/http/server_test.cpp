/*
 * Runs a real Server on a loopback port for each test and talks raw HTTP to it over sockets. It
 * covers keep-alive, large request bodies, HEAD, chunked streaming, HTTP/1.0 bodies, client
 * disconnects, shutdown deadlines, malformed and oversized requests, idle clients and listen
 * errors. SetUp starts ListenAndServe on the serving thread and polls until a connect succeeds,
 * and TearDown calls Shutdown, then joins. A test that stops the server itself replaces serving
 * with an empty thread so TearDown has something to join. A test that destroys the server also
 * makes a new one for TearDown's Shutdown.
 */
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/http/router.h"

namespace tunnelgauge::platform::http {
namespace {

using namespace std::chrono_literals;

// Binds to port 0, the value left by the zeroed address, so the kernel picks a free port.
// getsockname reads that port back before the socket is closed.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A 5 second receive timeout keeps ReadAll from waiting forever if the server never closes.
  timeval tv{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // Returns -1 on a failed connect, which SetUp's polling uses to wait for the listener.
    return -1;
  }
  return fd;
}

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
    // process. The loop handles partial sends and gives up silently on an error.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until the peer closes (or the receive timeout passes).
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string Exchange(int port, std::string_view raw) {
  // All of `raw` goes on one connection, so several requests in it arrive pipelined. The result is
  // empty if the connection fails.
  const int fd = Connect(port);
  if (fd < 0) return "";
  SendAll(fd, raw);
  std::string out = ReadAll(fd);
  ::close(fd);
  return out;
}

// Bytes that depend on their position, so a lost, repeated or misplaced piece changes the
// comparison. Since 31 and 26 share no factor, i*31%26 visits every letter once in each 26 bytes:
// i=1 gives 5, which is 'f'.
char PatternByte(std::size_t i) { return static_cast<char>('a' + i * 31 % 26); }

std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = PatternByte(i);
  return out;
}

// Splits one response off the front of `reply`: its head, and its body: decoded from HTTP/1.1
// chunks, or as long as its Content-Length, or else the rest.
std::pair<std::string, std::string> TakeResponse(std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  // The head keeps the CRLF of its last header line, so a search for "Name: value\r\n" also
  // matches the final header.
  std::string head = reply.substr(0, end + 2);
  std::size_t at = end + 4;
  std::string body;
  if (head.find("Transfer-Encoding: chunked\r\n") == std::string::npos) {
    const std::size_t length = head.find("Content-Length: ");
    const std::size_t size =
        length == std::string::npos ? reply.size() - at : std::stoul(head.substr(length + 16));
    body = reply.substr(at, size);
    reply.erase(0, at + size);
    return {head, body};
  }
  for (;;) {
    const std::size_t line = reply.find("\r\n", at);
    if (line == std::string::npos) return {head, body + "<truncated>"};
    // Each chunk is a hex size line followed by that many bytes and a CRLF, which `at += size + 2`
    // skips. For "5\r\nhello\r\n0\r\n\r\n", "hello" is taken, then size 0 ends the loop.
    const std::size_t size = std::stoul(reply.substr(at, line - at), nullptr, 16);
    at = line + 2;
    if (size == 0) break;
    body += reply.substr(at, size);
    at += size + 2;
  }
  // The extra 2 removes the empty line after the zero-size chunk, so `reply` starts at the next
  // response.
  reply.erase(0, at + 2);
  return {head, body};
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<Router>();
    ASSERT_TRUE(router->HandleFunc("/hello", [](ResponseWriter& w, const Request&) {
      w.SetHeader("Content-Type", "text/plain");
      w.Write("hello\n");
    }));
    // Sleeping 1.5s outlasts the short shutdown deadlines used in the tests.
    ASSERT_TRUE(router->HandleFunc("/slow", [this](ResponseWriter& w, const Request&) {
      slowStarted = true;
      std::this_thread::sleep_for(1500ms);
      w.Write("done\n");
    }));
    // "/big?N" writes N bytes of Pattern in pieces of many sizes, until a write fails.
    ASSERT_TRUE(router->HandleFunc("/big", [this](ResponseWriter& w, const Request& r) {
      bigStarted = true;
      const std::size_t size = std::stoul(r.rawQuery);
      std::string piece;
      // Piece sizes follow n = n*7 % 99991 from 1: 1, 7, 49, 343, 2401, 16807, then 117649 % 99991
      // = 17658. The last piece is cut to what remains.
      for (std::size_t at = 0, n = 1; at < size; at += piece.size(), n = n * 7 % 99991) {
        piece.resize(std::min(n, size - at));
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = PatternByte(at + i);
        // A failed write marks bigFailed, which tests use to see that the server stopped a handler
        // whose client is gone.
        if (!w.Write(piece)) {
          bigFailed = true;
          return;
        }
      }
    }));
    port = FreePort();
    server = std::make_unique<Server>("127.0.0.1:" + std::to_string(port), router);
    serving = std::thread([this] { outcome = server->ListenAndServe(); });
    // Polls for up to 200 × 10ms = 2s. The probe connections are closed at once.
    for (int i = 0; i < 200; ++i) {
      const int fd = Connect(port);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    // FAIL in SetUp skips the test body, but TearDown still runs.
    FAIL() << "server did not listen";
  }
  void TearDown() override {
    (void)server->Shutdown(std::chrono::steady_clock::now() + 3s);
    serving.join();
    server.reset();
  }

  int port = 0;
  std::unique_ptr<Server> server;
  std::thread serving;
  // Written on the serving thread; the test reads it only after serving.join().
  utils::Status outcome;
  // Atomic because the handlers set these flags on server threads while the test thread reads
  // them.
  std::atomic<bool> slowStarted{false};
  std::atomic<bool> bigStarted{false};
  std::atomic<bool> bigFailed{false};
};

TEST_F(ServerTest, AnswersAndKeepsConnectionsAlive) {
  const std::string reply = Exchange(port,
                                     "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                                     "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The second request asks for close, so ReadAll ends. Finding "hello\n" twice shows both
  // pipelined requests were answered on one connection.
  EXPECT_EQ(reply.find("HTTP/1.1 200 OK"), 0u) << reply;
  EXPECT_NE(reply.find("hello\n", reply.find("hello\n") + 1), std::string::npos) << reply;
  EXPECT_TRUE(std::regex_search(
      reply,
      std::regex(
          "\r\nDate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n")))
      << reply;
}

TEST_F(ServerTest, RequestBodiesOfAnySizeReachTheHandler) {
  // 9 << 20 is a 9 MiB body that the handler never reads. The server must still consume it so the
  // GET after it is parsed as a request.
  const std::string body(9 << 20, 'x');
  std::string reply = Exchange(
      port, "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body + "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  for (int i = 0; i < 2; ++i) {
    auto [head, got] = TakeResponse(reply);
    EXPECT_EQ(head.find("HTTP/1.1 200 OK\r\n"), 0u) << head;
    EXPECT_EQ(got, "hello\n");
  }
}

TEST_F(ServerTest, HeadHasHeadersButNoBody) {
  const std::string reply =
      Exchange(port, "HEAD /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.find("HTTP/1.1 200 OK"), 0u) << reply;
  // HEAD reports the 6 bytes of "hello\n" but sends none: the reply ends at the header terminator.
  EXPECT_NE(reply.find("Content-Length: 6\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;
}

TEST_F(ServerTest, LargeBodiesStreamAndKeepTheConnection) {
  // 3 << 20 = 3145728, the size in the query.
  constexpr std::size_t kSize = 3 << 20;
  std::string reply = Exchange(port,
                               "GET /big?3145728 HTTP/1.1\r\nHost: x\r\n\r\n"
                               "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  auto [head, body] = TakeResponse(reply);
  EXPECT_EQ(head.find("HTTP/1.1 200 OK\r\n"), 0u) << head;
  // With no length known up front, the handler's output goes out chunked, and the connection stays
  // usable for the next request.
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
  EXPECT_TRUE(body == Pattern(kSize)) << body.size();
  auto [nextHead, nextBody] = TakeResponse(reply);
  EXPECT_EQ(nextHead.find("HTTP/1.1 200 OK\r\n"), 0u) << nextHead;
  EXPECT_EQ(nextBody, "hello\n");

  // HTTP/1.0 has no chunks: the body runs to the end of the connection.
  reply = Exchange(port, "GET /big?3145728 HTTP/1.0\r\n\r\n");
  std::tie(head, body) = TakeResponse(reply);
  EXPECT_EQ(head.find("HTTP/1.0 200 OK\r\n"), 0u) << head;
  EXPECT_TRUE(body == Pattern(kSize)) << body.size();

  reply = Exchange(port, "HEAD /big?3145728 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // For HEAD the handler still runs to the end, and its 3145728 written bytes become the
  // Content-Length while the body is dropped.
  EXPECT_NE(reply.find("Content-Length: 3145728\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;
}

TEST_F(ServerTest, AClientLeavingMidStreamStopsTheHandler) {
  const int fd = Connect(port);
  // 1 GiB is far more than the socket buffers hold. The client reads one buffer, then closes, so a
  // later write must fail.
  SendAll(fd, "GET /big?1073741824 HTTP/1.1\r\nHost: x\r\n\r\n");
  char buf[4096];
  ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  ::close(fd);
  // Waits up to 500 × 10ms = 5s for the handler to see the failed write. After that, Shutdown can
  // finish within its deadline.
  for (int i = 0; i < 500 && !bigFailed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(bigFailed);
  EXPECT_TRUE(server->Shutdown(std::chrono::steady_clock::now() + 1s));
}

TEST_F(ServerTest, DestroyingTheServerReleasesAHandlerStreamingToAStalledClient) {
  const int fd = Connect(port);
  SendAll(fd, "GET /big?1073741824 HTTP/1.1\r\nHost: x\r\n\r\n");
  while (!bigStarted) std::this_thread::sleep_for(5ms);
  // The client never reads, so the handler blocks in a write. Shutdown's 100ms deadline then
  // passes with the request still running, and it returns false.
  std::this_thread::sleep_for(200ms);  // the socket buffers fill; the handler waits
  EXPECT_FALSE(server->Shutdown(std::chrono::steady_clock::now() + 100ms));
  serving.join();
  // Destroying the server has to make the blocked write fail, which bigFailed confirms.
  server.reset();  // must not wait for the client
  EXPECT_TRUE(bigFailed);
  ::close(fd);
  // An empty thread for TearDown to join, and a fresh unlistened server for its Shutdown.
  serving = std::thread([] {});
  server = std::make_unique<Server>("127.0.0.1:0", std::make_shared<Router>());
}

TEST_F(ServerTest, MalformedRequestsGet400AndOthersGoOn) {
  for (const char* raw :
       {"GARBAGE\r\n\r\n", "GET /hello HTTP/9\r\n\r\n", "GET /hello HTTP/1.1\r\nBad Header\r\n\r\n",
        "GET hello HTTP/1.1\r\n\r\n"}) {
    const std::string reply = Exchange(port, raw);
    // Every malformed request is answered with an HTTP/1.1 400 status line, whatever version it
    // named. The well-formed request afterwards shows the server keeps serving.
    EXPECT_EQ(reply.find("HTTP/1.1 400 Bad Request"), 0u) << raw << " -> " << reply;
  }
  EXPECT_EQ(Exchange(port, "GET /hello HTTP/1.0\r\n\r\n").find("HTTP/1.0 200 OK"), 0u);
}

TEST_F(ServerTest, OversizedHeadersGet431) {
  std::string raw = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  // 300 headers of about 4000 bytes each make a head of roughly 1.2 MB.
  for (int i = 0; i < 300; ++i)
    raw += "X-Filler-" + std::to_string(i) + ": " + std::string(4000, 'a') + "\r\n";
  raw += "\r\n";
  EXPECT_EQ(Exchange(port, raw).find("HTTP/1.1 431"), 0u);
}

TEST_F(ServerTest, IdleAndSlowClientsDoNotBlockOthers) {
  std::vector<int> idle;
  // 200 silent connections and one half-sent request must not delay another client: its answer has
  // to arrive within 2s.
  for (int i = 0; i < 200; ++i) idle.push_back(Connect(port));
  // A client that sends half a request and then nothing.
  const int slow = Connect(port);
  SendAll(slow, "GET /hello HTTP/1.1\r\nHo");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange(port, "GET /hello HTTP/1.0\r\n\r\n").find("HTTP/1.0 200 OK"), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  for (int fd : idle) ::close(fd);
  ::close(slow);
}

TEST_F(ServerTest, ShutdownClosesIdleConnectionsAndEndsServing) {
  const int fd = Connect(port);
  SendAll(fd, "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  char buf[512];
  // The reply arrives, but the keep-alive connection stays open until Shutdown.
  ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);  // the answer; the connection stays open
  EXPECT_TRUE(server->Shutdown(std::chrono::steady_clock::now() + 1s));
  // Empty means the server closed the idle connection. The serving thread then returns
  // kServerClosed from ListenAndServe.
  EXPECT_EQ(ReadAll(fd), "");  // closed by the server
  ::close(fd);
  serving.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().Text(), kServerClosed);
  serving = std::thread([] {});
}

TEST_F(ServerTest, ShutdownReportsRequestsStillRunningAtTheDeadline) {
  std::thread client([this] { Exchange(port, "GET /slow HTTP/1.0\r\n\r\n"); });
  while (!slowStarted) std::this_thread::sleep_for(5ms);
  // /slow is still sleeping at the 200ms deadline, so Shutdown reports false. The client thread is
  // joined after the handler answers.
  EXPECT_FALSE(server->Shutdown(std::chrono::steady_clock::now() + 200ms));
  client.join();
}

// Address parse errors read "listen tcp: address X: …", while a failed bind reads "listen tcp X:
// bind: …". Shutdown on a server that never listened returns true.
TEST(ServerListen, AddressErrors) {
  auto router = std::make_shared<Router>();
  const struct {
    std::string address, error;
  } cases[] = {
      {"::1:8080", "listen tcp: address ::1:8080: too many colons in address"},
      {"127.0.0.1:70000", "listen tcp: address 127.0.0.1:70000: invalid port"},
      {"127.0.0.1:-1", "listen tcp: address 127.0.0.1:-1: invalid port"},
  };
  for (const auto& c : cases) {
    Server server(c.address, router);
    auto status = server.ListenAndServe();
    ASSERT_FALSE(status) << c.address;
    EXPECT_EQ(status.error().Text(), c.error);
  }
  // A port that is taken.
  const int port = FreePort();
  // A listening socket on the chosen port makes the server's bind fail with "address already in
  // use".
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(fd, 1);
  Server server("127.0.0.1:" + std::to_string(port), router);
  auto status = server.ListenAndServe();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
  EXPECT_TRUE(server.Shutdown(std::chrono::steady_clock::now() + 1s));  // never listened
  ::close(fd);
}

}  // namespace
}  // namespace tunnelgauge::platform::http
