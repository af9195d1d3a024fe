"""A real peer: promtool checks the exposition, and a real Prometheus server scrapes the exporter
and must see the example files' values, once with its default text scrape and once with native
histograms switched on, which makes it ask for the protobuf form first.

Skipped when prometheus or promtool is missing, unless TG_REQUIRE_PROMETHEUS=1."""

import http.client
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness

PROMETHEUS = shutil.which("prometheus")
PROMTOOL = shutil.which("promtool")
REQUIRED = os.environ.get("TG_REQUIRE_PROMETHEUS") == "1"

SERVER_V2 = os.path.join(harness.EXAMPLES, "server-v2.status")
SERVER_V3 = os.path.join(harness.EXAMPLES, "server-v3.status")
CLIENT = os.path.join(harness.EXAMPLES, "client.status")
MISSING = "/nonexistent/openvpn.status"
STATUS_PATHS = ",".join([SERVER_V2, SERVER_V3, CLIENT, MISSING])

# (query, expected value) pairs, values as the example files hold them.
EXPECTED = [
    ('openvpn_up{status_path="%s"}' % SERVER_V2, 1),
    ('openvpn_up{status_path="%s"}' % SERVER_V3, 1),
    ('openvpn_up{status_path="%s"}' % CLIENT, 1),
    ('openvpn_up{status_path="%s"}' % MISSING, 0),
    ('openvpn_server_connected_clients{status_path="%s"}' % SERVER_V2, 2),
    ('openvpn_server_connected_clients{status_path="%s"}' % SERVER_V3, 1),
    ('openvpn_status_update_time_seconds{status_path="%s"}' % SERVER_V2, 1714557600),
    ('openvpn_server_client_received_bytes_total{common_name="carol"}', 1048576),
    ('openvpn_server_client_sent_bytes_total{common_name="carol"}', 7340032),
    ('openvpn_server_client_received_bytes_total{common_name="dave",virtual_address="10.9.0.6"}',
     524288),
    ('openvpn_server_route_last_reference_time_seconds{virtual_address="10.20.0.0/24"}',
     1714557450),
    ('openvpn_client_tcp_udp_read_bytes_total{status_path="%s"}' % CLIENT, 10472),
    ('openvpn_client_auth_read_bytes_total{status_path="%s"}' % CLIENT, 5092),
]

PROMETHEUS_CONFIG = """\
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: tunnelgauge
    static_configs:
      - targets: ['127.0.0.1:{port}']
"""


def wait_for(what, probe, timeout=30, interval=0.25):
    """Calls probe() until it returns something truthy; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except (OSError, ValueError, http.client.HTTPException) as e:
            last = e
        time.sleep(interval)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


class RecordingProxy:
    """Forwards GET requests to the exporter and remembers the Accept header and the Content-Type
    of each scrape, so the test can tell which exposition form Prometheus asked for and got."""

    def __init__(self, upstream_port):
        proxy = self
        self.lock = threading.Lock()
        self.exchanges = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                conn = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=5)
                try:
                    headers = {k: v for k, v in self.headers.items() if k.lower() != "host"}
                    conn.request("GET", self.path, headers=headers)
                    resp = conn.getresponse()
                    body = resp.read()
                finally:
                    conn.close()
                with proxy.lock:
                    proxy.exchanges.append((self.headers.get("Accept", ""),
                                            resp.getheader("Content-Type", "")))
                self.send_response(resp.status)
                for name, value in resp.getheaders():
                    if name.lower() not in ("content-length", "connection", "transfer-encoding"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def content_types(self):
        with self.lock:
            return [ctype for _, ctype in self.exchanges]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Prometheus:
    """A Prometheus server on loopback with temporary storage, scraping one target."""

    def __init__(self, target_port, features=()):
        self.tmp = tempfile.mkdtemp(prefix="tg-prom-")
        self.port = harness.free_port()
        config = os.path.join(self.tmp, "prometheus.yml")
        with open(config, "w") as f:
            f.write(PROMETHEUS_CONFIG.replace("{port}", str(target_port)))
        args = [PROMETHEUS, "--config.file=" + config,
                "--storage.tsdb.path=" + os.path.join(self.tmp, "data"),
                "--web.listen-address=127.0.0.1:%d" % self.port]
        args += ["--enable-feature=" + feature for feature in features]
        self.log = open(os.path.join(self.tmp, "prometheus.log"), "w+b")
        self.proc = subprocess.Popen(args, cwd=self.tmp, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def api(self, path, **params):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        try:
            query = "?" + urllib.parse.urlencode(params) if params else ""
            conn.request("GET", path + query)
            resp = conn.getresponse()
            body = resp.read()
        finally:
            conn.close()
        if resp.status != 200:
            raise ValueError("%s answered %d: %r" % (path, resp.status, body[:200]))
        if path.startswith("/-/"):
            return body
        doc = json.loads(body)
        if doc.get("status") != "success":
            raise ValueError("%s: %r" % (path, doc))
        return doc["data"]

    def wait_ready(self):
        def ready():
            if self.proc.poll() is not None:
                raise AssertionError("prometheus exited:\n" + self.log_text())
            return self.api("/-/ready")
        wait_for("prometheus to be ready", ready)

    def targets(self):
        return self.api("/api/v1/targets")["activeTargets"]

    def query(self, expr):
        """The values of an instant query, as floats."""
        return [float(r["value"][1]) for r in self.api("/api/v1/query", query=expr)["result"]]

    def log_text(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


@unittest.skipUnless((PROMETHEUS and PROMTOOL) or REQUIRED,
                     "prometheus and promtool are not installed "
                     "(make e2e-prometheus installs them)")
class PrometheusPeerTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(PROMETHEUS and PROMTOOL, "prometheus and promtool are required")
        self.exporter = harness.Exporter(args=["--openvpn.status_paths", STATUS_PATHS])
        self.addCleanup(self.exporter.__exit__)
        self.assertIsNone(self.exporter.proc.poll(), "exporter ended at start-up")

    def test_promtool_accepts_the_exposition(self):
        status, headers, body = self.exporter.get("/metrics")
        self.assertEqual(status, 200)
        self.assertIn(b"openvpn_server_client_received_bytes_total", body)
        check = subprocess.run([PROMTOOL, "check", "metrics"], input=body, capture_output=True,
                               timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout + check.stderr, b"")

    def test_text_scrape(self):
        types = self.scrape_and_check(features=())
        self.assertTrue(types and all(t.startswith("text/plain") for t in types), types)

    def test_protobuf_scrape_with_native_histograms(self):
        types = self.scrape_and_check(features=("native-histograms",))
        self.assertTrue(types and all(t.startswith("application/vnd.google.protobuf") and
                                      "encoding=delimited" in t for t in types), types)

    def scrape_and_check(self, features):
        """Lets Prometheus scrape through the proxy and checks what it stored; returns the
        Content-Types the exporter answered with."""
        proxy = RecordingProxy(self.exporter.port)
        self.addCleanup(proxy.close)
        prom = Prometheus(proxy.port, features)
        self.addCleanup(prom.close)
        prom.wait_ready()

        def target_up():
            targets = prom.targets()
            if targets and targets[0]["health"] == "down":
                raise AssertionError("target down: %s" % targets[0].get("lastError"))
            return targets and targets[0]["health"] == "up"
        wait_for("the target to be up", target_up)
        wait_for("up == 1", lambda: prom.query('up{job="tunnelgauge"}') == [1.0])

        for expr, want in EXPECTED:
            with self.subTest(query=expr):
                values = wait_for(expr, lambda: prom.query(expr), timeout=10)
                self.assertEqual(values, [float(want)])
        self.assertEqual(prom.query("count(openvpn_server_client_sent_bytes_total)"), [3.0])
        return proxy.content_types()


if __name__ == "__main__":
    unittest.main()
