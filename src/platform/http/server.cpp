#include "platform/http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http/buffered_writer.h"
#include "platform/http/listen_address.h"
#include "platform/http/request_target.h"
#include "platform/http/worker_pool.h"

namespace tunnelgauge::platform::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {
// Request headers beyond this are refused with 431, as HTTP servers usually do.
constexpr std::uint32_t kMaxHeaderBytes = (1u << 20) + 4096;
constexpr std::uint64_t kMaxBodyBytes = 8u << 20;
constexpr int kIoThreads = 2;

class Session;

// A response body sent as the chunks the handler wrote, without joining them first.
struct ChunksBody {
  using value_type = std::vector<std::string>;

  static std::uint64_t size(const value_type& chunks) {
    std::uint64_t n = 0;
    for (const auto& c : chunks) n += c.size();
    return n;
  }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const bhttp::header<isRequest, Fields>&, const value_type& chunks) : chunks_(chunks) {}

    void init(beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      while (next_ < chunks_.size() && chunks_[next_].empty()) ++next_;
      if (next_ == chunks_.size()) return boost::none;
      const std::string& chunk = chunks_[next_++];
      return std::make_pair(asio::const_buffer(chunk.data(), chunk.size()), next_ < chunks_.size());
    }

   private:
    const value_type& chunks_;
    std::size_t next_ = 0;
  };
};
}  // namespace

struct Server::Impl {
  Impl(std::string addr, std::shared_ptr<Handler> h)
      : address(std::move(addr)),
        handler(std::move(h)),
        acceptor(asio::make_strand(io)),
        backoff(acceptor.get_executor()) {}

  void accept();
  void onAccept(beast::error_code ec, tcp::socket socket);
  void stopThreads();

  std::string address;
  std::shared_ptr<Handler> handler;
  std::unique_ptr<WorkerPool> workers = std::make_unique<WorkerPool>();

  std::mutex mu;
  std::condition_variable cv;
  bool shuttingDown = false;
  int active = 0;  // requests being handled or answered
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::chrono::milliseconds backoffDelay{0};
  std::vector<std::thread> threads;

  // Destroyed first, so pending handlers (and the sessions they hold) go while the rest lives.
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer backoff;
};

namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl* server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  ~Session() {
    std::lock_guard lock(server_->mu);
    server_->sessions.erase(this);
  }

  void Start() {
    {
      std::lock_guard lock(server_->mu);
      server_->sessions.emplace(this, weak_from_this());
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // Closes the connection if it is waiting for a request; called at shutdown.
  void CloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->idle_) self->close();
    });
  }

 private:
  void read() {
    {
      std::lock_guard lock(server_->mu);
      if (server_->shuttingDown) return close();
    }
    idle_ = true;
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    bhttp::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    idle_ = false;
    if (ec) return onReadError(ec);
    auto& msg = parser_->get();
    auto request = std::make_shared<Request>();
    request->method = std::string(msg.method_string());
    request->target = std::string(msg.target());
    for (const auto& field : msg) {
      request->headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    if (!SplitTarget(request->target, request->path, request->rawQuery)) {
      return refuse(bhttp::status::bad_request, "400 Bad Request");
    }
    const bool keepAlive = msg.keep_alive();
    const unsigned version = msg.version();
    {
      std::lock_guard lock(server_->mu);
      ++server_->active;
    }
    // Handlers may block on slow files; they run on the worker pool, never on an I/O thread.
    server_->workers->Post([self = shared_from_this(), request, keepAlive, version] {
      auto writer = std::make_shared<BufferedWriter>();
      self->server_->handler->ServeHTTP(*writer, *request);
      const bool head = request->method == "HEAD";
      asio::post(self->stream_.get_executor(), [self, writer, head, keepAlive, version] {
        self->respond(*writer, head, keepAlive, version);
      });
    });
  }

  void onReadError(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) {
      return refuse(bhttp::status::request_header_fields_too_large,
                    "431 Request Header Fields Too Large");
    }
    if (ec == bhttp::error::body_limit) {
      return refuse(bhttp::status::payload_too_large, "413 Request Entity Too Large");
    }
    if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
        ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
      return refuse(bhttp::status::bad_request, "400 Bad Request");
    }
    close();  // the peer went away or the connection was closed
  }

  // Answers a request that could not be read, then closes the connection.
  void refuse(bhttp::status status, std::string body) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(status, 11);
    res->set(bhttp::field::content_type, "text/plain; charset=utf-8");
    res->set(bhttp::field::connection, "close");
    res->body() = std::move(body);
    res->prepare_payload();
    bhttp::async_write(
        stream_, *res,
        [self = shared_from_this(), res](beast::error_code, std::size_t) { self->close(); });
  }

  void respond(BufferedWriter& writer, bool head, bool keepAlive, unsigned version) {
    bool shuttingDown;
    {
      std::lock_guard lock(server_->mu);
      shuttingDown = server_->shuttingDown;
    }
    keepAlive = keepAlive && !shuttingDown;
    const int status = writer.Status();
    bool hasContentType = false;
    auto fill = [&](auto& res) {
      for (const auto& h : writer.Headers()) {
        if (EqualFold(h.name, "Content-Length")) continue;
        if (EqualFold(h.name, "Content-Type")) hasContentType = true;
        res.insert(h.name, h.value);
      }
      if (!hasContentType && writer.BodySize() > 0) {
        res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
      }
      res.keep_alive(keepAlive);
    };
    const bool bodyless = status < 200 || status == 204 || status == 304;
    if (head || bodyless) {
      auto res = std::make_shared<bhttp::response<bhttp::empty_body>>(
          static_cast<bhttp::status>(status), version);
      fill(*res);
      if (!bodyless) res->content_length(writer.BodySize());
      send(res, keepAlive);
    } else {
      auto res = std::make_shared<bhttp::response<ChunksBody>>(static_cast<bhttp::status>(status),
                                                               version);
      fill(*res);
      res->body() = writer.TakeChunks();
      res->prepare_payload();
      send(res, keepAlive);
    }
  }

  template <class Response>
  void send(std::shared_ptr<Response> res, bool keepAlive) {
    bhttp::async_write(stream_, *res,
                       [self = shared_from_this(), res, keepAlive](
                           beast::error_code ec, std::size_t) { self->finished(ec, keepAlive); });
  }

  void finished(beast::error_code ec, bool keepAlive) {
    {
      std::lock_guard lock(server_->mu);
      --server_->active;
    }
    server_->cv.notify_all();
    if (ec || !keepAlive) return close();
    read();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  Server::Impl* server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool idle_ = false;  // touched only on the session's strand
};

bool OutOfResources(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    onAccept(ec, std::move(socket));
  });
}

void Server::Impl::onAccept(beast::error_code ec, tcp::socket socket) {
  {
    std::lock_guard lock(mu);
    if (shuttingDown) return;
  }
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors or memory: back off and try again, never give up listening.
    if (OutOfResources(ec)) {
      backoffDelay = backoffDelay.count() == 0
                         ? std::chrono::milliseconds(5)
                         : std::min(backoffDelay * 2, std::chrono::milliseconds(1000));
      backoff.expires_after(backoffDelay);
      backoff.async_wait([this](beast::error_code waitError) {
        if (!waitError) accept();
      });
      return;
    }
    accept();
    return;
  }
  backoffDelay = std::chrono::milliseconds(0);
  std::make_shared<Session>(this, std::move(socket))->Start();
  accept();
}

void Server::Impl::stopThreads() {
  io.stop();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  threads.clear();
}

Server::Server(std::string address, std::shared_ptr<Handler> handler)
    : impl_(std::make_shared<Impl>(std::move(address), std::move(handler))) {}

Server::~Server() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->shuttingDown = true;
  }
  impl_->stopThreads();
  impl_->workers.reset();  // finishes running handlers before the I/O objects go
}

const std::string& Server::Address() const { return impl_->address; }

utils::Status Server::ListenAndServe() {
  auto endpoint = ResolveListenAddress(impl_->address);
  if (!endpoint) return std::unexpected(endpoint.error());
  const auto fail = [&](std::string_view op, const beast::error_code& ec) {
    std::string reason = ec.message();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return utils::Fail("listen tcp " + impl_->address + ": " + std::string(op) + ": " + reason);
  };
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->shuttingDown) return utils::Fail(std::string(kServerClosed));
  }
  beast::error_code ec;
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint->protocol(), ec);
  if (ec) return fail("socket", ec);
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (endpoint->address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
  acceptor.bind(*endpoint, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail("bind", ec);
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return fail("listen", ec);
  }
  asio::post(acceptor.get_executor(), [impl = impl_.get()] { impl->accept(); });
  for (int i = 0; i < kIoThreads; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] {
      auto guard = asio::make_work_guard(impl->io);
      impl->io.run();
    });
  }
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [&] { return impl_->shuttingDown; });
  return utils::Fail(std::string(kServerClosed));
}

utils::Status Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(impl_->mu);
    impl_->shuttingDown = true;
    for (auto& [ptr, weak] : impl_->sessions) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  impl_->cv.notify_all();
  asio::post(impl_->acceptor.get_executor(), [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->backoff.cancel();
  });
  for (auto& s : open) s->CloseIfIdle();
  open.clear();
  std::unique_lock lock(impl_->mu);
  if (!impl_->cv.wait_until(lock, deadline, [&] { return impl_->active == 0; })) {
    return utils::Fail("context deadline exceeded");
  }
  return {};
}

}  // namespace tunnelgauge::platform::http
