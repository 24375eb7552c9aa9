#!/usr/bin/env python3
"""Runs one qlxbuild case and compares it with the expected results kept beside it.

A case is cases/<name>.sh (run with bash) or cases/<name>.py (run with python3), started in a
fresh empty folder with QLXBUILD (the binary), QLXINFO (the reader program), CLI_DATA (tests/cli/data) and SAMPLES (the
bundled sample folder) in its environment. Beside it:
  <name>.status            expected exit status of the case script (required)
  <name>.stdout / .stderr  expected output, compared exactly
  <name>.stdout.glob / .stderr.glob
                           expected output line by line, each line an fnmatch pattern;
                           a line "..." matches any number of lines
An output without any expected file is not compared.
"""
import argparse
import difflib
import fnmatch
import os
import subprocess
import sys
import tempfile


def glob_match(patterns, lines):
    if not patterns:
        return not lines
    if patterns[0] == "...":
        return any(glob_match(patterns[1:], lines[i:]) for i in range(len(lines) + 1))
    return bool(lines) and fnmatch.fnmatchcase(lines[0], patterns[0]) and \
        glob_match(patterns[1:], lines[1:])


def check_output(case, stream, actual):
    exact, glob = f"{case}.{stream}", f"{case}.{stream}.glob"
    if os.path.exists(exact):
        expected = open(exact, encoding="utf-8").read()
        if actual == expected:
            return True
        diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                    f"expected {stream}", f"actual {stream}")
        sys.stdout.write("".join(diff))
        return False
    if os.path.exists(glob):
        patterns = open(glob, encoding="utf-8").read().splitlines()
        if glob_match(patterns, actual.splitlines()):
            return True
        print(f"--- {stream} does not match {os.path.basename(glob)}; actual {stream}:")
        sys.stdout.write(actual)
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--info", default="")
    parser.add_argument("--case", required=True)
    parser.add_argument("--samples", required=True)
    args = parser.parse_args()

    args.case = os.path.abspath(args.case)
    case = os.path.splitext(args.case)[0]
    runner = ["bash", args.case] if args.case.endswith(".sh") else [sys.executable, args.case]
    env = dict(os.environ, QLXBUILD=os.path.abspath(args.binary),
               QLXINFO=os.path.abspath(args.info) if args.info else "",
               CLI_DATA=os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"),
               SAMPLES=os.path.abspath(args.samples), LC_ALL="C.UTF-8")
    with tempfile.TemporaryDirectory(prefix="qlx_cli_") as work:
        result = subprocess.run(runner, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=240)
    stdout = result.stdout.decode("utf-8", "replace")
    stderr = result.stderr.decode("utf-8", "replace")

    ok = True
    expected_status = int(open(f"{case}.status").read().strip())
    if result.returncode != expected_status:
        print(f"exit status {result.returncode}, expected {expected_status}")
        ok = False
    ok &= check_output(case, "stdout", stdout)
    ok &= check_output(case, "stderr", stderr)
    if not ok:
        print("--- stdout was:\n" + stdout + "--- stderr was:\n" + stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
