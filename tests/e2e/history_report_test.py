#!/usr/bin/env python3
"""skymont-cli history --report/--csv against a history with hostile texts.

The report is read back with a strict XML parser (expat, through xml.etree) and the export with
Python's csv module; both must give exactly the history's values. Also: --since/--until/--last
choose the right lines, a damaged line is named by its number, a named pipe where the history
or an output file should be is refused at once, with its path and why.

Usage: history_report_test.py PATH/TO/skymont-cli
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

CLI = None
XHTML = "{http://www.w3.org/1999/xhtml}"

LONG_NAME = "R7_MAIN_" + "x" * 283 + "_1.30.fwx"  # 300 characters
assert len(LONG_NAME) == 300

# Every record's fields as a history line holds them. Local times are two hours east of UTC.
RECORDS = [
    {  # line 1
        "time": "2025-03-01T08:00:00Z", "tool": "6.80t17", "host": "bench <&> \"1\" 'a'",
        "file": "C:\\fw\\<script>alert(\"x\")</script>&amp;_R7_MAIN_1.30.fwx",
        "sha256": "a" * 64, "version": "1.30\"", "family": "R7/R5", "targetPort": "PC", "target": "ACU",
        "imageKind": "FW/X", "imageLength": 800, "checksum": "8C1E", "comPort": "COM7",
        "device": "/dev/ttyUSB0", "usbSerial": "A10K,3XYZ", "result": "E1",
        "outcome": "Checksum error.\r\nTry again, \"please\".", "portGone": None, "success": False,
        "durationMs": 1234, "blocksSent": 14, "retries": 4,
    },
    {  # line 2
        "time": "2025-03-01T22:30:00Z", "tool": "6.80t17", "host": "Prüfstand-東京",
        "file": "/home/eng/fw/ACU ünï 日本/" + LONG_NAME, "sha256": "0123456789abcdef" * 4, "version": "1.30",
        "family": "R7/R5", "targetPort": "DN", "target": "ACU", "imageKind": "FW/X", "imageLength": 131072,
        "checksum": "FFFF", "comPort": "COM12", "device": None, "usbSerial": None, "result": "E0",
        "outcome": "The uploaded program is successfully written.", "portGone": None, "success": True,
        "durationMs": 61050, "blocksSent": 512, "retries": 0,
    },
    # line 3: damaged
    {  # line 4
        "time": "2025-03-03T12:00:00Z", "tool": "6.80t17", "host": "bench-1",
        "file": "/fw/L_LIBRARY_2.50.ilf", "sha256": "b" * 64, "version": None, "family": "L4",
        "targetPort": "PC", "target": "Library", "imageKind": "LIB", "libraryVersion": "2.50, \"beta\"",
        "pages": 120, "comPort": "COM3", "device": "/dev/ttyS2", "usbSerial": "FT\nLINE", "result": "E3",
        "outcome": "The uploaded library data is successfully written.", "portGone": None, "success": True,
        "durationMs": 9000, "pagesSent": 120, "retries": 1,
    },
    {  # line 5: the port went away; nothing was sent
        "time": "2025-03-02T09:00:00Z", "tool": "6.80t17", "host": "bench-1", "file": "", "sha256": None,
        "version": None, "family": "L4", "targetPort": "PC", "target": "Antenna PCU", "imageKind": "FW/A",
        "imageLength": 0, "checksum": "0000", "comPort": "COM7", "device": "/dev/ttyUSB0", "usbSerial": None,
        "result": "EE", "outcome": "Unknown Error!", "portGone": "COM7 is gone: <unplugged> & \"lost\"",
        "success": False, "durationMs": 450, "blocksSent": 0, "retries": 0,
    },
]
LINES = [json.dumps(RECORDS[0], ensure_ascii=False), json.dumps(RECORDS[1], ensure_ascii=False),
         "{\"time\":\"2025-03-0", json.dumps(RECORDS[2], ensure_ascii=False),
         json.dumps(RECORDS[3], ensure_ascii=False)]
LINE_OF = {0: 1, 1: 2, 2: 4, 3: 5}  # record index -> its line number
LOCAL = {1: ("2025-03-01", "10:00:00"), 2: ("2025-03-02", "00:30:00"), 4: ("2025-03-03", "14:00:00"),
         5: ("2025-03-02", "11:00:00")}
OLDEST_FIRST = [1, 2, 5, 4]

CSV_COLUMNS = ["line", "time", "tool", "host", "file", "sha256", "version", "family", "targetPort", "target",
               "imageKind", "imageLength", "checksum", "libraryVersion", "pages", "comPort", "device",
               "usbSerial", "result", "outcome", "portGone", "success", "durationMs", "blocksSent", "pagesSent",
               "retries", "problem", "package", "packageSha256", "packageVersion", "runId", "runStep", "runSteps"]
PROBLEM = CSV_COLUMNS.index("problem")


def text_of(value):
    if value is None:
        return ""
    if value is True:
        return "true"
    if value is False:
        return "false"
    return str(value)


class Scratch:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="skymont-report-")
        self.path = self.dir.name
        self.state = os.path.join(self.path, "state")
        os.makedirs(os.path.join(self.state, "skymont"))
        self.history = os.path.join(self.state, "skymont", "history.jsonl")

    def env(self):
        env = dict(os.environ)
        env.update({"XDG_STATE_HOME": self.state, "HOME": os.path.join(self.path, "home"),
                    "XDG_CONFIG_HOME": os.path.join(self.path, "config"), "TZ": "XYZ-2"})
        return env

    def run(self, *args, timeout=30):
        started = time.monotonic()
        done = subprocess.run([CLI, "history", *args], env=self.env(), cwd=self.path, capture_output=True,
                              timeout=timeout)
        return done, time.monotonic() - started

    def file(self, name):
        return os.path.join(self.path, name)


def parse_report(path):
    """The report as a strict XML parser reads it: any markup left unescaped fails here."""
    with open(path, "rb") as f:
        data = f.read()
    return ET.fromstring(data)


def spans(row):
    """Every classed span of a row: class -> element."""
    found = {}
    for element in row.iter():
        for name in (element.get("class") or "").split():
            found.setdefault(name, element)
    return found


def rows_of(root):
    return [tr for tr in root.iter(XHTML + "tr") if "upload" in (tr.get("class") or "").split()]


class HistoryReport(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        with open(self.scratch.history, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(LINES) + "\n")

    def tearDown(self):
        self.scratch.dir.cleanup()

    def test_report_and_csv_give_back_exactly_the_history(self):
        report, table = self.scratch.file("report.html"), self.scratch.file("uploads.csv")
        done, _ = self.scratch.run("--report", report, "--csv", table)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn(b"line 3", done.stderr)  # the damaged line, named

        root = parse_report(report)
        self.assertEqual(root.tag, XHTML + "html")
        # Self-contained: no script, nothing fetched from elsewhere.
        for element in root.iter():
            self.assertNotIn(element.tag, (XHTML + "script", XHTML + "link", XHTML + "img", XHTML + "iframe"))
            for attribute in ("src", "href"):
                self.assertIsNone(element.get(attribute))
        about = {e.get("id"): e for e in root.iter() if e.get("id")}
        self.assertEqual("".join(about["written"].itertext()), "2")
        self.assertEqual("".join(about["failed"].itertext()), "2")
        self.assertEqual("".join(about["period"].itertext()), "2025-03-01 to 2025-03-03")
        self.assertEqual([e.text for e in about["unreadable"].iter() if e.get("class") == "line"], ["3"])

        rows = rows_of(root)
        self.assertEqual([int(r.get("data-line")) for r in rows], OLDEST_FIRST)
        for row in rows:
            line = int(row.get("data-line"))
            record = RECORDS[[i for i, n in LINE_OF.items() if n == line][0]]
            with self.subTest(line=line):
                s = spans(row)
                self.assertEqual(row.get("data-utc"), record["time"])
                self.assertEqual(s["local"].text, LOCAL[line][1])
                self.assertEqual(s["utc"].text, record["time"][11:19])
                self.assertEqual(s["family"].text, record["family"])
                self.assertEqual(s["target"].text, record["target"])
                if record["imageKind"] != "LIB":
                    self.assertEqual(s["targetPort"].text, record["targetPort"])
                    self.assertEqual(s["imageLength"].text, str(record["imageLength"]))
                    self.assertEqual(s["checksum"].text, record["checksum"])
                else:
                    self.assertEqual(s["libraryVersion"].text, record["libraryVersion"])
                    self.assertEqual(s["pages"].text, str(record["pages"]))
                if record["file"]:
                    self.assertEqual(s["name"].get("title"), record["file"])
                    self.assertEqual(s["name"].text, record["file"].replace("\\", "/").rsplit("/", 1)[-1])
                else:
                    self.assertEqual(s["name"].text, "(no file)")
                self.assertEqual(s["version"].text if "version" in s else None, record["version"])
                if record["sha256"]:
                    self.assertEqual(s["sha256"].text, record["sha256"])
                    self.assertEqual(s["sha256"].get("title"), record["sha256"])
                self.assertEqual(s["imageKind"].text, record["imageKind"])
                self.assertEqual(s["comPort"].text, record["comPort"])
                self.assertEqual(s["usbSerial"].text if "usbSerial" in s else None, record["usbSerial"])
                self.assertEqual(s["text"].text, record["outcome"])
                self.assertEqual(s["result"].text, record["result"])
                self.assertEqual(s["portGone"].text if "portGone" in s else None, record["portGone"])
                self.assertIn("ok" if record["success"] else "failed", row.get("class").split())
                self.assertEqual(s["resent"].text, str(record["retries"]))
        # Each local day in a section of its own (a page of its own in print).
        days = [h.text for h in root.iter(XHTML + "h2")]
        self.assertEqual(days, ["2025-03-01", "2025-03-02", "2025-03-03"])

        with open(table, "rb") as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"))
        rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))
        self.assertEqual(rows[0], CSV_COLUMNS)
        self.assertEqual([r[0] for r in rows[1:]], [str(n) for n in OLDEST_FIRST] + ["3"])
        for row in rows[1:-1]:
            line = int(row[0])
            record = RECORDS[[i for i, n in LINE_OF.items() if n == line][0]]
            with self.subTest(csv_line=line):
                got = dict(zip(CSV_COLUMNS, row))
                for column in CSV_COLUMNS[1:-1]:
                    self.assertEqual(got[column], text_of(record.get(column)), column)
                self.assertEqual(got["problem"], "")
        self.assertEqual(rows[-1][1:PROBLEM] + rows[-1][PROBLEM + 1:], [""] * (len(CSV_COLUMNS) - 2))
        self.assertIn("could not be read", rows[-1][PROBLEM])

    def test_since_until_and_last_choose_by_local_date(self):
        cases = [
            (["--since", "2025-03-02"], [2, 5, 4]),
            (["--until", "2025-03-01"], [1]),
            (["--since", "2025-03-02", "--until", "2025-03-02"], [2, 5]),
            (["--last", "2"], [5, 4]),
            (["--until", "2025-03-02", "--last", "1"], [5]),
            (["--since", "2026-01-01"], []),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                report, table = self.scratch.file("r.html"), self.scratch.file("r.csv")
                done, _ = self.scratch.run(*args, "--report", report, "--csv", table)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual([int(r.get("data-line")) for r in rows_of(parse_report(report))], lines)
                with open(table, encoding="utf-8-sig", newline="") as f:
                    got = [r[0] for r in csv.reader(f)][1:]
                self.assertEqual(got, [str(n) for n in lines] + ["3"])  # the damaged line is always named

    def write_history(self, records, raw_lines=()):
        with open(self.scratch.history, "w", encoding="utf-8", newline="\n") as f:
            for record in records:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")
            for line in raw_lines:
                f.write(line + "\n")

    def test_last_counts_by_start_time_in_the_list_the_json_and_the_report(self):
        # Uploads on two ports at once are appended as they finish: line 3 started before line 2.
        started = ["2025-03-01T09:00:00Z", "2025-03-01T10:05:00Z", "2025-03-01T10:00:00Z"]
        self.write_history([dict(RECORDS[1], time=t, file=f"/fw/line{n}.fwx") for n, t in enumerate(started, 1)])
        cases = [(["--last", "1"], [2]), (["--last", "2"], [3, 2]), ([], [1, 3, 2])]
        for args, lines in cases:
            with self.subTest(args=args):
                done, _ = self.scratch.run(*args)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                listed = done.stdout.decode().splitlines()[1:]  # under the table's head
                self.assertEqual(len(listed), len(lines), listed)
                for n, l in zip(lines, listed):
                    self.assertTrue(l.endswith(f" line{n}.fwx"), l)  # the file name last
                done, _ = self.scratch.run(*args, "--json")
                self.assertEqual([json.loads(l)["file"] for l in done.stdout.decode().splitlines()],
                                 [f"/fw/line{n}.fwx" for n in lines])
                report = self.scratch.file("r.html")
                done, _ = self.scratch.run(*args, "--report", report)
                self.assertEqual([int(r.get("data-line")) for r in rows_of(parse_report(report))], lines)

    def test_the_list_writes_no_control_character_to_the_terminal(self):
        hostile = dict(RECORDS[0], file="/fw/\x1b]0;owned\x07evil\x1b[2J\u009b31m.fwx", family="R7\x1b[5m",
                       outcome="Checksum \x08\x08error\x7f.")
        # A line with a raw escape character in a string: not JSON, but a lenient reader takes it.
        raw = json.dumps(dict(RECORDS[1], file="/fw/raw\u0001.fwx"), ensure_ascii=False).replace("\\u0001", "\x1b[2J")
        self.write_history([hostile], [raw])
        for args in ([], ["--json"]):
            with self.subTest(args=args):
                done, _ = self.scratch.run(*args)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                out = done.stdout
                for byte in range(0x20):
                    if byte != 0x0A:
                        self.assertNotIn(bytes([byte]), out)
                self.assertNotIn(b"\x7f", out)
                self.assertNotIn("\u009b".encode(), out)
                if args:
                    self.assertEqual(json.loads(out.decode().splitlines()[0])["file"], hostile["file"])
                else:
                    # The list's name is elided in the middle to fit 80 columns; its escapes show
                    # at both ends. The outcome's text is not in the list (only "FAIL E1").
                    self.assertIn(b"\\x1B]0;ow", out)
                    self.assertIn(b"31m.fwx", out)
                    self.assertIn(b"R7\\x1B[5m", out)
                    self.assertTrue(all(len(line) <= 80 for line in out.decode().splitlines()), out)

    def test_csv_cells_a_spreadsheet_would_evaluate_are_kept_as_text(self):
        record = dict(RECORDS[0], file="=HYPERLINK(\"http://x/\",\"open\")", host="+cmd|' /C calc'!A0",
                      outcome="-2+3", usbSerial="@SUM(A1)", version="\t=1+1", target="A=B")
        self.write_history([record])
        table = self.scratch.file("r.csv")
        done, _ = self.scratch.run("--csv", table)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        with open(table, encoding="utf-8-sig", newline="") as f:
            got = dict(zip(CSV_COLUMNS, list(csv.reader(f))[1]))
        for column in ("file", "host", "outcome", "usbSerial", "version"):
            self.assertEqual(got[column], "'" + record[column], column)
        self.assertEqual(got["target"], "A=B")
        self.assertEqual(got["durationMs"], str(record["durationMs"]))

    def test_a_period_older_than_the_newest_8_mib_is_read_or_said_to_be_unread(self):
        # 2020-01-01 to 2020-01-10 ten uploads a day, then some 12 MiB of later uploads.
        old = [dict(RECORDS[1], time=f"2020-01-{d:02d}T{h:02d}:00:00Z", file=f"/fw/old-{d}-{h}.fwx")
               for d in range(1, 11) for h in range(2, 12)]
        padding = "p" * 400
        later = [dict(RECORDS[1], time=f"{2021 + n // 8000}-{1 + n // 700 % 11:02d}-01T00:{n // 60 % 60:02d}:{n % 60:02d}Z",
                      file=f"/fw/{padding}/later-{n}.fwx") for n in range(20000)]
        later.sort(key=lambda r: r["time"])
        self.write_history(old + later)
        self.assertGreater(os.path.getsize(self.scratch.history), 12 << 20)
        report, table = self.scratch.file("r.html"), self.scratch.file("r.csv")

        done, _ = self.scratch.run("--since", "2020-01-03", "--until", "2020-01-04", "--report", report, "--csv", table)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        got = [spans(r)["name"].get("title") for r in rows_of(parse_report(report))]
        self.assertEqual(got, [f"/fw/old-{d}-{h}.fwx" for d in (3, 4) for h in range(2, 12)])
        with open(table, encoding="utf-8-sig", newline="") as f:
            self.assertEqual([r[4] for r in csv.reader(f)][1:], got)
        self.assertIn(b"20 uploads (20 written, 0 failed)", done.stdout)
        done, _ = self.scratch.run("--since", "2020-01-10", "--until", "2020-01-10")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(len(done.stdout.decode().splitlines()), 1 + 10)

        # From 2020 on is more than one read holds: said so, and never that the rest had no uploads;
        # the export says it in its first row, before the header.
        done, _ = self.scratch.run("--since", "2020-01-01", "--report", report, "--csv", table)
        self.assertEqual(done.returncode, 1, done.stderr.decode())
        self.assertIn(b"was not read whole", done.stderr)
        with open(table, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        self.assertIn("not read whole", rows[0][0])
        self.assertEqual(rows[0][1:], [""] * (len(CSV_COLUMNS) - 1))
        self.assertEqual(rows[1], CSV_COLUMNS)
        root = parse_report(report)
        unread = [p for p in root.iter(XHTML + "p") if p.get("id") == "periodUnread"]
        self.assertEqual(len(unread), 1)
        self.assertIn("not read whole", unread[0].text)
        self.assertGreater(len(rows_of(root)), 100)

    def test_csv_holds_a_package_runs_fields_after_the_others(self):
        run = {"package": "/fw/L80_L4_PACK,\"1\".fwp", "packageSha256": "c" * 64, "packageVersion": "3 of 2024-01-31",
               "runId": "20250302T090000Z-7", "runSteps": 2}
        steps = [dict(RECORDS[1], time=f"2025-03-02T09:0{n}:00Z", runStep=n, **run) for n in (1, 2)]
        self.write_history([RECORDS[0]] + steps)
        table = self.scratch.file("r.csv")
        done, _ = self.scratch.run("--csv", table)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        with open(table, encoding="utf-8-sig", newline="") as f:
            rows = [dict(zip(CSV_COLUMNS, r)) for r in list(csv.reader(f))[1:]]
        self.assertEqual(len(rows), 3)
        for column in ("package", "packageSha256", "packageVersion", "runId", "runStep", "runSteps"):
            self.assertEqual(rows[0][column], "", column)  # a single file's upload
        for n, row in zip((1, 2), rows[1:]):
            for column, value in run.items():
                self.assertEqual(row[column], str(value), column)
            self.assertEqual(row["runStep"], str(n))
            self.assertEqual(row["file"], RECORDS[1]["file"])
            self.assertEqual(row["problem"], "")

    def test_bad_dates_are_usage_errors(self):
        for args in (["--since", "2025-02-30"], ["--until", "03/01/2025"],
                     ["--since", "2025-03-02", "--until", "2025-03-01"]):
            with self.subTest(args=args):
                done, _ = self.scratch.run(*args, "--report", self.scratch.file("r.html"))
                self.assertEqual(done.returncode, 2, done.stderr.decode())
                self.assertFalse(os.path.exists(self.scratch.file("r.html")))

    def test_a_pipe_or_folder_is_refused_at_once_with_its_path_and_why(self):
        pipe = self.scratch.file("pipe.html")
        os.mkfifo(pipe)
        cases = [(["--report", pipe], pipe, "named pipe"),
                 (["--csv", self.scratch.path], self.scratch.path, "folder"),
                 (["--report", "/dev/null"], "/dev/null", "device")]
        for args, path, why in cases:
            with self.subTest(path=path):
                done, took = self.scratch.run(*args, timeout=10)
                self.assertEqual(done.returncode, 1)
                self.assertIn(path.encode(), done.stderr)
                self.assertIn(why.encode(), done.stderr)
                self.assertLess(took, 2.0)

        # A named pipe where the history should be: no hang, and says so.
        os.remove(self.scratch.history)
        os.mkfifo(self.scratch.history)
        for args in ([], ["--report", self.scratch.file("r.html")]):
            with self.subTest(history_pipe=args):
                done, took = self.scratch.run(*args, timeout=10)
                self.assertLess(took, 2.0)
                self.assertEqual(done.returncode, 1)
                self.assertIn(self.scratch.history.encode(), done.stderr)
                self.assertIn(b"not a regular file", done.stderr)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
