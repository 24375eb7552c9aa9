"""Data archives: read back as bytes by key, iterated as keys, extracted into a folder made
with its parents, and hostile keys refused by the extraction with nothing written outside."""
import os

import pytest

import qlx
import qlx_writer
from conftest import text_build

FILES = {"img/a.png": b"\x89PNG\r\n\x1a\n\x00\xff", "snd/Bell.ogg": b"OggS" + bytes(range(256)),
         "readme.txt": b"plain text\n", "empty.bin": b""}


@pytest.fixture
def archive(tmp_path):
    folder = tmp_path / "res"
    for name, data in FILES.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    (tmp_path / "d.txt").write_bytes(b"a\r\nb\r\n</>\r\n")
    text_build(tmp_path / "d.txt", tmp_path / "d.qlx", "--data", str(folder))
    return tmp_path / "d.qld"


def test_resources_by_key(archive):
    a = qlx.open(archive)
    assert isinstance(a, qlx.DataArchive) and len(a) == len(FILES)
    assert a.header["data_archive"] is True
    for name, data in FILES.items():
        assert a[name] == data
        assert a["\\" + name.replace("/", "\\")] == data
    assert a["SND/bell.OGG"] == FILES["snd/Bell.ogg"]  # compared without case
    assert "img/a.png" in a and "img/b.png" not in a
    with pytest.raises(KeyError) as caught:
        a["img/b.png"]
    assert caught.value.args == ("img/b.png",)
    a.verify()


def test_iteration_gives_the_keys(archive):
    a = qlx.open(archive)
    keys = list(a)
    assert keys == a.keys()
    assert sorted(keys) == sorted("\\" + n.replace("/", "\\") for n in FILES)


def test_extract_makes_the_folder_with_its_parents(archive, tmp_path):
    out = tmp_path / "new" / "deeper" / "out"
    qlx.open(archive).extract(out)
    for name, data in FILES.items():
        assert (out / name).read_bytes() == data
    (out / "readme.txt").write_bytes(b"mine")
    with pytest.raises(qlx.ExistsError) as caught:
        qlx.open(archive).extract(out)
    assert isinstance(caught.value, FileExistsError)
    assert len(caught.value.skipped) == len(FILES)
    assert (out / "readme.txt").read_bytes() == b"mine"
    qlx.open(archive).extract(out, overwrite=True)
    assert (out / "readme.txt").read_bytes() == FILES["readme.txt"]


def test_hostile_keys_are_refused_and_nothing_leaves_the_folder(tmp_path):
    keys = ["..\\escape.txt", "/abs.txt", "\\\\server\\share.txt", "\\a\\..\\..\\up.txt",
            "\\good\\one.txt", "\\link\\through.txt", "C:\\drive.txt"]
    keys.sort(key=str.lower)
    hostile = tmp_path / "hostile.qld"
    qlx_writer.write(str(hostile), keys, [k.encode() for k in keys])
    out = tmp_path / "box" / "out"
    out.mkdir(parents=True)
    (tmp_path / "elsewhere").mkdir()
    os.symlink(tmp_path / "elsewhere", out / "link")  # planted: must not be followed
    with pytest.raises(qlx.UnsafeKeyError) as caught:
        qlx.open(hostile).extract(out)
    refused = {e.code for e in caught.value.skipped}
    assert qlx.ErrorCode.UnsafeKey in refused
    assert len(caught.value.skipped) == 6  # all but \good\one.txt
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == ["box/out/good/one.txt", "hostile.qld"]
    assert (out / "good" / "one.txt").read_bytes() == b"\\good\\one.txt"


def test_a_dictionary_is_not_an_archive(tmp_path):
    (tmp_path / "d.txt").write_bytes(b"a\r\nb\r\n</>\r\n")
    text_build(tmp_path / "d.txt", tmp_path / "d.qlx")
    d = qlx.open(tmp_path / "d.qlx")
    assert isinstance(d, qlx.Dictionary) and not hasattr(d, "extract")
    assert d.keys() == ["a"]
