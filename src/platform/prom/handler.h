#pragma once
// The exposition handler over a metrics registry: gather, negotiate format and compression,
// write.

#include <memory>

#include "platform/http/handler.h"
#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

std::shared_ptr<http::Handler> HandlerFor(std::shared_ptr<Registry> registry);

}  // namespace tunnelgauge::platform::prom
