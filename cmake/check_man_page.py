#!/usr/bin/env python3
"""Checks that a manual page names every option a program's --help lists.

    check_man_page.py PROGRAM PAGE

Options are read from the --help lines that start with blanks and then "-x, --name" or
"--name"; the page is read as troff source with its escapes for hyphens and fonts undone.
"""
import gzip
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^\s+(?:(-[A-Za-z0-9]), +)?(--[A-Za-z0-9][A-Za-z0-9-]*)")


def listed_options(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options = []
    for line in text.splitlines():
        match = OPTION_LINE.match(line)
        if match:
            options.extend(o for o in match.groups() if o)
    return options


def page_text(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        troff = f.read()
    troff = troff.replace("\\-", "-").replace("\\(hy", "-").replace("\\(en", "-")
    return re.sub(r"\\f(\[[^\]]*\]|\(..|.)", "", troff)


def main():
    program, page = sys.argv[1], sys.argv[2]
    options = listed_options(program)
    if not options:
        print(f"{program} --help lists no options")
        return 1
    text = page_text(page)
    missing = [o for o in options
               if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", text)]
    for option in missing:
        print(f"{page}: {option} is not in the page")
    print(f"{len(options) - len(missing)} of {len(options)} options in the page")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
