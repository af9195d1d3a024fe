/*
 * Runs the HTTP server. ListenAndServe resolves the address, opens, binds and listens, posts the
 * first accept, and starts the I/O threads. It then blocks until shutdown. Each accepted socket
 * becomes a Session on its own strand, and accept re-arms itself with backoff when resources run
 * out. Shutdown stops accepting, closes idle sessions and waits for the active count to reach
 * zero. The destructor stops the threads and aborts streaming bodies. Impl fields read by several
 * threads go through mu.
 */
#include "platform/http/server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cctype>

#include "platform/http/listen_address.h"
#include "platform/http/server_impl.h"
#include "platform/http/session.h"

namespace tunnelgauge::platform::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {
constexpr int kIoThreads = 2;

bool OutOfResources(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}
}  // namespace

void Server::Impl::accept() {
  // Each connection gets its own strand, so that connection's handlers run one at a time across
  // the I/O threads.
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    onAccept(ec, std::move(socket));
  });
}

void Server::Impl::onAccept(beast::error_code ec, tcp::socket socket) {
  {
    std::lock_guard lock(mu);
    // After shutdown the socket is dropped, and no further accept is posted.
    if (shuttingDown) return;
  }
  // Closing the acceptor in Shutdown cancels the pending accept with this error.
  if (ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors or memory: back off and try again, never give up listening.
    if (OutOfResources(ec)) {
      // Delays run 5, 10, 20, up to 640 ms, then stay at 1000 ms. They reset after the next
      // successful accept.
      backoffDelay = backoffDelay.count() == 0
                         ? std::chrono::milliseconds(5)
                         : std::min(backoffDelay * 2, std::chrono::milliseconds(1000));
      backoff.expires_after(backoffDelay);
      backoff.async_wait([this](beast::error_code waitError) {
        // A wait cancelled by Shutdown does not re-arm accept.
        if (!waitError) accept();
      });
      return;
    }
    // Other accept errors retry at once.
    accept();
    return;
  }
  backoffDelay = std::chrono::milliseconds(0);
  std::make_shared<Session>(this, std::move(socket))->Start();
  accept();
}

void Server::Impl::trackStream(ChunkQueue& queue) {
  std::lock_guard lock(mu);
  // Once streams have been aborted, a late stream is aborted at once, so its handler does not
  // block on the stopped connections.
  if (destroying) {
    queue.Abort();
    return;
  }
  streams.insert(&queue);
}

void Server::Impl::untrackStream(ChunkQueue& queue) {
  std::lock_guard lock(mu);
  streams.erase(&queue);
}

void Server::Impl::abortStreams() {
  std::lock_guard lock(mu);
  destroying = true;
  for (ChunkQueue* queue : streams) queue->Abort();
}

void Server::Impl::stopThreads() {
  // stop makes run return even though each thread holds a work guard.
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
  // Handlers still streaming would wait forever for the stopped connections.
  impl_->abortStreams();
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
    // Listening is refused once Shutdown or the destructor has begun.
    if (impl_->shuttingDown) return utils::Fail(std::string(kServerClosed));
  }
  beast::error_code ec;
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint->protocol(), ec);
  if (ec) return fail("socket", ec);
  // The option errors are overwritten by bind, so only the bind result is checked.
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
  // The first accept runs on the I/O threads, like the later ones.
  asio::post(acceptor.get_executor(), [impl = impl_.get()] { impl->accept(); });
  for (int i = 0; i < kIoThreads; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] {
      // The guard keeps run from returning while no work is queued.
      auto guard = asio::make_work_guard(impl->io);
      impl->io.run();
    });
  }
  std::unique_lock lock(impl_->mu);
  // Blocks until Shutdown sets shuttingDown. Success is never returned, only kServerClosed.
  impl_->cv.wait(lock, [&] { return impl_->shuttingDown; });
  return utils::Fail(std::string(kServerClosed));
}

utils::Status Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(impl_->mu);
    impl_->shuttingDown = true;
    for (auto& [ptr, weak] : impl_->sessions) {
      // Live sessions are locked into shared pointers so that they can be used after mu is
      // released.
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  impl_->cv.notify_all();
  // The close runs on the acceptor's executor, so it does not race an accept in progress there.
  asio::post(impl_->acceptor.get_executor(), [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->backoff.cancel();
  });
  // CloseIfIdle is called without holding mu.
  for (auto& s : open) s->CloseIfIdle();
  open.clear();
  std::unique_lock lock(impl_->mu);
  // Waits for the Impl's active count to reach zero or for the deadline, whichever comes first.
  if (!impl_->cv.wait_until(lock, deadline, [&] { return impl_->active == 0; })) {
    return utils::Fail("context deadline exceeded");
  }
  return {};
}

}  // namespace tunnelgauge::platform::http
