#!/usr/bin/env python3
"""The service visit's report printed by a real browser: Chromium's headless --print-to-pdf, read
back with poppler's pdfinfo and pdftotext.

From a history of hostile texts and one day with more uploads than a page holds: every page is A4
across, says "page i of n", a page that continues a day repeats its heading, no upload row is cut
between pages, a long unbroken outcome stays on the page, written and failed rows carry a mark and a
word, and every shown history text comes out once, as it is (escaped, never as markup).

Usage: report_pdf_test.py PATH/TO/skymont-cli PATH/TO/chromium
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import history_report_test as hostile  # noqa: E402  the hostile records

CLI = None
CHROMIUM = None

A4_ACROSS = (841.92, 594.96)  # points
BULK_DAY = "2025-03-04"  # local date of the bulk uploads (UTC+2)
BULK = 40
LONG_OUTCOME = "E" * 400


def bulk_record(n):
    """Upload n of the bulk day: unique file name, local time and duration; every third failed."""
    return dict(hostile.RECORDS[1], time=f"{BULK_DAY}T{6 + n // 6:02d}:{n % 6 * 10 + 5:02d}:00Z",
                file=f"/fw/bulk{n:02d}x_R7_MAIN_2.00.fwx", version="2.00", success=n % 3 != 0,
                result="E0" if n % 3 else "E1", durationMs=1000 * (100 + n) + 300,
                outcome=LONG_OUTCOME if n == 7 else row_outcome(n))


def row_outcome(n):
    """A tall outcome (its lines kept apart) with the row's own mark on its last line."""
    return "\r\n".join(["The uploaded program is successfully written."] + ["(checked)"] * (n % 5) +
                         [f"end of row {n:02d}"])


def local_time(n):
    return f"{8 + n // 6:02d}:{n % 6 * 10 + 5:02d}:00"


def squeezed(text):
    return re.sub(r"\s+", "", text)


class ReportPdf(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="skymont-pdf-")
        top = cls.dir.name
        state = os.path.join(top, "state")
        os.makedirs(os.path.join(state, "skymont"))
        lines = hostile.LINES + [json.dumps(bulk_record(n), ensure_ascii=False) for n in range(BULK)]
        with open(os.path.join(state, "skymont", "history.jsonl"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ)
        env.update({"XDG_STATE_HOME": state, "HOME": os.path.join(top, "home"),
                    "XDG_CONFIG_HOME": os.path.join(top, "config"), "XDG_CACHE_HOME": os.path.join(top, "cache"),
                    "XDG_DATA_HOME": os.path.join(top, "data"), "XDG_RUNTIME_DIR": os.path.join(top, "run"),
                    "TZ": "XYZ-2"})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        report = os.path.join(top, "visit.html")
        done = subprocess.run([CLI, "history", "--report", report], env=env, capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr.decode()
        cls.pdf = os.path.join(top, "visit.pdf")
        # A busy machine may take a while to start the browser: a generous bound, no retries.
        done = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                               "--no-pdf-header-footer", "--user-data-dir=" + os.path.join(top, "profile"),
                               "--print-to-pdf=" + cls.pdf, "file://" + report],
                              env=env, capture_output=True, timeout=300)
        assert os.path.exists(cls.pdf), done.stderr.decode(errors="replace")[-2000:]
        info = subprocess.run(["pdfinfo", cls.pdf], capture_output=True, check=True).stdout.decode()
        cls.pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
        cls.page_text = [cls.text("-layout", "-f", str(i), "-l", str(i)) for i in range(1, cls.pages + 1)]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def text(cls, *args):
        return subprocess.run(["pdftotext", "-enc", "UTF-8", *args, cls.pdf, "-"], capture_output=True,
                              check=True).stdout.decode()

    def pages_with(self, needle, pattern=None):
        """The pages whose text holds `needle` (a regular expression `pattern` when given)."""
        return [i + 1 for i, text in enumerate(self.page_text)
                if (re.search(pattern, text) if pattern else needle in text)]

    def test_every_page_is_a4_across_and_numbered(self):
        info = subprocess.run(["pdfinfo", "-f", "1", "-l", str(self.pages), self.pdf], capture_output=True,
                              check=True).stdout.decode()
        sizes = re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
        self.assertEqual(len(sizes), self.pages)
        for width, height in sizes:
            self.assertAlmostEqual(float(width), A4_ACROSS[0], delta=1)
            self.assertAlmostEqual(float(height), A4_ACROSS[1], delta=1)
        self.assertGreaterEqual(self.pages, 4)
        for i, text in enumerate(self.page_text, 1):
            self.assertIn(f"page {i} of {self.pages}", text)
        # The report's own time and zone, on the first page and at every page's foot.
        self.assertRegex(self.page_text[0], r"Report made\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*\(UTC\+02:00\)")
        for text in self.page_text:
            self.assertIn("Skymont upload report, made", text)

    def test_no_row_is_cut_and_a_continued_day_repeats_its_heading(self):
        bulk_pages = set()
        for n in range(BULK):
            with self.subTest(upload=n):
                # The row's first line, its file and the last line of its tallest cell: once each, on
                # one page.
                # (A local time may be another row's UTC time: the local one has no "UTC" after it.)
                pages = [self.pages_with(None, re.escape(local_time(n)) + r"(?! UTC)"),
                         self.pages_with(f"bulk{n:02d}x"), self.pages_with(f"{100 + n}.3 s"),
                         self.pages_with(f"end of row {n:02d}" if n != 7 else "EEEE (E")]
                self.assertEqual(len(pages[0]), 1, pages)
                self.assertEqual(pages, [pages[0]] * 4)
                bulk_pages.add(pages[0][0])
        self.assertGreater(len(bulk_pages), 1, "the bulk day fits on one page: the test shows nothing")
        for page in bulk_pages:
            head = self.page_text[page - 1].lstrip().splitlines()[0]
            self.assertEqual(head.strip(), BULK_DAY, page)

    def test_a_long_unbroken_outcome_stays_on_the_page(self):
        boxes = self.text("-bbox")
        words = re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', boxes)
        self.assertTrue(words)
        self.assertTrue(any("EEEEEEEEEE" in w for _, _, w in words))
        for x_min, x_max, word in words:
            self.assertGreaterEqual(float(x_min), 0, word)
            self.assertLessEqual(float(x_max), A4_ACROSS[0], word[:40])
        self.assertEqual(squeezed(self.text("-raw")).count(LONG_OUTCOME), 1)

    def test_written_and_failed_rows_carry_a_mark_and_a_word(self):
        whole = self.text("-raw")
        records = hostile.RECORDS + [bulk_record(n) for n in range(BULK)]
        written = sum(1 for r in records if r["success"])
        self.assertEqual(whole.count("\u2713 Written"), written)
        self.assertEqual(whole.count("\u2717 FAILED"), len(records) - written)
        self.assertEqual(squeezed(whole).count(squeezed("Not written: the connection to the control unit was lost")), 1)

    def test_every_hostile_text_shows_once_as_it_is(self):
        whole = squeezed(self.text("-raw"))
        r0, r1, lib, gone = hostile.RECORDS
        shown = [
            r0["file"].replace("\\", "/").rsplit("/", 1)[-1],  # its name: after the last separator
            hostile.LONG_NAME, r0["version"], r0["usbSerial"], r0["outcome"], lib["libraryVersion"],
            lib["usbSerial"], gone["portGone"],
        ]
        for value in shown:
            with self.subTest(value=value[:40]):
                self.assertEqual(whole.count(squeezed(value)), 1)
        for markup in ("&lt;", "&gt;", "&quot;", "&#"):
            self.assertNotIn(markup, whole)
        self.assertIn("line3", whole)  # the damaged line, named

    def test_the_page_has_fields_and_lines_to_sign_and_a_small_footer(self):
        whole = self.text("-raw")
        for label in ("Vessel or site", "ACU serial number", "Work order", "Engineer: name, signature, date",
                      "Customer: name, signature, date", "Made by the user"):
            self.assertEqual(whole.count(label), 1, label)
        self.assertIn("history.jsonl", squeezed(self.page_text[-1]))


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    CHROMIUM = sys.argv.pop(1)
    unittest.main()
