"""Logging of the running service: start-up lines on standard error, the switch to the log file,
its line form, and what happens when the log settings cannot be used."""

import os
import re
import signal
import unittest

import harness

# [LEVEL] time  [/abs/file:line]: fields message
FILE_LINE = re.compile(
    r"\[(?P<level>[A-Z]+)\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)"
    r"  \[(?P<file>/[^:]+):(?P<line>\d+)\]: (?P<rest>.*)")


def config(log_lines):
    return "address: 127.0.0.1\nport: {port}\nlog:\n" + "".join(f"  {l}\n" for l in log_lines)


class LoggingTest(unittest.TestCase):
    def test_start_up_on_stderr_then_file_form_in_the_log_file(self):
        with harness.Exporter() as ex:
            status, _, _ = ex.get("/healthz")
            self.assertEqual(status, 200)
            self.assertEqual(ex.stop(signal.SIGTERM), 0)
            log = ex.log_text()

        err_lines = ex.stderr.splitlines()
        self.assertIn('level=info msg="tunnelgauge version: 1.0.0\\n"', err_lines)
        for line in err_lines:
            self.assertRegex(line, r"^level=(info|warning|error) ", "start-up threshold is info")
        self.assertTrue(ex.stdout.endswith("Shutting down server..."), repr(ex.stdout))

        entries = [FILE_LINE.fullmatch(l) for l in log.splitlines() if l]
        self.assertTrue(entries)
        for line, m in zip(log.splitlines(), entries):
            self.assertIsNotNone(m, line)
        by_message = {m["rest"]: m for m in entries}
        override = by_message[" Using command-line parameters to override configuration parameters"]
        self.assertEqual(override["level"], "INFO")
        self.assertTrue(os.path.isabs(override["file"]))
        shutdown = by_message[" Shutting down server..."]
        self.assertTrue(shutdown["file"].endswith("/logger/output.cpp"), shutdown["file"])
        self.assertNotIn("Using command-line parameters", ex.stderr)

    def test_unaccepted_level_sets_warning_and_says_so(self):
        cfg = config(["level: Warning", "log_path: {tmp}/log/tunnelgauge.log"])
        with harness.Exporter(config=cfg) as ex:
            self.assertEqual(ex.stop(signal.SIGTERM), 0)
            lines = [FILE_LINE.fullmatch(l) for l in ex.log_text().splitlines() if l]
        self.assertEqual([(m["level"], m["rest"]) for m in lines[:2]], [
            ("WARNING", " unknown log level: warning, use default level: warn"),
            ("WARNING", " support level is [debug,info,warn]"),
        ])
        self.assertFalse([m for m in lines if m["level"] == "INFO"])

    def test_bad_max_size_ends_the_start(self):
        cfg = config(["max_size: 10XB", "log_path: {tmp}/log/tunnelgauge.log"])
        with harness.Exporter(config=cfg, wait=False) as ex:
            self.assertEqual(ex.wait_exit(), 1)
            self.assertFalse(os.path.exists(os.path.dirname(ex.log_path())))
        lines = ex.stderr.splitlines()
        first = lines.index('level=error msg="Parsing log size failed: unhandled size name: xb"')
        self.assertEqual(lines[first + 1:], [
            'level=error msg="SetUp error: unhandled size name: xb"',
            'level=error msg="SetUp error: unhandled size name: xb"',
            "unhandled size name: xb",
        ])
        self.assertEqual(ex.stdout, "")

    def test_unwritable_log_path_is_reported_while_serving_goes_on(self):
        # The configuration file itself stands where the log directory should be.
        cfg = config(["log_path: {tmp}/tunnelgauge.yaml/tunnelgauge.log"])
        with harness.Exporter(config=cfg) as ex:
            for path in ("/healthz", "/metrics"):
                status, _, _ = ex.get(path)
                self.assertEqual(status, 200, path)
            self.assertEqual(ex.stop(signal.SIGTERM), 0)
            log_path = os.path.join(ex.tmp, "tunnelgauge.yaml", "tunnelgauge.log")
        notices = [l for l in ex.stderr.splitlines() if l.startswith("Failed to write to log, ")]
        self.assertTrue(notices, ex.stderr)
        for notice in notices:
            self.assertIn(log_path + ": not a directory", notice)
        self.assertIn("Listening and serving", ex.stdout)


if __name__ == "__main__":
    unittest.main()
