"""The metrics endpoint's negotiated formats and compressed answers, against the real binary."""

import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

TEXT = "text/plain; version=0.0.4; charset=utf-8; escaping=underscores"
PROTO = "application/vnd.google.protobuf; proto=io.prometheus.client.MetricFamily; encoding="


def server_status(clients):
    """A version 2 server status file with `clients` connections, large enough to be written in
    many chunks."""
    lines = [
        "TITLE,OpenVPN 2.6.9 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO] [LZ4] [EPOLL] [AEAD]",
        "TIME,2024-05-01 10:00:00,1714557600",
        "HEADER,CLIENT_LIST,Common Name,Real Address,Virtual Address,Virtual IPv6 Address,"
        "Bytes Received,Bytes Sent,Connected Since,Connected Since (time_t),Username,Client ID,"
        "Peer ID,Data Channel Cipher",
    ]
    for i in range(clients):
        lines.append(
            f"CLIENT_LIST,client-{(i * 7919) % 100000:05d},198.51.{i // 250}.{i % 250}:{1024 + i},"
            f"10.8.{i // 250}.{i % 250},,{31337 * i},{42424 * i},2024-05-01 09:12:40,"
            f"{1714554760 + i},UNDEF,{i},{i},AES-256-GCM")
    lines.append("HEADER,ROUTING_TABLE,Virtual Address,Common Name,Real Address,Last Ref,"
                 "Last Ref (time_t)")
    for i in range(clients):
        lines.append(f"ROUTING_TABLE,10.8.{i // 250}.{i % 250},client-{(i * 7919) % 100000:05d},"
                     f"198.51.{i // 250}.{i % 250}:{1024 + i},2024-05-01 09:59:59,{1714557599 - i}")
    lines += ["GLOBAL_STATS,Max bcast/mcast queue length,1", "END", ""]
    return "\n".join(lines)


class ExpositionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tg-exposition-")
        cls.status = os.path.join(cls.dir, "server.status")
        with open(cls.status, "w") as f:
            f.write(server_status(3000))
        cls.exporter = harness.Exporter(args=["--openvpn.status_paths", cls.status])
        status, headers, cls.identity = cls.exporter.get("/metrics")
        assert status == 200, (status, cls.identity[:500])

    @classmethod
    def tearDownClass(cls):
        cls.exporter.__exit__(None, None, None)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_identity_body_is_the_text_format(self):
        status, headers, body = self.exporter.get("/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], TEXT)
        self.assertNotIn("content-encoding", headers)
        self.assertIn(f'openvpn_up{{status_path="{self.status}"}} 1\n'.encode(), body)
        self.assertGreater(len(body), 1 << 20)
        self.assertEqual(body, self.identity)

    def test_compressed_bodies_decompress_to_the_identity_body(self):
        cases = [("gzip", "gzip", gzip.decompress),
                 ("gzip, zstd", "gzip", gzip.decompress),
                 ("zstd, gzip;q=0.5", "zstd", zstd_decompress)]
        for accept, coding, decode in cases:
            with self.subTest(accept_encoding=accept):
                status, headers, body = self.exporter.get(
                    "/metrics", headers={"Accept-Encoding": accept})
                self.assertEqual(status, 200)
                self.assertEqual(headers.get("content-encoding"), coding)
                self.assertEqual(headers["content-type"], TEXT)
                self.assertLess(len(body), len(self.identity) // 4)
                self.assertEqual(decode(body), self.identity)

    def test_uncompressed_choices_have_no_content_encoding(self):
        for accept in ["*", "br", "gzip;q=0", "identity"]:
            with self.subTest(accept_encoding=accept):
                status, headers, body = self.exporter.get(
                    "/metrics", headers={"Accept-Encoding": accept})
                self.assertEqual(status, 200)
                self.assertNotIn("content-encoding", headers)
                self.assertEqual(body, self.identity)

    def test_accept_chooses_the_format(self):
        delimited = ("application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;"
                     "encoding=delimited")
        cases = [
            ("application/openmetrics-text; version=1.0.0", TEXT),
            (delimited, PROTO + "delimited; escaping=underscores"),
            ("text/plain;version=0.0.4;escaping=allow-utf-8",
             "text/plain; version=0.0.4; charset=utf-8; escaping=allow-utf-8"),
        ]
        for accept, content_type in cases:
            with self.subTest(accept=accept):
                status, headers, body = self.exporter.get("/metrics", headers={"Accept": accept})
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], content_type)
                if content_type.startswith("text/plain"):
                    self.assertEqual(body, self.identity)
                else:
                    self.assertEqual(delimited_family_names(body), text_family_names(self.identity))


def read_varint(data, pos):
    value, shift = 0, 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def delimited_family_names(body):
    """The name field of each length-prefixed MetricFamily; the frames must cover the body."""
    names, pos = [], 0
    while pos < len(body):
        size, pos = read_varint(body, pos)
        message = body[pos:pos + size]
        assert len(message) == size, "frame runs past the body"
        assert message[0] == 0x0A, "a family starts with its name field"
        name_size, start = read_varint(message, 1)
        names.append(message[start:start + name_size].decode())
        pos += size
    return names


def text_family_names(body):
    return [line.split()[2] for line in body.decode().splitlines() if line.startswith("# TYPE ")]


def zstd_decompress(data):
    if not shutil.which("zstd"):
        raise unittest.SkipTest("zstd command line tool not installed")
    return subprocess.run(["zstd", "-d", "-c", "-q"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout
if __name__ == "__main__":
    unittest.main()
