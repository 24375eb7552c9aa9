"""qlx.build and qlx.build_source: the same bytes as qlxbuild's build of the equivalent text,
streamed pairs, the outcome, and every way a build stops: a refused option, a refused pair,
the caller's exception, KeyboardInterrupt, with no file left behind."""
import os
import signal
import threading
import time

import pytest

import qlx
from conftest import equivalent_text, text_build

PAIRS = [("Apple", "<b>red</b>"), ("apple", "<i>green</i>\r\nand <u>sour</u>"),
         ("Äpfel", "German"), ("banana", ""), ("co-op", "shop"), ("  spaced  ", "kept")]
PAIRS += [(f"word{n:05d}", f"meaning of {n}") for n in range(2000)]
CJK = [("水", "water"), ("火山", "volcano<br>mountain"), ("中文", "")]


@pytest.mark.parametrize("pairs, encoding, options, flags", [
    (PAIRS, "utf-8", {}, []),
    (PAIRS, "utf-16", {"title": "Früchte", "description": "<p>one</p>"},
     ["--title", "Früchte", "--description", "<p>one</p>"]),
    (PAIRS, "utf-8", {"key_case_sensitive": True, "strip_key": False, "right_to_left": True},
     ["--key-case-sensitive", "--no-strip-key", "--right-to-left"]),
    (PAIRS, "utf-8", {"index_block": 16, "record_block": 256, "compression": "fast"},
     ["--index-block", "16", "--record-block", "256", "--compression", "fast"]),
    (CJK, "gbk", {}, []),
    (CJK, "big5", {"threads": 1}, ["--threads", "1"]),
], ids=["utf8", "utf16-title", "key-rules", "blocks-fast", "gbk", "big5"])
def test_same_bytes_as_the_equivalent_text_build(tmp_path, pairs, encoding, options, flags):
    source = tmp_path / "source.txt"
    source.write_bytes(equivalent_text(pairs, encoding))
    log = text_build(source, tmp_path / "text.qlx", "--encoding", encoding, *flags)
    outcome = qlx.build(tmp_path / "pairs.qlx", iter(pairs), encoding=encoding, **options)
    assert (tmp_path / "pairs.qlx").read_bytes() == (tmp_path / "text.qlx").read_bytes()
    assert outcome.ok and outcome.verdict == qlx.BuildVerdict.Succeeded
    assert outcome.log.replace("\r\n", "\n").endswith("Conversion succeed!\n")
    assert log.endswith("Conversion succeed!\n")
    assert outcome.statistics.entries == len(pairs)
    assert outcome.statistics.bytes_out == (tmp_path / "pairs.qlx").stat().st_size
    # And through the source-file call, naming the format.
    qlx.build_source(source, tmp_path / "source.qlx", "quolla-html", encoding=encoding,
                     **options)
    assert (tmp_path / "source.qlx").read_bytes() == (tmp_path / "text.qlx").read_bytes()


def test_pairs_are_streamed_not_listed(tmp_path):
    pulled = 0
    seen_during_load = []

    def pairs():
        nonlocal pulled
        for n in range(50000):
            pulled += 1
            yield f"key{n:06d}", "content"

    def progress(stage, percent):
        if stage == qlx.BuildStage.Load:
            seen_during_load.append(pulled)

    qlx.build(tmp_path / "d.qlx", pairs(), progress=progress)
    assert pulled == 50000
    # The build reported its load while most pairs were still to come.
    assert seen_during_load and min(seen_during_load) < 5000
    d = qlx.open(tmp_path / "d.qlx")
    assert len(d) == 50000 and d["key012345"] == ["content\r\n"]


def test_any_iterable_of_pairs(tmp_path):
    qlx.build(tmp_path / "a.qlx", [["one", "1"], ("two", "2")])
    qlx.build(tmp_path / "b.qlx", {"one": "1", "two": "2"}.items())
    assert (tmp_path / "a.qlx").read_bytes() == (tmp_path / "b.qlx").read_bytes()
    assert list(qlx.open(tmp_path / "a.qlx")) == [("one", "1\r\n"), ("two", "2\r\n")]


def test_progress_reports_every_stage(tmp_path):
    reports = []
    qlx.build(tmp_path / "d.qlx", PAIRS, progress=lambda s, p: reports.append((s, p)))
    stages = [s for s, _ in reports]
    assert {qlx.BuildStage.Load, qlx.BuildStage.Keys, qlx.BuildStage.Records} <= set(stages)
    assert all(0 <= p <= 100 for _, p in reports)


@pytest.mark.parametrize("options", [
    {"encoding": "latin-1"}, {"compression": "best"}, {"index_block": 8},
    {"record_block": 512}, {"threads": 5000},
], ids=["encoding", "compression", "index-block", "record-block", "threads"])
def test_refused_options_build_nothing(tmp_path, options):
    def pairs():
        raise AssertionError("no pair may be pulled for a refused request")
        yield

    with pytest.raises(qlx.InvalidArgumentError) as caught:
        qlx.build(tmp_path / "d.qlx", pairs(), **options)
    assert isinstance(caught.value, ValueError)
    assert caught.value.code == qlx.ErrorCode.InvalidArgument
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("pair, encoding", [
    (("", "no key"), "utf-8"),
    (("two\nlines", "x"), "utf-8"),
    (("end", "a\r\n</>\r\nb"), "utf-8"),
    (("ماء", "water"), "gbk"),
], ids=["empty-key", "key-line-break", "terminator-in-content", "unencodable"])
def test_refused_pair_fails_with_the_log(tmp_path, pair, encoding):
    target = tmp_path / "d.qlx"
    target.write_bytes(b"earlier")
    with pytest.raises(qlx.BuildError) as caught:
        qlx.build(target, [("fine", "ok"), pair], encoding=encoding)
    error = caught.value
    assert isinstance(error, qlx.Error)
    assert error.code == qlx.BuildErrorCode.SourceContent and error.stage == qlx.BuildStage.Load
    assert error.message and error.message in error.log
    assert not error.outcome.ok and error.outcome.log == error.log
    assert target.read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["d.qlx"]


@pytest.mark.parametrize("item", [("one",), ("a", "b", "c"), (1, "x"), ("x", b"bytes"), "ab", 7],
                         ids=["one", "three", "int-key", "bytes-content", "str", "int"])
def test_what_is_not_a_pair_raises_type_error(tmp_path, item):
    with pytest.raises(TypeError):
        qlx.build(tmp_path / "d.qlx", [("fine", "ok"), item])
    assert list(tmp_path.iterdir()) == []


def test_exception_of_the_generator_is_raised_again_with_no_file(tmp_path):
    class Scrape(Exception):
        pass

    def pairs():
        for n in range(3000):
            yield f"w{n}", "x"
        raise Scrape("page 7 missing")

    target = tmp_path / "d.qlx"
    target.write_bytes(b"earlier")
    with pytest.raises(Scrape, match="page 7 missing"):
        qlx.build(target, pairs())
    assert target.read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["d.qlx"]


def test_exception_of_the_progress_callable_stops_the_build(tmp_path):
    def progress(stage, percent):
        if stage == qlx.BuildStage.Records:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        qlx.build(tmp_path / "d.qlx", PAIRS, progress=progress)
    assert list(tmp_path.iterdir()) == []


def test_keyboard_interrupt_from_the_generator(tmp_path):
    def pairs():
        yield from PAIRS
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        qlx.build(tmp_path / "d.qlx", pairs())
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("when", ["load", "records"])
def test_ctrl_c_cancels_cleanly(tmp_path, when):
    """SIGINT sent to the process while the build runs: during the load (the generator is
    being pulled, slowly) or while record blocks are made (the GIL is released)."""
    target = tmp_path / "d.qlx"
    target.write_bytes(b"earlier")
    started = threading.Event()

    def endless():
        for n in range(10 ** 9):  # only the interrupt ends it
            if n == 1000:
                started.set()
            yield f"w{n:09d}", "x"
            time.sleep(0.0001)

    def progress(stage, percent):
        if stage == qlx.BuildStage.Records:
            started.set()

    def interrupt():
        started.wait(60)
        os.kill(os.getpid(), signal.SIGINT)

    many = ((f"w{n:07d}", f"{n} " * 40) for n in range(300000))
    threading.Thread(target=interrupt, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        qlx.build(target, endless() if when == "load" else many, progress=progress, threads=1)
    assert target.read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["d.qlx"]


def test_build_source_detects_the_format_and_reports_failure(tmp_path):
    tab = tmp_path / "words.tsv"
    tab.write_text("apple\tred fruit\nbanana\tyellow\n", encoding="utf-8")
    outcome = qlx.build_source(tab, tmp_path / "tab.qlx")
    assert outcome.ok and outcome.statistics.entries == 2
    assert "red fruit" in qlx.open(tmp_path / "tab.qlx")["apple"][0]

    with pytest.raises(qlx.BuildError) as caught:
        qlx.build_source(tmp_path / "missing.txt", tmp_path / "m.qlx", "quolla-html")
    assert caught.value.code == qlx.BuildErrorCode.SourceOpen
    assert caught.value.log
    assert not (tmp_path / "m.qlx").exists()
    with pytest.raises(qlx.InvalidArgumentError):
        qlx.build_source(tab, tmp_path / "x.qlx", "no-such-format")
