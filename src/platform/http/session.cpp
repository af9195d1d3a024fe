#include "platform/http/session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <ctime>
#include <limits>

#include "platform/http/request_target.h"

namespace tunnelgauge::platform::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {
// Request headers beyond this are refused with 431, as HTTP servers usually do.
constexpr std::uint32_t kMaxHeaderBytes = (1u << 20) + 4096;

// The current time as an HTTP date, e.g. "Tue, 15 Dec 2026 22:51:20 GMT". The process keeps
// the "C" locale, so the names are English.
std::string HttpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm));
}

// A held response body, sent as the chunks the handler wrote without joining them first.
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
    writer(const bhttp::header<isRequest, Fields>& /*header*/, const value_type& chunks)
        : chunks_(chunks) {}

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

// A streamed response's status line and headers, kept alive until they are written.
struct StreamHead {
  bhttp::response<bhttp::empty_body> message;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> serializer;
};
}  // namespace

Session::Session(Server::Impl* server, tcp::socket socket)
    : server_(server), stream_(std::move(socket)) {}

Session::~Session() {
  std::lock_guard lock(server_->mu);
  server_->sessions.erase(this);
}

void Session::Start() {
  {
    std::lock_guard lock(server_->mu);
    server_->sessions.emplace(this, weak_from_this());
  }
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
}

void Session::CloseIfIdle() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->idle_) self->close();
  });
}

void Session::read() {
  {
    std::lock_guard lock(server_->mu);
    if (server_->shuttingDown) return close();
  }
  idle_ = true;
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  // Bodies are dropped as they arrive, so any size will do. (Boost 1.74 treats "no limit" as a
  // limit below every declared length: hence the largest number instead.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  bhttp::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

void Session::onRead(beast::error_code ec) {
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
  exchange_ = {
      .head = request->method == "HEAD", .keepAlive = msg.keep_alive(), .version = msg.version()};
  {
    std::lock_guard lock(server_->mu);
    ++server_->active;
  }
  // Handlers may block on slow files; they run on the worker pool, never on an I/O thread.
  server_->workers->Post([self = shared_from_this(), request] { self->serve(*request); });
}

void Session::onReadError(beast::error_code ec) {
  if (ec == bhttp::error::header_limit) {
    return refuse(bhttp::status::request_header_fields_too_large,
                  "431 Request Header Fields Too Large");
  }
  if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
      ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
    return refuse(bhttp::status::bad_request, "400 Bad Request");
  }
  close();  // the peer went away or the connection was closed
}

void Session::refuse(bhttp::status status, std::string body) {
  auto res = std::make_shared<bhttp::response<bhttp::string_body>>(status, 11);
  res->set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res->set(bhttp::field::connection, "close");
  res->set(bhttp::field::date, HttpDate());
  res->body() = std::move(body);
  res->prepare_payload();
  bhttp::async_write(
      stream_, *res,
      [self = shared_from_this(), res](beast::error_code, std::size_t) { self->close(); });
}

// On a worker thread.
void Session::serve(const Request& request) {
  // The writer's callbacks hold the session weakly: it holds the writer.
  auto onStrand = [weak = weak_from_this()](void (Session::*step)()) {
    if (auto self = weak.lock()) {
      asio::post(self->stream_.get_executor(), [self, step] { (self.get()->*step)(); });
    }
  };
  auto writer = std::make_shared<StreamingWriter>(
      exchange_.head, [onStrand] { onStrand(&Session::startStream); },
      [onStrand] { onStrand(&Session::pump); });
  writer_ = writer;
  server_->trackStream(writer->Queue());
  server_->handler->ServeHTTP(*writer, request);
  writer->Finish();
  server_->untrackStream(writer->Queue());
  if (!writer->Streaming()) onStrand(&Session::respond);
}

template <class Response>
void Session::fillHeaders(Response& res, std::size_t bodySize) const {
  bool hasContentType = false;
  for (const auto& h : writer_->Headers()) {
    // The framing is ours to set.
    if (EqualFold(h.name, "Content-Length") || EqualFold(h.name, "Transfer-Encoding")) continue;
    if (EqualFold(h.name, "Content-Type")) hasContentType = true;
    res.insert(h.name, h.value);
  }
  if (!hasContentType && bodySize > 0) {
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  }
  if (res.find(bhttp::field::date) == res.end()) res.set(bhttp::field::date, HttpDate());
  std::lock_guard lock(server_->mu);
  res.keep_alive(exchange_.keepAlive && !server_->shuttingDown);
}

void Session::respond() {
  StreamingWriter& writer = *writer_;
  const auto status = static_cast<bhttp::status>(writer.Status());
  const bool bodyless = StreamingWriter::Bodyless(writer.Status());
  if (exchange_.head || bodyless) {
    auto res = std::make_shared<bhttp::response<bhttp::empty_body>>(status, exchange_.version);
    fillHeaders(*res, writer.BodySize());
    if (!bodyless) res->content_length(writer.BodySize());
    send(res);
  } else {
    auto res = std::make_shared<bhttp::response<ChunksBody>>(status, exchange_.version);
    fillHeaders(*res, writer.BodySize());
    res->body() = writer.TakeChunks();
    res->prepare_payload();
    send(res);
  }
}

template <class Message>
void Session::send(std::shared_ptr<Message> res) {
  exchange_.keepAlive = res->keep_alive();
  bhttp::async_write(
      stream_, *res,
      [self = shared_from_this(), res](beast::error_code ec, std::size_t) { self->finished(ec); });
}

// Sends the status and headers of a streamed body; the body follows as the handler writes it,
// in HTTP/1.1 chunks, or up to the end of the connection for an HTTP/1.0 client.
void Session::startStream() {
  auto head = std::make_shared<StreamHead>();
  head->message.result(static_cast<bhttp::status>(writer_->Status()));
  head->message.version(exchange_.version);
  fillHeaders(head->message, 1);
  chunked_ = exchange_.version >= 11;
  if (chunked_) {
    head->message.chunked(true);
  } else {
    head->message.keep_alive(false);
  }
  exchange_.keepAlive = head->message.keep_alive();
  head->serializer.emplace(head->message);
  bhttp::async_write_header(
      stream_, *head->serializer,
      [self = shared_from_this(), head](beast::error_code ec, std::size_t) { self->sent(ec); });
}

void Session::pump() {
  ChunkQueue::Batch batch = writer_->Queue().Take();
  if (!batch.chunks.empty()) {
    sending_ = std::move(batch.chunks);
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(sending_.size());
    for (const auto& chunk : sending_) buffers.emplace_back(chunk.data(), chunk.size());
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->sent(ec); };
    if (chunked_) {
      asio::async_write(stream_, bhttp::make_chunk(buffers), std::move(done));
    } else {
      asio::async_write(stream_, buffers, std::move(done));
    }
    return;
  }
  if (!batch.closed) return;  // the handler's next write wakes the strand
  if (streamError_ || !chunked_) return finished(streamError_);
  asio::async_write(
      stream_, bhttp::make_chunk_last(),
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->finished(ec); });
}

void Session::sent(beast::error_code ec) {
  writer_->Queue().Release(sending_);
  if (ec && !streamError_) {
    // The client has gone: the handler's writes now fail, and the exchange ends once it returns.
    streamError_ = ec;
    writer_->Queue().Abort();
  }
  pump();
}

void Session::finished(beast::error_code ec) {
  writer_.reset();
  streamError_ = {};
  {
    std::lock_guard lock(server_->mu);
    --server_->active;
  }
  server_->cv.notify_all();
  if (ec || !exchange_.keepAlive) return close();
  read();
}

void Session::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.socket().close(ignored);
}

}  // namespace tunnelgauge::platform::http
