"""Command line: help, parse errors and the checks of the scrape URI and the insecure switch."""

import unittest

import harness

HELP_80 = """\
usage: tunnelgauge [<flags>]

Tunnelgauge for Prometheus

Flags:
  --help           Show help.
  -s, --scrape_uri=SCRAPE_URI  
                   Scrape URI
  --insecure       Ignore server certificate if using https, Default: false.
  --openvpn.status_paths="/var/run/openvpn/status"  
                   Paths at which OpenVPN places its status files (comma
                   separated)
  --ignore.individuals  
                   If ignoring metrics for individuals
  -c, --config="/etc/kelo-exporter/tunnelgauge.yaml"  
                   Configuration file
  --rate_limit_interval=1s  
                   rate limit interval
  --rate_limit_size=100  
                   rate limit size
  --use_ratelimit  use rate limit
"""

VERSION_LINE = 'level=info msg="tunnelgauge version: 1.0.0\\n"\n'


class HelpTest(unittest.TestCase):
    def test_help_goes_to_stderr_after_the_version_line_and_exits_0(self):
        # The harness runs without COLUMNS and with stderr not a terminal: 80 columns.
        for args in (["--help"], ["--insecure", "--help", "--bogus"]):
            with self.subTest(args=args):
                rc, out, err = harness.run_to_exit(args)
                self.assertEqual(rc, 0)
                self.assertEqual(out, "")
                # Nothing of set-up after the parse runs: no insecure warning, no config messages.
                self.assertEqual(err, VERSION_LINE + HELP_80)

    def test_columns_sets_the_width(self):
        rc, _, err = harness.run_to_exit(["--help"], env={"COLUMNS": "40"})
        self.assertEqual(rc, 0)
        help_text = err[len(VERSION_LINE):]
        self.assertIn("  --insecure       Ignore server\n                   certificate if using\n",
                      help_text)
        for line in help_text.splitlines():
            if not line.startswith("  -"):  # left cells are written whole
                self.assertLessEqual(len(line), 40, line)


class ParseErrorTest(unittest.TestCase):
    def test_three_lines_on_stderr_and_exit_1(self):
        cases = [
            (["--bogus"], "unknown long flag '--bogus'"),
            (["-h"], "unknown short flag '-h'"),
            (["--no-config"], "unknown long flag '--no-config'"),
            (["--insecure=true"], "unexpected argument 'true'"),
            (["--config"], "expected argument for flag '--config'"),
            (["-c=/x.yaml"], "expected argument for flag '-c'"),
            (["--rate_limit_size", "-5"], "expected argument for flag '--rate_limit_size'"),
            (["stray", "--config", "/x.yaml"], "unexpected arguments 'stray --config /x.yaml'"),
            (["--bogus", "--help"], "unknown long flag '--bogus'"),
            (["--insecure", "--rate_limit_size=abc"], 'invalid integer "abc"'),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                rc, out, err = harness.run_to_exit(args)
                self.assertEqual(rc, 1)
                self.assertEqual(out, "")
                quoted = error.replace('"', '\\"')
                # Validation never ran: no insecure warning between the version and the errors.
                self.assertEqual(err, VERSION_LINE +
                                 f'level=error msg="Parsing command line arguments failed: {quoted}"\n'
                                 f'level=error msg="SetUp error: {quoted}"\n'
                                 f"{error}\n")


class ValidationTest(unittest.TestCase):
    def warnings(self, args):
        with harness.Exporter(args=args) as ex:
            self.assertEqual(ex.stop(), 0, ex.stderr)
            return [line for line in ex.stderr.splitlines() if line.startswith("level=warning")]

    def test_scrape_uri_and_insecure_warnings(self):
        invalid = 'level=warning msg="Invalid scrape uri: {}"'
        default = 'level=warning msg="Use default scrape uri: "'
        insecure = 'level=warning msg="Insecure mode enabled, this is not recommended for production use."'
        cases = [
            ([], []),
            (["--scrape_uri", "HTTPS://example.com/metrics"], []),
            (["-s", "http://127.0.0.1:9176/status?x=1"], []),
            (["--scrape_uri", "localhost:9176"],
             [invalid.format("unsupported scheme: localhost"), default]),
            (["--scrape_uri=/metrics"], [invalid.format("unsupported scheme: "), default]),
            (["--insecure"], [insecure]),
            (["--insecure", "--no-insecure"], []),
            (["--scrape_uri", "ftp://x", "--insecure"],
             [invalid.format("unsupported scheme: ftp"), default, insecure]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.warnings(args), expected)

    def test_unparseable_scrape_uri_is_reported_and_start_goes_on(self):
        warnings = self.warnings(["--scrape_uri", "http://exa mple.com/"])
        self.assertEqual(len(warnings), 2, warnings)
        self.assertTrue(warnings[0].startswith(
            'level=warning msg="Invalid scrape uri: invalid URI format: '), warnings[0])
        self.assertIn("exa mple.com", warnings[0])
        self.assertEqual(warnings[1], 'level=warning msg="Use default scrape uri: "')


if __name__ == "__main__":
    unittest.main()
