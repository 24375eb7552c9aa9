#!/usr/bin/env python3
"""Times qlxinfo --check against qlxinfo --verify on the same generated dictionary.

    python3 bench/check_bench.py --qlxbuild BIN --qlxinfo BIN [--entries N] [--work DIR] [--runs R]

Makes (once, kept in DIR) a Quolla HTML source of N entries with a resource folder
(bench/gen_check_dict.py) and builds it into DIR/check-N.qlx and .qld. Then runs --verify and
--check in turn, R times each, and prints the median wall seconds of each, their ratio (the
check must stay within 2 times the verification) and the check's peak resident memory against
its bound of 64 MB + 40 bytes per entry. Exit status 1 when either limit is passed.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run(argv):
    """Wall seconds and peak resident bytes of one run; output goes to /dev/null."""
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss * 1024, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qlxbuild", required=True)
    parser.add_argument("--qlxinfo", required=True)
    parser.add_argument("--entries", type=int, default=1600000)
    parser.add_argument("--work", default="build-release/bench-data")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    base = os.path.join(args.work, "check-%d" % args.entries)
    source, resources, dictionary = base + ".txt", base + "-res", base + ".qlx"
    if not os.path.exists(source):
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([sys.executable, os.path.join(here, "gen_check_dict.py"), str(args.entries),
                        source, resources], check=True)
    if not os.path.exists(dictionary):
        subprocess.run([args.qlxbuild, "-q", "--no-progress", "--format", "quolla-html",
                        "--encoding", "utf-8", "-s", source, "-t", dictionary, "--data", resources],
                       check=True)
    times = {"verify": [], "check": []}
    peaks = {"verify": 0, "check": 0}
    for _ in range(args.runs):
        for command in ("verify", "check"):
            seconds, peak, code = run([args.qlxinfo, "--" + command, dictionary])
            if code not in (0, 1) or (command == "verify" and code != 0):
                sys.exit("qlxinfo --%s failed with status %d" % (command, code))
            times[command].append(seconds)
            peaks[command] = max(peaks[command], peak)
    verify, check = statistics.median(times["verify"]), statistics.median(times["check"])
    bound = 64 * 1000 * 1000 + 40 * args.entries
    ratio = check / verify
    print("check benchmark: %d entries, %s (%.1f MB), %d runs each" %
          (args.entries, dictionary, os.path.getsize(dictionary) / 1e6, args.runs))
    print("  --verify  median %.2f s  (runs %s)  peak %.1f MB" %
          (verify, " ".join("%.2f" % t for t in times["verify"]), peaks["verify"] / 1e6))
    print("  --check   median %.2f s  (runs %s)  peak %.1f MB" %
          (check, " ".join("%.2f" % t for t in times["check"]), peaks["check"] / 1e6))
    print("  time ratio check/verify: %.2f (limit 2.00)" % ratio)
    print("  check peak memory: %.1f MB = %.1f bytes per entry (limit %.1f MB = 64 MB + 40 B/entry)" %
          (peaks["check"] / 1e6, peaks["check"] / args.entries, bound / 1e6))
    return 0 if ratio <= 2 and peaks["check"] <= bound else 1


if __name__ == "__main__":
    sys.exit(main())
