/*
 * Blocks SIGINT and SIGTERM so that one thread can take them synchronously with sigwait, log the
 * first that arrives and run the exit callback.
 */
#include "utils/signal.h"

#include <pthread.h>

#include <csignal>
#include <mutex>

#include "logger/logger.h"

namespace tunnelgauge::utils {
namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

const char* Description(int sig) {
  switch (sig) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    default:
      return "signal";
  }
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void HandleSignals(const std::function<void()>& exit) {
  const sigset_t set = TerminationSignals();
  int sig = 0;
  // sigwait returns a nonzero error number on failure, so the loop retries until a signal is
  // actually taken.
  while (sigwait(&set, &sig) != 0) {
  }
  logger::Info(std::string("service received signal: ") + Description(sig));
  std::once_flag once;
  std::call_once(once, exit);
}

}  // namespace tunnelgauge::utils
