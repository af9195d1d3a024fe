"""The service's lifecycle through the real binary: start, serve, signals, shutdown, exit status."""

import os
import signal
import socket
import threading
import time
import unittest

import harness


def in_order(test, text, needles):
    pos = 0
    for needle in needles:
        found = text.find(needle, pos)
        test.assertGreaterEqual(found, 0, f"{needle!r} not found in order in:\n{text}")
        pos = found + len(needle)


class Lifecycle(unittest.TestCase):
    def test_sigterm_stops_gracefully_with_status_0(self):
        with harness.Exporter() as ex:
            self.assertEqual(ex.get("/healthz")[0], 200)
            self.assertEqual(ex.stop(signal.SIGTERM), 0)
            self.assertIn('level=info msg="tunnelgauge version: 1.0.0\\n"\n', ex.stderr)
            self.assertEqual(
                ex.stdout,
                f"Listening and serving tunnelgauge on [http://127.0.0.1:{ex.port}]\n"
                "Shutting down server...")
            in_order(self, ex.log_text(), [
                f"Server is running on 127.0.0.1:{ex.port}",
                "Using command-line parameters to override configuration parameters",
                "tunnelgauge sucessfully setup. SetUp running.",
                "Runing  tunnelgauge",
                "service received signal: terminated",
                "Stopping Server",
                "Shutting down server...",
                "Server gracefully stopped",
                "Exit exporter server completed",
            ])

    def test_sigint_logs_interrupt(self):
        with harness.Exporter() as ex:
            self.assertEqual(ex.stop(signal.SIGINT), 0)
            self.assertIn("service received signal: interrupt", ex.log_text())

    def test_request_running_past_the_deadline_and_a_second_signal(self):
        # A FIFO with no writer blocks the scrape in open(): a request that outlives the shutdown.
        with harness.Exporter(args=["--openvpn.status_paths", "{tmp}/fifo"], wait=False) as ex:
            os.mkfifo(os.path.join(ex.tmp, "fifo"))
            ex.wait_ready()
            sock = socket.create_connection(("127.0.0.1", ex.port))
            sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            time.sleep(0.3)
            ex.proc.send_signal(signal.SIGTERM)
            time.sleep(0.3)
            ex.proc.send_signal(signal.SIGTERM)  # during the shutdown
            self.assertEqual(ex.wait_exit(), 0)
            sock.close()
            log = ex.log_text()
            self.assertIn("Server shutdown timed out", log)
            in_order(self, log, ["Stopping Server", "Server shutdown timed out",
                                 "Exit exporter server completed"])

    def test_address_in_use_ends_with_status_1(self):
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        port = blocker.getsockname()[1]
        config = harness.DEFAULT_CONFIG.replace("{port}", str(port))
        try:
            rc, out, err = harness.run_to_exit([], config=config)
        finally:
            blocker.close()
        self.assertEqual(rc, 1)
        expected = f"listen tcp 127.0.0.1:{port}: bind: address already in use"
        self.assertEqual(err.rstrip("\n").splitlines()[-1], expected)
        self.assertEqual(out, f"Listening and serving tunnelgauge on [http://127.0.0.1:{port}]\n"
                              "Shutting down server...")

    def test_address_in_use_log_lines(self):
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", 0))
        blocker.listen(1)
        port = blocker.getsockname()[1]
        config = harness.DEFAULT_CONFIG.replace("{port}", str(port))
        with harness.Exporter(config=config, wait=False) as ex:
            self.assertEqual(ex.wait_exit(), 1)
            in_order(self, ex.log_text(), [
                "ListenAndServe Error: listen tcp", "Run error: listen tcp", "Stopping Server",
                "Server gracefully stopped", "Exit exporter server completed"])
        blocker.close()

    def test_closed_standard_streams_do_not_end_the_service(self):
        def closed_reader():
            # Standard output and error become pipes whose reader is already gone.
            read_end, write_end = os.pipe()
            os.close(read_end)
            os.dup2(write_end, 1)
            os.dup2(write_end, 2)

        with harness.Exporter(preexec_fn=closed_reader) as ex:
            self.assertEqual(ex.get("/healthz")[0], 200)
            self.assertEqual(ex.stop(signal.SIGTERM), 0)
            in_order(self, ex.log_text(), ["Shutting down server...", "Server gracefully stopped",
                                           "Exit exporter server completed"])


class Resources(unittest.TestCase):
    def test_listener_survives_running_out_of_descriptors(self):
        import resource

        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (48, 48))

        with harness.Exporter(preexec_fn=low_limit) as ex:
            held = []
            for _ in range(80):  # more connections than the process may have descriptors
                s = socket.socket()
                s.settimeout(2)
                s.connect(("127.0.0.1", ex.port))
                held.append(s)
            time.sleep(0.3)
            for s in held:
                s.close()
            deadline = time.monotonic() + 5
            status = None
            while time.monotonic() < deadline:
                try:
                    status = ex.get("/healthz")[0]
                    break
                except OSError:
                    time.sleep(0.1)
            self.assertEqual(status, 200)
            self.assertIsNone(ex.proc.poll())
            self.assertEqual(ex.stop(), 0)


class Routes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ex = harness.Exporter(args=["--openvpn.status_paths", harness.fixture("missing.status")])

    @classmethod
    def tearDownClass(cls):
        cls.ex.stop()
        cls.ex.__exit__(None, None, None)

    def test_healthz_for_every_method(self):
        body = b'{"status":"ok","message":"tunnelgauge is running normally."}\n'
        for method in ("GET", "POST", "PUT"):
            status, headers, data = self.ex.get("/healthz?x=1", method=method)
            self.assertEqual((status, headers["content-type"], data), (200, "application/json", body))
        status, headers, data = self.ex.get("/healthz", method="HEAD")
        self.assertEqual((status, headers["content-type"], data), (200, "application/json", b""))

    def test_favicon(self):
        status, headers, data = self.ex.get("/favicon.ico")
        self.assertEqual((status, headers["content-type"], len(data)), (200, "image/x-icon", 4286))
        self.assertEqual(data[:8], bytes([0, 0, 1, 0, 1, 0, 32, 32]))

    def test_redirect_to_clean_path(self):
        status, headers, _ = self.ex.get("//healthz?a=b")
        self.assertEqual((status, headers["location"]), (301, "/healthz?a=b"))

    def test_unknown_paths_get_plain_404(self):
        for path in ("/index.html", "/healthz/", "/metrics/"):
            status, headers, data = self.ex.get(path)
            self.assertEqual(status, 404, path)
            self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
            self.assertEqual(headers["x-content-type-options"], "nosniff")
            self.assertEqual(data, b"404 page not found\n")

    def test_metrics_hold_only_the_collectors_samples(self):
        status, _, data = self.ex.get("/metrics")
        self.assertEqual(status, 200)
        names = {line.split("{")[0].split(" ")[0] for line in data.decode().splitlines()
                 if line and not line.startswith("#")}
        self.assertEqual(names, {"openvpn_up"})

    def test_concurrent_scrapes_and_health_checks(self):
        errors = []

        def worker():
            for _ in range(20):
                for path in ("/metrics", "/healthz"):
                    if self.ex.get(path)[0] != 200:
                        errors.append(path)

        threads = [threading.Thread(target=worker) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
