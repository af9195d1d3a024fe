"""Which messages the three reads of the configuration file write, and what takes effect.

Reads 1 and 2 log in the start-up form on standard error; read 3 logs to the log file. A file
that fails read 1 leaves the built-in port and log path, so those cases run in private mount and
network namespaces with a temporary directory over /var/log: they then touch nothing on the host.
"""

import ast
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness

STARTUP_LINE = re.compile(r'^level=(\w+) msg=("(?:[^"\\]|\\.)*"|\S*)')
FILE_LINE = re.compile(r"^\[(\w+)\] \S+  \[[^\]]*\]: (.*)$")
DEFAULT_LOG = os.path.join("kelo-exporter", "tunnelgauge.log")

# Starts the command with /var/log replaced by $1 and its own loopback.
ISOLATE = 'mount --bind "$1" /var/log || exit 97; ip link set lo up 2>/dev/null; shift; exec "$@"'


def startup_entries(text):
    """(level, message) of each start-up form line."""
    out = []
    for line in text.splitlines():
        m = STARTUP_LINE.match(line)
        if m:
            msg = m.group(2)
            out.append((m.group(1), ast.literal_eval(msg) if msg.startswith('"') else msg))
    return out


def file_entries(text):
    """(level, message) of each file form line, levels in lower case as in the start-up form."""
    out = []
    for line in text.splitlines():
        m = FILE_LINE.match(line)
        if m:
            level = m.group(1).lower()
            out.append(("warning" if level == "warn" else level, m.group(2)[1:]))
    return out


def isolation_available():
    probe = tempfile.mkdtemp(prefix="tg-e2e-probe-")
    try:
        rc = subprocess.run(["unshare", "-rmn", "sh", "-c", ISOLATE, "sh", probe, "true"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        return rc == 0
    except OSError:
        return False
    finally:
        shutil.rmtree(probe, ignore_errors=True)


class Isolated:
    """The exporter with the built-in configuration in effect, kept off the host's /var/log and
    port 8080. Runs until serving has started (or set-up ended), then stops it with SIGTERM."""

    def __init__(self, config_text=None, config_path=None):
        self.tmp = tempfile.mkdtemp(prefix="tg-e2e-")
        self.varlog = os.path.join(self.tmp, "varlog")
        os.mkdir(self.varlog)
        if config_path is None:
            config_path = os.path.join(self.tmp, "tunnelgauge.yaml")
            with open(config_path, "wb") as f:  # one byte per character, for binary junk
                f.write(config_text.replace("{tmp}", self.tmp).encode("latin-1"))
        self.config_path = config_path
        with open(os.path.join(self.tmp, "stderr"), "w+b") as err:
            proc = subprocess.Popen(
                ["unshare", "-rmn", "sh", "-c", ISOLATE, "sh", self.varlog, harness.BINARY,
                 "--config", config_path],
                cwd=self.tmp, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            try:
                deadline = time.monotonic() + 10
                while proc.poll() is None and time.monotonic() < deadline:
                    if "Runing  tunnelgauge" in self.log_text():
                        proc.send_signal(signal.SIGTERM)
                        break
                    time.sleep(0.05)
                self.returncode = proc.wait(timeout=10)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            err.seek(0)
            self.stderr = err.read().decode("utf-8", "replace")

    def log_text(self, name=DEFAULT_LOG):
        try:
            with open(os.path.join(self.varlog, name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


class Checks(unittest.TestCase):
    def assertSubsequence(self, expected, entries):
        """`expected` occur in `entries` in this order (other entries may come between)."""
        it = iter(entries)
        for want in expected:
            for got in it:
                if got == want:
                    break
            else:
                self.fail(f"{want!r} not found in order in:\n" + "\n".join(map(repr, entries)))

    def assertNoMessage(self, prefix, entries):
        found = [e for e in entries if e[1].startswith(prefix)]
        self.assertEqual(found, [], f"unexpected {prefix!r}")


class ReadOneSucceeds(Checks):
    """The file sets port and log path, so the harness can talk to the service."""

    def test_good_file(self):
        config = harness.DEFAULT_CONFIG + (
            "metricsPath: /custom\n"
            "status_paths: {tmp}/a.status, {tmp}/b.status\n"
            "ignore_individuals: yes\n"
            "unknown_key: [ignored, without, message]\n")
        with harness.Exporter(config=config) as ex:
            status, _, body = ex.get("/custom")
            self.assertEqual(status, 200)
            self.assertIn(f'openvpn_up{{status_path=" {ex.tmp}/b.status"}} 0', body.decode())
            self.assertEqual(ex.get("/metrics")[0], 404)
            self.assertEqual(ex.stop(), 0)
            path = ex.config_path
            self.assertSubsequence([
                ("info", f"Loaded config file from: {path}"),
                ("info", "CommonConfig file loaded"),
                ("info", f"Loaded config from file: {path}"),
                ("info", f"OpenVPN status paths: [{ex.tmp}/a.status  {ex.tmp}/b.status]"),
                ("info", "Ignore individuals: true"),
            ], startup_entries(ex.stderr))
            self.assertNotIn("level=error", ex.stderr)
            self.assertNotIn("level=warning", ex.stderr)
            log = file_entries(ex.log_text())
            self.assertSubsequence([
                ("info", "Using command-line parameters to override configuration parameters")], log)
            self.assertNoMessage("Failed to unpack config", log)

    def test_type_error_only_in_collection_keys(self):
        config = harness.DEFAULT_CONFIG + "status_paths: /x\ninsecure: maybe\n"
        with harness.Exporter(config=config) as ex:
            self.assertEqual(ex.get("/metrics")[0], 200)
            self.assertEqual(ex.stop(), 0)
            path = ex.config_path
            error = 'line 7: cannot decode "maybe" as a boolean for key insecure'
            self.assertSubsequence([
                ("info", f"Loaded config file from: {path}"),
                ("info", "CommonConfig file loaded"),
                ("error", f"Failed to parse config file {path}: {error}"),
                ("warning", f"Failed to load OpenVPN config: {error}"),
                # The failed read drops the file's status paths too.
                ("info", "OpenVPN status paths: [/var/run/openvpn/status]"),
            ], startup_entries(ex.stderr))
            self.assertSubsequence([
                ("error", f"Failed to unpack config: {error}"),
                ("info", "Use default config"),
            ], file_entries(ex.log_text()))


class BuiltInConfigInEffect(Checks):
    @classmethod
    def setUpClass(cls):
        if not isolation_available():
            raise unittest.SkipTest("needs unshare with user, mount and network namespaces")

    def run_isolated(self, config_text=None, config_path=None):
        run = Isolated(config_text=config_text, config_path=config_path)
        self.addCleanup(run.close)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run, startup_entries(run.stderr), file_entries(run.log_text())

    def test_missing_file(self):
        missing = "/nonexistent/tunnelgauge.yaml"
        _, stderr, log = self.run_isolated(config_path=missing)
        self.assertSubsequence([
            ("error", f"Failed to read config file: open {missing}: no such file or directory"),
            ("info", "Use default config"),
            ("warning", f"Config file {missing} not found, using defaults"),
            ("info", "OpenVPN status paths: [/var/run/openvpn/status]"),
            ("info", "Ignore individuals: false"),
        ], stderr)
        self.assertSubsequence([("error", f"{missing} file not found")], log)
        self.assertNoMessage("Failed to unpack config", log)

    def test_directory(self):
        _, stderr, log = self.run_isolated(config_path="/")
        self.assertSubsequence([
            ("error", "Failed to read config file: read /: is a directory"),
            ("info", "Use default config"),
            ("error", "Failed to read config file /: read /: is a directory"),
            ("warning", "Failed to load OpenVPN config: read /: is a directory"),
        ], stderr)
        self.assertSubsequence([
            ("error", "Failed to unpack config: read /: is a directory"),
            ("info", "Use default config"),
        ], log)

    def test_syntax_error(self):
        run, stderr, log = self.run_isolated(config_text="port: 9999\nlog: [unclosed\n")
        messages = [m for _, m in stderr]
        read1 = next(m for m in messages if m.startswith("Failed to parse config file: line "))
        error = read1[len("Failed to parse config file: "):]
        self.assertSubsequence([
            ("error", f"Failed to parse config file: {error}"),
            ("info", "Use default config"),
            ("error", f"Failed to parse config file {run.config_path}: {error}"),
            ("warning", f"Failed to load OpenVPN config: {error}"),
        ], stderr)
        self.assertSubsequence([
            ("error", f"Failed to unpack config: {error}"),
            ("info", "Use default config"),
        ], log)

    def test_type_error_in_common_keys_discards_whole_file(self):
        # Read 1 fails, so even its well-formed log_path does not apply; reads 2 and 3 succeed.
        run, stderr, log = self.run_isolated(config_text=(
            "log:\n  log_path: {tmp}/varlog/from-file.log\n"
            'port: "8080"\n'
            "status_paths: /s1,/s2\n"))
        self.assertSubsequence([
            ("error", "Failed to parse config file: "
                      'line 3: cannot decode "8080" (a quoted text) as an integer for key port'),
            ("info", "Use default config"),
            ("info", f"Loaded config from file: {run.config_path}"),
            ("info", "OpenVPN status paths: [/s1 /s2]"),
        ], stderr)
        self.assertEqual(run.log_text("from-file.log"), "")
        self.assertSubsequence([
            ("info", "Using command-line parameters to override configuration parameters")], log)
        self.assertNoMessage("Failed to unpack config", log)

    def test_empty_file(self):
        run, stderr, log = self.run_isolated(config_text="# comments only\n")
        self.assertSubsequence([
            ("info", f"Loaded config file from: {run.config_path}"),
            ("info", "CommonConfig file loaded"),
            ("info", f"Loaded config from file: {run.config_path}"),
            ("info", "OpenVPN status paths: [/var/run/openvpn/status]"),
        ], stderr)
        self.assertNotIn("level=error", run.stderr)
        self.assertSubsequence([
            ("error", "Failed to unpack config: EOF"),
            ("info", "Use default config"),
        ], log)

    def test_hostile_files(self):
        cases = [
            ("[" * 100000, r"line 1, column \d+: nesting deeper than 64 levels near \"\[{40}\"\.\.\."),
            ("address: " + "x" * (1 << 20), r"document larger than 1048576 bytes"),
            ("\x00\xff\xfe garbage: [\x01\x02 {\n\t\x7f", r"line \d+, column \d+: .+"),
        ]
        for text, error in cases:
            with self.subTest(text=text[:20]):
                _, stderr, _ = self.run_isolated(config_text=text)
                read1 = [m for level, m in stderr if level == "error"][0]
                self.assertRegex(read1, "^Failed to parse config file: " + error + "$")
                self.assertSubsequence([("error", read1), ("info", "Use default config")], stderr)


if __name__ == "__main__":
    unittest.main()
