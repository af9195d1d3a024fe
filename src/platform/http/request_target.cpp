/*
 * Splits a request target into the path and raw query that routing uses. An absolute-form target
 * is first cut down to the part after its authority.
 */
#include "platform/http/request_target.h"

namespace tunnelgauge::platform::http {

bool SplitTarget(std::string_view target, std::string& path, std::string& query) {
  if (target.starts_with("http://") || target.starts_with("https://")) {
    const std::size_t authority = target.find("//") + 2;
    const std::size_t slash = target.find_first_of("/?", authority);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.front() == '?') {
      path.assign(1, '/');
      query = std::string(target.substr(1));
      // This branch returns the query as it stands, without the fragment step below.
      return true;
    }
  }
  if (target == "*") {
    path.assign(1, '*');
    // For "*", the query is left untouched.
    return true;
  }
  if (target.empty() || target.front() != '/') return false;
  const std::size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const std::size_t q = target.find('?');
  path = std::string(target.substr(0, q));
  // For "/m?x=1#top" the result is path "/m" and query "x=1". Without a "?", the caller's query
  // string keeps its earlier contents.
  if (q != std::string_view::npos) query = std::string(target.substr(q + 1));
  return true;
}

}  // namespace tunnelgauge::platform::http
