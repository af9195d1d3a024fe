/*
 * Renders the landing page once, from a fixed HTML template and a style sheet, and serves the
 * result as prepared bytes. NewLandingPage gathers the CSS, name, links and version into a
 * LandingPageConfig. It turns them into a template record whose keys match the template's
 * placeholders, then parses and executes the template into a string owned by a LandingPageHandler.
 * Each request only writes that string, so a template error shows up at set-up and never while
 * serving.
 */
#include "server/landpage.h"

#include "platform/tmpl/template.h"

namespace tunnelgauge::server {
namespace {

// The placeholders name the record keys built in NewLandingPage: CSS, Name, Links (each with
// Address and Text) and Version, so the two must be renamed together. The range emits one list
// item per link, in order, and the icon link points at the "/favicon.ico" route.
constexpr std::string_view kPageTemplate = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<link rel="icon" type="image/x-icon" href="/favicon.ico">
<title>{{.Name}}</title>
<style>{{.CSS}}</style>
</head>
<body>
<h1>{{.Name}}</h1>
<ul>{{range .Links}}
<li><a href="{{.Address}}">{{.Text}}</a></li>{{end}}
</ul>
<p class="version">Version: {{.Version}}</p>
</body>
</html>
)";

}  // namespace

// The looping motions use the individual transform properties (translate, scale) so that they
// add to the hover transforms instead of overriding them while an animation runs. The list
// spans the page so that its items' widths are relative to the page, and the smallest screens
// shrink the heading and the link buttons so that the name fits on one line.
const std::string_view kLandingPageCSS = R"(
body {
  font-family: "Arial", sans-serif;
  font-size: 18px;
  line-height: 1.8;
  color: #ffffff;
  background: linear-gradient(45deg, #6e7dff, #00b5e2);
  margin: 0;
  padding: 0;
  min-height: 100vh;
  display: flex;
  flex-direction: column;
  justify-content: center;
  align-items: center;
  text-align: center;
  transition: all 0.3s ease-in-out;
  animation: gradientShift 8s infinite alternate ease-in-out;
}
@keyframes gradientShift {
  from { background: linear-gradient(45deg, #6e7dff, #00b5e2); }
  to { background: linear-gradient(45deg, #00b5e2, #6e7dff); }
}
h1 {
  font-size: 4.5em;
  font-weight: bold;
  margin: 20px 0;
  color: #ffffff;
  text-shadow: 3px 3px 15px rgba(0, 0, 0, 0.4);
  animation: bounce 3s infinite ease-in-out;
}
@keyframes bounce {
  0%, 100% { translate: 0 0; }
  50% { translate: 0 -10px; }
}
h2 {
  font-size: 2.8em;
  font-weight: 500;
  margin: 15px 0;
  color: #f0f0f0;
  text-shadow: 2px 2px 10px rgba(0, 0, 0, 0.3);
  animation: fadeInUp 2s infinite alternate ease-in-out;
}
@keyframes fadeInUp {
  0%, 100% { opacity: 0.7; translate: 0 10px; }
  50% { opacity: 1; translate: 0 0; }
}
ul {
  list-style: none;
  padding: 0;
  margin: 50px 0;
  width: 100%;
  display: flex;
  flex-direction: column;
  align-items: center;
}
li {
  box-sizing: border-box;
  width: 80%;
  max-width: 600px;
  background: rgba(255, 255, 255, 0.15);
  border-radius: 20px;
  margin: 15px 0;
  padding: 25px;
  font-size: 1.6em;
  backdrop-filter: blur(10px);
  -webkit-backdrop-filter: blur(10px);
  cursor: pointer;
  transition: transform 0.4s ease, box-shadow 0.4s ease;
  animation: float 5s infinite alternate ease-in-out;
}
li:hover {
  transform: translateY(-5px) scale(1.05);
  box-shadow: 0 10px 30px rgba(0, 0, 0, 0.4);
}
@keyframes float {
  from { translate: 0 0; }
  to { translate: 0 -10px; }
}
a {
  color: #ffffff;
  font-weight: bold;
  font-size: 1.5em;
  text-decoration: none;
  padding: 12px 25px;
  border-radius: 12px;
  background: rgba(255, 255, 255, 0.15);
  display: inline-block;
  transition: background 0.3s ease, transform 0.3s ease;
  animation: pulse 3s infinite ease-in-out;
}
a:hover {
  background: rgba(255, 255, 255, 0.25);
  transform: scale(1.1);
}
@keyframes pulse {
  0%, 100% { scale: 1; }
  50% { scale: 1.05; }
}
p {
  font-size: 1.5em;
  color: #e0e0e0;
  max-width: 800px;
  margin-top: 20px;
  text-align: center;
}
p.version {
  font-size: 1.3em;
  color: #f0f0f0;
  margin-top: 50px;
}
button {
  font-size: 1.4em;
  padding: 12px 30px;
  border: none;
  border-radius: 12px;
  background: rgba(255, 255, 255, 0.2);
  color: #ffffff;
  cursor: pointer;
  transition: all 0.3s ease;
  animation: pulse 4s infinite ease-in-out;
}
button:hover {
  background: rgba(255, 255, 255, 0.3);
  transform: scale(1.1);
}
@media (max-width: 768px) {
  h1 { font-size: 3.5em; }
  h2 { font-size: 2.2em; }
  li { width: 90%; font-size: 1.4em; }
}
@media (max-width: 480px) {
  h1 { font-size: 12vw; }
  li { padding: 20px 10px; }
  a { font-size: 1.2em; padding: 12px 20px; }
}
)";

utils::Result<std::shared_ptr<LandingPageHandler>> NewLandingPage(
    std::string_view css, std::string_view name, const std::vector<LandingPageLinks>& links,
    std::string_view version) {
  // The empty check picks the built-in sheet; http_setup passes "" and so always gets
  // kLandingPageCSS. The links are copied into the config.
  LandingPageConfig config{std::string(css.empty() ? kLandingPageCSS : css), std::string(name),
                           links, std::string(version)};

  platform::tmpl::Value::List linkValues;
  // The link order is kept: Metrics followed by Health Check renders two list items in that order.
  for (const auto& link : config.Links) {
    linkValues.emplace_back(
        platform::tmpl::Value::Record{{"Address", link.Address}, {"Text", link.Text}});
  }
  // These keys are the names the template refers to as .CSS, .Name, .Links and .Version.
  const platform::tmpl::Value data(platform::tmpl::Value::Record{{"CSS", config.CSS},
                                                                 {"Name", config.Name},
                                                                 {"Links", std::move(linkValues)},
                                                                 {"Version", config.Version}});

  platform::tmpl::Template page("landingPage");
  // A template that fails to parse is returned as the error, and no handler is created.
  if (auto status = page.Parse(kPageTemplate); !status) return std::unexpected(status.error());
  std::string out;
  // Rendering goes into a local string, so a failed execution returns its error and discards any
  // partial output.
  if (auto status = page.Execute(out, data); !status) return std::unexpected(status.error());
  // The handler keeps the rendered bytes as a const string; they never change after set-up.
  return std::make_shared<LandingPageHandler>(std::move(out));
}

void LandingPageHandler::ServeHTTP(platform::http::ResponseWriter& w,
                                   const platform::http::Request& r) {
  // Any path other than exactly "/", for example "/index.html", gets a plain-text 404 instead of
  // the page.
  if (r.path != "/") {
    platform::http::PlainTextError(w, "404 page not found", 404);
    return;
  }
  // The header is set before Write, because headers cannot change once the body has started.
  w.SetHeader("Content-Type", "text/html; charset=UTF-8");
  w.Write(landingPage);  // a client that has gone away is not our concern
}

}  // namespace tunnelgauge::server
