#!/usr/bin/env python3
"""Times the Python module against qlxbuild on the same entries.

    PYTHONPATH=BUILD/python python3 bench/python_bench.py --qlxbuild BIN [--entries N]
        [--work DIR] [--runs R] [--lookups L]

Builds N generated entries with qlx.build from a Python generator and qlxbuild on their
equivalent Quolla text (written once to DIR, not timed), each in a child process, in turn, R
times, and prints the median wall seconds of each, their ratio (goal: at most 1.25) and the
peak resident memory of each. Then on that dictionary: iterating over all entries in Python
(goal: 1 million entries per second or more; median of R) and L look-ups of random keys, each
timed (goal: under 1 ms; median and worst). Exit status 1 when a goal is missed. The machine's
load (uptime) is printed before and after: other work on the machine moves the figures.
"""
import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import time

PHRASES = ["a word of the language", "the <i>usual</i> sense", "see also the next entry",
           "<b>noun</b>, plural", "used in <span class=\"x\">examples</span> like this one"]


def entries(count):
    """The generated pairs: about 80 bytes of HTML each, keys in random order."""
    rng = random.Random(7)
    order = list(range(count))
    rng.shuffle(order)
    for n in order:
        yield f"word{n}", f"<b>word {n}</b> {PHRASES[n % 5]}; number {n * 7919 % 100003}"


def child_build(target, count, threads):
    """Runs in a child process: builds from the generator, prints the peak memory in bytes."""
    import qlx
    qlx.build(target, entries(count), threads=threads or None)
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


def run(argv):
    """Wall seconds and peak resident bytes of a child process."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    return time.monotonic() - start, usage.ru_maxrss * 1024


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qlxbuild")
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--work", default="build-release/bench-data")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lookups", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--child-build", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child_build:
        return child_build(args.child_build[0], int(args.child_build[1]), args.threads)
    if not args.qlxbuild:
        parser.error("--qlxbuild is required")

    import qlx
    print("load before:", uptime())
    os.makedirs(args.work, exist_ok=True)
    base = os.path.join(args.work, f"python-{args.entries}")
    source, text_target, python_target = base + ".txt", base + "-text.qlx", base + "-py.qlx"
    if not os.path.exists(source):
        with open(source + ".part", "w", encoding="utf-8", newline="") as f:
            for key, html in entries(args.entries):
                f.write(f"{key}\r\n{html}\r\n</>\r\n")
        os.replace(source + ".part", source)
    threads = ["--threads", str(args.threads)] if args.threads else []
    text_run = [args.qlxbuild, "-q", "--no-progress", "--format", "quolla-html", "--encoding",
                "utf-8", "-s", source, "-t", text_target, *threads]
    python_run = [sys.executable, os.path.abspath(__file__), "--threads", str(args.threads),
                  "--child-build", python_target, str(args.entries)]
    times = {"text": [], "python": []}
    peaks = {"text": 0, "python": 0}
    for _ in range(args.runs):
        for name, argv in (("text", text_run), ("python", python_run)):
            seconds, peak = run(argv)
            times[name].append(seconds)
            peaks[name] = max(peaks[name], peak)
    with open(text_target, "rb") as a, open(python_target, "rb") as b:
        same = a.read() == b.read()
    text, python = statistics.median(times["text"]), statistics.median(times["python"])
    ratio = python / text
    print(f"entries: {args.entries:,}, source {os.path.getsize(source):,} bytes, "
          f"dictionary {os.path.getsize(python_target):,} bytes, same bytes: {same}")
    print(f"qlxbuild on the text:      {text:7.2f} s (median of {args.runs}), "
          f"peak {peaks['text'] / 2**20:6.1f} MiB")
    print(f"qlx.build from generator:  {python:7.2f} s (median of {args.runs}), "
          f"peak {peaks['python'] / 2**20:6.1f} MiB")
    print(f"ratio: {ratio:.3f} (goal: at most 1.25)")

    rates = []
    for _ in range(args.runs):
        d = qlx.open(python_target)
        start, count = time.perf_counter(), 0
        for _key, _content in d:
            count += 1
        rates.append(count / (time.perf_counter() - start))
        assert count == args.entries
    rate = statistics.median(rates)
    print(f"iteration: {rate:,.0f} entries/s (median of {args.runs}; goal: 1,000,000 or more)")

    d = qlx.open(python_target)
    rng = random.Random(11)
    times_ms = []
    for _ in range(args.lookups):
        word = f"word{rng.randrange(args.entries)}"
        start = time.perf_counter()
        found = d[word]
        times_ms.append((time.perf_counter() - start) * 1000)
        assert found
    median, worst = statistics.median(times_ms), max(times_ms)
    p99 = sorted(times_ms)[len(times_ms) * 99 // 100]
    print(f"look-up: median {median:.3f} ms, 99th percentile {p99:.3f} ms, worst {worst:.3f} ms "
          f"over {args.lookups:,} random keys (goal: under 1 ms)")
    print("load after:", uptime())
    missed = not same or ratio > 1.25 or rate < 1e6 or median >= 1.0
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
