#pragma once
// A request body type that reads and drops the body. No handler looks at request bodies, so a
// request with a body of any size reaches its handler, and the body costs only the time to read.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>

namespace tunnelgauge::platform::http {

struct DiscardedBody {
  struct value_type {};

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>& /*header*/, value_type& /*body*/) {}

    void init(const boost::optional<std::uint64_t>& /*length*/, boost::beast::error_code& ec) {
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      return boost::asio::buffer_size(buffers);
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }
  };
};

}  // namespace tunnelgauge::platform::http
