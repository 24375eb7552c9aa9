"""Reading dictionaries through qlx.open: look-up under the file's key rules, KeyError and the
typed errors, prefix pages, iteration in pages, the header, verify and closing."""
import threading

import pytest

import qlx
from conftest import equivalent_text, text_build


def test_lookup_under_the_file_rules(fruit):
    d = qlx.open(fruit)
    assert isinstance(d, qlx.Dictionary)
    assert len(d) == 3004
    # Case folded: both entries, in file order, with the content's closing line break.
    assert d["APPLE"] == ["<b>red</b>\r\n", "<i>green</i>\r\n"]
    assert d.lookup("apple") == [("Apple", "<b>red</b>\r\n"), ("apple", "<i>green</i>\r\n")]
    # Spaces and punctuation are left out of the comparison: the file strips keys.
    assert d["apple-pie!"] == ["cake\r\n"]
    assert "Banana" in d and "cherry" not in d


def test_missing_word_is_a_key_error_carrying_the_word(fruit):
    d = qlx.open(fruit)
    with pytest.raises(KeyError) as caught:
        d["cherry"]
    assert caught.value.args == ("cherry",)
    assert isinstance(caught.value, qlx.NotFoundError)
    assert caught.value.code == qlx.ErrorCode.NotFound
    assert d.lookup("cherry") == []


def test_word_the_encoding_cannot_hold_is_its_own_error(tmp_path):
    source = tmp_path / "gbk.txt"
    source.write_bytes(equivalent_text([("水", "water")], "gbk"))
    text_build(source, tmp_path / "gbk.qlx", "--encoding", "gbk")
    d = qlx.open(tmp_path / "gbk.qlx")
    assert d["水"] == ["water\r\n"]
    for call in (lambda: d["ماء"], lambda: d.lookup("ماء"), lambda: "ماء" in d,
                 lambda: d.prefix("ماء")):
        with pytest.raises(qlx.UnencodableError) as caught:
            call()
        assert caught.value.code == qlx.ErrorCode.Unencodable
        assert not isinstance(caught.value, KeyError)


def test_prefix_and_its_pages(fruit):
    d = qlx.open(fruit)
    assert d.prefix("app") == [("Apple", "<b>red</b>\r\n"), ("apple", "<i>green</i>\r\n"),
                               ("apple pie", "cake\r\n")]
    assert [k for k, _ in d.prefix("word1", limit=3)] == ["word1000", "word1001", "word1002"]
    assert d.prefix("zzz") == []
    # Pages of 7 through all 1,000 words "word1...", across key blocks, each once, in order.
    keys, start = [], 0
    while start is not None:
        page, start = d.prefix_page("word1", start=start, limit=7)
        assert len(page) <= 7
        keys += [k for k, _ in page]
    assert keys == [f"word{n}" for n in range(1000, 2000)]
    assert [k for k, _ in d.prefix("word1", limit=5000)] == keys


def test_iteration_gives_every_pair_in_file_order(fruit):
    d = qlx.open(fruit)
    pairs = list(d)
    assert len(pairs) == len(d)
    assert pairs[:4] == [("Apple", "<b>red</b>\r\n"), ("apple", "<i>green</i>\r\n"),
                         ("apple pie", "cake\r\n"), ("banana", "yellow\r\n")]
    assert pairs[-1] == ("word3999", "meaning 2999\r\n")
    # Two iterators of one file keep their own places.
    first, second = iter(d), iter(d)
    next(first)
    assert next(second) == pairs[0] and next(first) == pairs[1]


def test_header_fields(fruit):
    h = qlx.open(fruit).header
    assert h["title"] == "Fruit" and h["encoding"] == "UTF-8" and h["format"] == "Html"
    assert h["data_archive"] is False and h["strip_key"] is True
    assert h["key_case_sensitive"] is False and h["right_to_left"] is False
    assert h["text"].startswith("<Dictionary")


@pytest.mark.parametrize("threads", [None, 1, 2])
def test_verify_passes_on_a_sound_file(fruit, threads):
    assert qlx.open(fruit).verify(threads=threads) is None


def test_damage_is_found_with_its_offset(fruit, tmp_path):
    data = bytearray(fruit.read_bytes())
    data[-100] ^= 0xFF  # inside the last record block
    damaged = tmp_path / "damaged.qlx"
    damaged.write_bytes(bytes(data))
    d = qlx.open(damaged)
    with pytest.raises(qlx.DamagedError) as caught:
        d.verify()
    assert caught.value.code == qlx.ErrorCode.Damaged
    assert 0 < caught.value.offset < len(data)
    with pytest.raises(qlx.DamagedError):
        list(d)


@pytest.mark.parametrize("content, error, code", [
    (None, qlx.IoError, qlx.ErrorCode.Io),
    (b"", qlx.NotThisKindError, qlx.ErrorCode.NotThisKind),
    (b"plain text, not a dictionary at all\n" * 10, qlx.NotThisKindError,
     qlx.ErrorCode.NotThisKind),
])
def test_open_failures_are_typed(tmp_path, content, error, code):
    path = tmp_path / "file.qlx"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(error) as caught:
        qlx.open(path)
    assert isinstance(caught.value, qlx.Error) and caught.value.code == code
    assert caught.value.message


def test_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(OSError):
        qlx.open(tmp_path / "none.qlx")


def test_closed_file_refuses_calls(fruit):
    with qlx.open(fruit) as d:
        it = iter(d)
        assert d["banana"] == ["yellow\r\n"]
    for call in (lambda: d["banana"], lambda: list(it), d.verify):
        with pytest.raises(ValueError):
            call()
    d.close()  # again: harmless


def test_threads_share_one_file(fruit):
    d = qlx.open(fruit)
    expected = list(d)
    results, errors = [], []

    def work():
        try:
            results.append(list(d) == expected and d["word1500"] == ["meaning 500\r\n"])
        except Exception as e:  # reported below, not lost in the thread
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == [] and results == [True] * 4
