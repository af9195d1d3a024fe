"""Concurrent scrapes of a large status file while the log file rotates underneath them.

8 clients x 200 scrapes of a 1,000-client server status file, in every exposition form and
compression, with /healthz polled throughout. A missing second status path makes every scrape log
an error line, and a 1 KB size limit makes the log rotate every few scrapes, so formatting,
writing and rotating race with each other as hard as they can."""

import gzip
import http.client
import os
import re
import signal
import threading
import unittest
from concurrent.futures import ThreadPoolExecutor

import harness

CLIENTS = 8
SCRAPES = 200
CONNECTIONS = 1000
MAX_SIZE = 1000  # "1KB"

CONFIG = """\
address: 127.0.0.1
port: {port}
log:
  level: debug
  log_path: {tmp}/log/tunnelgauge.log
  max_size: 1KB
"""

PROTOBUF = ("application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
            "encoding=delimited")
# (Accept, Accept-Encoding) per client, round robin: every form and coding is scraped at once.
VARIANTS = [
    ("", ""),
    ("", "gzip"),
    ("", "zstd"),
    (PROTOBUF, "gzip"),
]

# The file form of a log line: level, time, two blanks, caller location.
LOG_LINE = re.compile(r"^\[[A-Z]+\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)  "
                      r"\[[^\]]+:\d+\]: ")


def write_status_file(path):
    lines = [
        "TITLE,OpenVPN 2.6.9 x86_64-pc-linux-gnu",
        "TIME,2024-05-01 10:00:00,1714557600",
        "HEADER,CLIENT_LIST,Common Name,Real Address,Virtual Address,Virtual IPv6 Address,"
        "Bytes Received,Bytes Sent,Connected Since,Connected Since (time_t),Username,Client ID,"
        "Peer ID,Data Channel Cipher",
    ]
    for i in range(CONNECTIONS):
        lines.append(f"CLIENT_LIST,client{i:04d},198.51.{i // 250}.{i % 250}:{40000 + i},"
                     f"10.8.{i // 250}.{i % 250},,{1000 + i},{2000 + i},2024-05-01 09:00:00,"
                     f"{1714554000 + i},user{i},{i},{i},AES-256-GCM")
    lines.append("HEADER,ROUTING_TABLE,Virtual Address,Common Name,Real Address,Last Ref,"
                 "Last Ref (time_t)")
    for i in range(CONNECTIONS):
        lines.append(f"ROUTING_TABLE,10.8.{i // 250}.{i % 250},client{i:04d},"
                     f"198.51.{i // 250}.{i % 250}:{40000 + i},2024-05-01 09:59:00,"
                     f"{1714557540 + i % 60}")
    lines += ["GLOBAL_STATS,Max bcast/mcast queue length,0", "END"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class ConcurrentScrapes(unittest.TestCase):
    def test_overlapping_scrapes_while_the_log_rotates(self):
        args = ["--openvpn.status_paths", "{tmp}/big.status,{tmp}/missing.status"]
        with harness.Exporter(args=args, config=CONFIG, wait=False) as ex:
            write_status_file(os.path.join(ex.tmp, "big.status"))
            self.assertTrue(ex.wait_ready(), "exporter ended at start-up")
            big = os.path.join(ex.tmp, "big.status")
            missing = os.path.join(ex.tmp, "missing.status")

            stop = threading.Event()
            health = []

            def poll_health():
                while not stop.is_set():
                    health.append(ex.get("/healthz")[0])
                    stop.wait(0.05)

            poller = threading.Thread(target=poll_health)
            poller.start()
            try:
                with ThreadPoolExecutor(CLIENTS) as pool:
                    failures = [f for fs in pool.map(
                        lambda n: self.scrape(ex.port, VARIANTS[n % len(VARIANTS)], big, missing),
                        range(CLIENTS)) for f in fs]
            finally:
                stop.set()
                poller.join(timeout=30)

            self.assertEqual(len(failures), 0, "\n".join(failures[:10]))
            self.assertTrue(health and all(s == 200 for s in health), health)
            rc = ex.stop(signal.SIGTERM)
            self.assertEqual(rc, 0, ex.stderr[-4000:])
            self.check_log_files(os.path.dirname(ex.log_path()))

    def scrape(self, port, variant, big, missing):
        """One client's scrapes over a keep-alive connection; returns what went wrong."""
        accept, coding = variant
        headers = {}
        if accept:
            headers["Accept"] = accept
        if coding:
            headers["Accept-Encoding"] = coding
        failures = []
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        try:
            for i in range(SCRAPES):
                try:
                    conn.request("GET", "/metrics", headers=headers)
                    resp = conn.getresponse()
                    body = resp.read()
                except (OSError, http.client.HTTPException) as e:
                    failures.append(f"{variant} scrape {i}: {e!r}")
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
                    continue
                problem = self.check_response(resp, body, variant, big, missing)
                if problem:
                    failures.append(f"{variant} scrape {i}: {problem}")
        finally:
            conn.close()
        return failures

    @staticmethod
    def check_response(resp, body, variant, big, missing):
        accept, coding = variant
        if resp.status != 200:
            return f"status {resp.status}: {body[:200]!r}"
        if resp.getheader("Content-Encoding", "") != coding:
            return f"Content-Encoding {resp.getheader('Content-Encoding')!r}"
        ctype = resp.getheader("Content-Type", "")
        if accept and not (ctype.startswith("application/vnd.google.protobuf") and
                           "encoding=delimited" in ctype):
            return f"Content-Type {ctype!r}"
        if coding == "zstd":
            return None if body.startswith(b"\x28\xb5\x2f\xfd") else "not a zstd frame"
        if coding == "gzip":
            body = gzip.decompress(body)
        if accept:
            # Every label value of the file is in the protobuf form too.
            return None if b"client0999" in body and big.encode() in body else "samples missing"
        expected = [
            f'openvpn_server_connected_clients{{status_path="{big}"}} {CONNECTIONS}\n',
            f'openvpn_up{{status_path="{big}"}} 1\n',
            f'openvpn_up{{status_path="{missing}"}} 0\n',
        ]
        for line in expected:
            if line.encode() not in body:
                return f"{line!r} missing"
        for name in (b"openvpn_server_client_received_bytes_total{",
                     b"openvpn_server_client_sent_bytes_total{",
                     b"openvpn_server_route_last_reference_time_seconds{"):
            count = body.count(b"\n" + name)
            if count != CONNECTIONS:
                return f"{count} samples of {name!r}"
        return None

    def check_log_files(self, log_dir):
        names = sorted(os.listdir(log_dir))
        self.assertEqual(names, ["tunnelgauge.log"] + [f"tunnelgauge.log.{n}" for n in range(1, 5)])
        for name in names:
            with open(os.path.join(log_dir, name), "rb") as f:
                data = f.read()
            text = data.decode("utf-8")
            lines = text.splitlines(keepends=True)
            for line in lines:
                if line == "\n":
                    continue  # a message that ends in a newline leaves an empty line after it
                self.assertRegex(line, LOG_LINE, f"{name}: torn or interleaved line")
                self.assertTrue(line.endswith("\n"), f"{name}: unterminated line {line!r}")
            if name != "tunnelgauge.log":
                # Rotated only once past the limit, and the line that passed it went in last.
                self.assertGreater(len(data), MAX_SIZE, name)
                self.assertLessEqual(len(data) - len(lines[-1].encode()), MAX_SIZE, name)


if __name__ == "__main__":
    unittest.main()
