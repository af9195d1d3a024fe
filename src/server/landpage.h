#pragma once
// The landing page at "/": rendered once at set-up, served as prepared bytes.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.h"
#include "utils/error.h"

namespace tunnelgauge::server {

struct LandingPageLinks {
  std::string Address;
  std::string Text;
};

// The values the page is rendered with.
struct LandingPageConfig {
  std::string CSS;
  std::string Name;
  std::vector<LandingPageLinks> Links;
  std::string Version;
};

// The style sheet used when NewLandingPage is given an empty one.
extern const std::string_view kLandingPageCSS;

class LandingPageHandler final : public platform::http::Handler {
 public:
  explicit LandingPageHandler(std::string page) : landingPage(std::move(page)) {}
  // "/" gets the page; every other path (the route is the router's catch-all) gets a 404.
  void ServeHTTP(platform::http::ResponseWriter& w, const platform::http::Request& r) override;

 private:
  const std::string landingPage;
};

// Renders the page. Values are placed into the HTML as they are: they come from the service's
// own configuration, not from requests. An empty `css` selects the built-in style sheet.
utils::Result<std::shared_ptr<LandingPageHandler>> NewLandingPage(
    std::string_view css, std::string_view name, const std::vector<LandingPageLinks>& links,
    std::string_view version);

}  // namespace tunnelgauge::server
