/*
 * Dispatches requests by path. A non-CONNECT request whose path differs from CleanPath's form gets
 * a 301 to the clean path with its query. Otherwise an exact pattern wins, then the longest
 * registered subtree pattern ending in "/", else a plain-text 404. Patterns live in a map filled
 * through Handle.
 */
#include "platform/http/router.h"

#include <vector>

namespace tunnelgauge::platform::http {
namespace {

// Escapes the five characters that would break out of the double-quoted href in the redirect body.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> segments;
  std::size_t i = 0;
  // The loop uses <= so that the text after the last "/" is read as a final segment.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg.empty() || seg == ".") {
      // dropped
    } else if (seg == "..") {
      // A ".." at the root is dropped, so "/../a" cleans to "/a".
      if (!segments.empty()) segments.pop_back();
    } else {
      segments.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto seg : segments) {
    out += '/';
    out += seg;
  }
  // All segments dropped, as in "/a/..", gives "/".
  if (out.empty()) return "/";
  // "/a//b/" becomes "/a/b/", while "a/./b" becomes "/a/b".
  if (path.back() == '/') out += '/';  // a trailing "/" stays
  return out;
}

utils::Status Router::Handle(const std::string& pattern, std::shared_ptr<Handler> handler) {
  // The empty check must come first because front() needs a character. It also guarantees that
  // match can call back() on every stored pattern.
  if (pattern.empty() || pattern.front() != '/') {
    return utils::Fail("http: invalid pattern \"" + pattern + "\"");
  }
  if (!handler) return utils::Fail("http: nil handler");
  if (routes_.contains(pattern)) {
    return utils::Fail("http: multiple registrations for " + pattern);
  }
  routes_.emplace(pattern, std::move(handler));
  return {};
}

utils::Status Router::HandleFunc(const std::string& pattern, HandlerFunc fn) {
  return Handle(pattern, MakeHandler(std::move(fn)));
}

std::shared_ptr<Handler> Router::match(const std::string& path) const {
  if (auto it = routes_.find(path); it != routes_.end()) return it->second;
  // The longest subtree pattern that prefixes the path.
  std::shared_ptr<Handler> best;
  std::size_t bestLen = 0;
  for (const auto& [pattern, handler] : routes_) {
    // With "/" and "/api/" registered, "/api/x" picks "/api/" (length 5 over 1), while "/api"
    // falls to "/". Two distinct patterns of equal length cannot both prefix one path, so map
    // order does not matter.
    if (pattern.back() == '/' && path.starts_with(pattern) && pattern.size() > bestLen) {
      best = handler;
      bestLen = pattern.size();
    }
  }
  return best;
}

void Router::ServeHTTP(ResponseWriter& w, const Request& r) {
  if (r.method != "CONNECT") {
    std::string clean = CleanPath(r.path);
    // For example, "/a//b?x=1" redirects to Location "/a/b?x=1". An empty path redirects to "/".
    if (clean != r.path) {
      std::string location = clean;
      if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
      w.SetHeader("Location", location);
      if (r.method == "GET" || r.method == "HEAD") {
        w.SetHeader("Content-Type", "text/html; charset=utf-8");
        w.WriteHeader(301);
        w.Write("<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n");
      } else {
        // Other methods get the status and Location but no body.
        w.WriteHeader(301);
      }
      return;
    }
  }
  if (auto handler = match(r.path)) {
    handler->ServeHTTP(w, r);
    return;
  }
  PlainTextError(w, "404 page not found", 404);
}

}  // namespace tunnelgauge::platform::http
