#pragma once
// One client connection: reads requests, runs each handler on the worker pool and sends its
// response, held whole or streamed, keeping the connection alive when the client allows.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/discarded_body.h"
#include "platform/http/server_impl.h"
#include "platform/http/streaming_writer.h"

namespace tunnelgauge::platform::http {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl* server, boost::asio::ip::tcp::socket socket);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start();
  // Closes the connection if it is waiting for a request; called at shutdown.
  void CloseIfIdle();

 private:
  struct Exchange {
    bool head = false;
    bool keepAlive = false;
    unsigned version = 11;
  };

  void read();
  void onRead(boost::beast::error_code ec);
  void onReadError(boost::beast::error_code ec);
  void refuse(boost::beast::http::status status, std::string body);
  void serve(const Request& request);

  // Response headers from the handler's, for a body of `bodySize` bytes (unknown when streamed).
  template <class Response>
  void fillHeaders(Response& res, std::size_t bodySize) const;
  void respond();
  void startStream();
  void pump();
  void sent(boost::beast::error_code ec);
  template <class Message>
  void send(std::shared_ptr<Message> res);
  void finished(boost::beast::error_code ec);
  void close();

  Server::Impl* server_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<DiscardedBody>> parser_;
  bool idle_ = false;  // the rest is touched only on the session's strand
  // The exchange in progress; set on the strand before its handler runs, and the writer by the
  // handler's thread before it hands over to the strand.
  Exchange exchange_;
  std::shared_ptr<StreamingWriter> writer_;
  bool chunked_ = false;
  std::vector<std::string> sending_;
  boost::beast::error_code streamError_;
};

}  // namespace tunnelgauge::platform::http
