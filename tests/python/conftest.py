"""Shared helpers of the Python module's tests: builds of Quolla text with qlxbuild (the
reference the module's own builds are compared with) and the equivalent text of pairs."""
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
# The small writer of the file format kept with the command-line cases (hostile keys).
sys.path.insert(0, os.path.join(HERE, "..", "cli", "data"))

ENCODINGS = {"utf-8": "utf-8", "utf-16": "utf-16-le", "gbk": "gbk", "big5": "big5"}


def equivalent_text(pairs, encoding="utf-8"):
    """The Quolla text of (key, html) pairs: the key line, the content and a line break when
    the content is not empty, the terminator line; CR LF line ends; UTF-16 with its BOM."""
    text = "".join(f"{k}\r\n{c}\r\n</>\r\n" if c else f"{k}\r\n</>\r\n" for k, c in pairs)
    data = text.encode(ENCODINGS[encoding])
    return b"\xff\xfe" + data if encoding == "utf-16" else data


def qlxbuild_path():
    path = os.environ.get("QLX_QLXBUILD")
    if not path:
        pytest.fail("QLX_QLXBUILD must name the built qlxbuild (ctest sets it)")
    return path


def text_build(source, target, *options):
    """Runs qlxbuild on a Quolla HTML text source; returns its log."""
    run = subprocess.run([qlxbuild_path(), "--no-progress", "--format", "quolla-html", "-s",
                          str(source), "-t", str(target), *options],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout


@pytest.fixture
def fruit(tmp_path):
    """A small UTF-8 dictionary built by qlxbuild: two entries under 'apple' (one key 'Apple'),
    'apple pie', 'banana', and 3000 numbered words so that there are several key blocks."""
    pairs = [("Apple", "<b>red</b>"), ("apple", "<i>green</i>"), ("apple pie", "cake"),
             ("banana", "yellow")]
    pairs += [(f"word{1000 + i}", f"meaning {i}") for i in range(3000)]
    source = tmp_path / "fruit.txt"
    source.write_bytes(equivalent_text(pairs))
    target = tmp_path / "fruit.qlx"
    text_build(source, target, "--encoding", "utf-8", "--title", "Fruit", "--index-block", "16",
               "--threads", "1")
    return target
