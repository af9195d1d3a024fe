#pragma once
// Validation of the scrape URI.

#include <string_view>

#include "utils/error.h"

namespace tunnelgauge::utils {

// Checks that `text` is an http or https URI: it must parse as an HTTP request target (an
// absolute URI or an absolute path in the generic URI syntax) and its scheme, in lower case, must
// be "http" or "https".
Status ValidateURI(std::string_view text);

}  // namespace tunnelgauge::utils
