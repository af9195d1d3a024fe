#pragma once
// Termination signals: SIGINT and SIGTERM are taken by a waiter, never by a handler, so a
// signal that arrives late (say during shutdown) stays pending and harmless.

#include <functional>

namespace tunnelgauge::utils {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards.
// Called first thing by the entry, before any other thread exists.
void BlockTerminationSignals();

// Waits until SIGINT or SIGTERM arrives, logs it, calls `exit` once and returns. Signals that
// arrive later stay blocked, so they neither end nor disturb the process.
void HandleSignals(const std::function<void()>& exit);

}  // namespace tunnelgauge::utils
