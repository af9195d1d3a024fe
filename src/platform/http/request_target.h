#pragma once
// The split of a request target into the path and query that routing sees.

#include <string>
#include <string_view>

namespace tunnelgauge::platform::http {

// Splits an origin-form ("/a?b"), absolute-form ("http://h/a?b") or asterisk-form target; false
// when it is no usable target. A fragment is dropped.
bool SplitTarget(std::string_view target, std::string& path, std::string& query);

}  // namespace tunnelgauge::platform::http
