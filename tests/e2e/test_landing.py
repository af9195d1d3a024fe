"""Landing page, favicon and rate limiting through the real binary."""

import html.parser
import os
import unittest

import harness


class _Page(html.parser.HTMLParser):
    """Collects start tags (name, attributes) and the text directly inside each."""

    def __init__(self):
        super().__init__()
        self.doctype = None
        self.tags = []
        self._open = None  # the tag whose direct text is being read

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        self._open = [tag, dict(attrs), ""]
        self.tags.append(self._open)

    def handle_endtag(self, tag):
        self._open = None

    def handle_data(self, data):
        if self._open:
            self._open[2] += data

    def first(self, name):
        return next(t for t in self.tags if t[0] == name)

    def all(self, name):
        return [t for t in self.tags if t[0] == name]


def parse(body):
    page = _Page()
    page.feed(body.decode("utf-8"))
    return page


@unittest.skipUnless(os.path.exists(harness.BINARY), "tunnelgauge is not built")
class LandingPageTest(unittest.TestCase):
    def test_page_and_its_links(self):
        with harness.Exporter() as ex:
            status, headers, body = ex.get("/")
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "text/html; charset=UTF-8")
            page = parse(body)
            self.assertEqual(page.doctype, "DOCTYPE html")
            self.assertEqual(page.first("title")[2], "tunnelgauge")
            self.assertEqual(page.first("h1")[2], "tunnelgauge")
            icon = page.first("link")[1]
            self.assertEqual((icon["rel"], icon["type"], icon["href"]),
                             ("icon", "image/x-icon", "/favicon.ico"))
            self.assertEqual(len(page.all("li")), 2)
            links = [(a[1]["href"], a[2]) for a in page.all("a")]
            self.assertEqual(links, [("/metrics", "Metrics"), ("/healthz", "Health Check")])
            version = page.first("p")
            self.assertEqual((version[1].get("class"), version[2]), ("version", "Version: 1.0.0"))

            # Every address on the page leads somewhere that works.
            for href in [a for a, _ in links] + [icon["href"]]:
                status, _, _ = ex.get(href)
                self.assertEqual(status, 200, href)

            # Query and method do not matter.
            for path, method in (("/?page=2", "GET"), ("/", "POST")):
                status, _, other = ex.get(path, method=method)
                self.assertEqual((status, other), (200, body), f"{method} {path}")

    def test_unknown_paths_get_plain_404(self):
        with harness.Exporter() as ex:
            for path in ("/index.html", "/healthz/", "/metrics/"):
                status, headers, body = ex.get(path)
                self.assertEqual(status, 404, path)
                self.assertEqual(headers["content-type"], "text/plain; charset=utf-8", path)
                self.assertEqual(headers["x-content-type-options"], "nosniff", path)
                self.assertEqual(body, b"404 page not found\n", path)

    def test_custom_metrics_path_is_the_first_link(self):
        config = harness.DEFAULT_CONFIG + "metricsPath: /stats\n"
        with harness.Exporter(config=config) as ex:
            _, _, body = ex.get("/")
            href = parse(body).first("a")[1]["href"]
            self.assertEqual(href, "/stats")
            self.assertEqual(ex.get(href)[0], 200)

    def test_favicon(self):
        with harness.Exporter() as ex:
            status, headers, body = ex.get("/favicon.ico")
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "image/x-icon")
            self.assertEqual(len(body), 4286)
            self.assertTrue(body.startswith(bytes([0, 0, 1, 0, 1, 0, 0x20, 0x20])))


@unittest.skipUnless(os.path.exists(harness.BINARY), "tunnelgauge is not built")
class RateLimitTest(unittest.TestCase):
    def test_refusal_after_the_burst(self):
        # An hour-long interval keeps the refill out of the picture.
        args = ["--use_ratelimit", "--rate_limit_size", "2", "--rate_limit_interval", "1h"]
        with harness.Exporter(args=args) as ex:
            self.assertEqual(ex.get("/healthz")[0], 200)
            self.assertEqual(ex.get("/")[0], 200)
            for path in ("/healthz", "/metrics", "/favicon.ico"):
                status, headers, body = ex.get(path)
                self.assertEqual(status, 429, path)
                self.assertEqual(headers["content-type"], "text/html", path)
                self.assertEqual(body, b"rate limited", path)  # no route wrote anything
            self.assertEqual(ex.stop(), 0)

    def test_failed_limiter_lets_everything_through(self):
        args = ["--use_ratelimit", "--rate_limit_size", "0"]
        with harness.Exporter(args=args) as ex:
            for _ in range(5):
                self.assertEqual(ex.get("/healthz")[0], 200)
            self.assertEqual(ex.stop(), 0)
            self.assertIn("ratelimit middleware init error: limit must be greater than zero",
                          ex.log_text())

    def test_no_limit_without_the_switch(self):
        with harness.Exporter(args=["--rate_limit_size", "1"]) as ex:
            for _ in range(5):
                self.assertEqual(ex.get("/healthz")[0], 200)


if __name__ == "__main__":
    unittest.main()
