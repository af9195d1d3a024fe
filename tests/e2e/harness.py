"""Starts the real tunnelgauge binary for process-level tests and talks to it over HTTP."""

import http.client
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

BINARY = os.path.abspath(os.environ.get(
    "TG_BINARY", os.path.join(os.path.dirname(__file__), "../../build/tunnelgauge")))
FIXTURES = os.path.abspath(os.environ.get(
    "TG_FIXTURES", os.path.join(os.path.dirname(__file__), "../fixtures")))
EXAMPLES = os.environ.get("TG_EXAMPLES", os.path.join(os.path.dirname(__file__), "../../examples"))

DEFAULT_CONFIG = """\
address: 127.0.0.1
port: {port}
log:
  level: debug
  log_path: {tmp}/log/tunnelgauge.log
"""


def fixture(name):
    return os.path.join(FIXTURES, name)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _has_config_option(args):
    return any(a in ("-c", "--config") or a.startswith("--config=") for a in args)


class Exporter:
    """A running exporter. Use as a context manager; stop() ends it and collects its output."""

    def __init__(self, args=None, config=None, env=None, wait=True, preexec_fn=None):
        self.tmp = tempfile.mkdtemp(prefix="tg-e2e-")
        self.port = free_port()
        subst = {"port": self.port, "tmp": self.tmp}
        self.args = [a.format(**subst) for a in (args or [])]
        text = DEFAULT_CONFIG if config is None else config
        self.config_path = os.path.join(self.tmp, "tunnelgauge.yaml")
        with open(self.config_path, "w") as f:
            f.write(text.replace("{port}", str(self.port)).replace("{tmp}", self.tmp))
        if not _has_config_option(self.args):
            self.args = ["--config", self.config_path] + self.args
        full_env = dict(os.environ)
        full_env.pop("COLUMNS", None)
        full_env.update(env or {})
        self._out = open(os.path.join(self.tmp, "stdout"), "w+b")
        self._err = open(os.path.join(self.tmp, "stderr"), "w+b")
        self.proc = subprocess.Popen([BINARY] + self.args, cwd=self.tmp, env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                     preexec_fn=preexec_fn)
        self.stdout = ""
        self.stderr = ""
        self.returncode = None
        if wait:
            self.wait_ready()

    def wait_ready(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return True
            except OSError:
                time.sleep(0.02)
        raise TimeoutError("exporter did not start listening")

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def get(self, path, headers=None, method="GET", body=None):
        conn = self.connection()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, data
        finally:
            conn.close()

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.returncode is None:
            if self.proc.poll() is None:
                self.proc.send_signal(sig)
            self.returncode = self.proc.wait(timeout=timeout)
            self._collect()
        return self.returncode

    def wait_exit(self, timeout=10):
        self.returncode = self.proc.wait(timeout=timeout)
        self._collect()
        return self.returncode

    def _collect(self):
        for f, attr in ((self._out, "stdout"), (self._err, "stderr")):
            f.flush()
            f.seek(0)
            setattr(self, attr, f.read().decode("utf-8", "replace"))

    def log_path(self):
        return os.path.join(self.tmp, "log", "tunnelgauge.log")

    def log_text(self):
        try:
            with open(self.log_path(), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._out.close()
        self._err.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def run_to_exit(args, config=None, env=None, timeout=10):
    """Runs the exporter until it ends by itself; returns (exit status, stdout, stderr)."""
    with Exporter(args=args, config=config, env=env, wait=False) as ex:
        rc = ex.wait_exit(timeout=timeout)
        return rc, ex.stdout, ex.stderr
