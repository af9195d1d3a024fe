#pragma once
// The server's shared state, seen by its connections.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/http/chunk_queue.h"
#include "platform/http/server.h"
#include "platform/http/worker_pool.h"

namespace tunnelgauge::platform::http {

class Session;

struct Server::Impl {
  Impl(std::string addr, std::shared_ptr<Handler> h)
      : address(std::move(addr)),
        handler(std::move(h)),
        acceptor(boost::asio::make_strand(io)),
        backoff(acceptor.get_executor()) {}

  void accept();
  void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void stopThreads();

  // A streamed body in progress is tracked so that destroying the server can release a handler
  // waiting for a connection that will never send again.
  void trackStream(ChunkQueue& queue);
  void untrackStream(ChunkQueue& queue);
  void abortStreams();

  std::string address;
  std::shared_ptr<Handler> handler;
  std::unique_ptr<WorkerPool> workers = std::make_unique<WorkerPool>();

  std::mutex mu;
  std::condition_variable cv;
  bool shuttingDown = false;
  bool destroying = false;
  int active = 0;  // requests being handled or answered
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::unordered_set<ChunkQueue*> streams;
  std::chrono::milliseconds backoffDelay{0};
  std::vector<std::thread> threads;

  // Destroyed first, so pending handlers (and the sessions they hold) go while the rest lives.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer backoff;
};

}  // namespace tunnelgauge::platform::http
