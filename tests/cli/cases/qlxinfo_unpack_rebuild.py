# Unpack -> rebuild: for Quolla sources in every encoding the rebuilt dictionary and data
# archive equal the originals byte for byte (the CreationDate aside); a KDic dictionary
# rebuilds with the same keys. Block sizes other than the defaults are found again.
import os
import re
import shutil
import subprocess

QB, QI, DATA = os.environ["QLXBUILD"], os.environ["QLXINFO"], os.environ["CLI_DATA"]


def run(*args, cwd=None):
    r = subprocess.run(list(args), cwd=cwd, capture_output=True)
    return r.returncode, r.stdout, r.stderr


def without_date(path):
    b = open(path, "rb").read()
    n = int.from_bytes(b[:4], "big")
    text = re.sub(r'CreationDate="[^"]*"', "", b[4:4 + n].decode("utf-16-le"))
    return text, b[8 + n:]


def source_bytes(words, encoding):
    text = "".join(f"{k}\r\n{v}\r\n</>\r\n" for k, v in words)
    if encoding == "utf-16":
        return b"\xff\xfe" + text.encode("utf-16-le")
    return text.encode({"utf-8": "utf-8", "gbk": "gbk", "big5": "big5"}[encoding])


words = [(f"w{i % 700}-{'中' if i % 3 else 'x'}", f"meaning {i} " + "y" * (i % 200)) for i in range(3000)]
words += [("Apple", "<b>red</b>\r\nsecond line"), ("apple", "")]
os.makedirs("res/sub")
open("res/sub/a.bin", "wb").write(bytes(range(256)) * 300)
open("res/b.txt", "wb").write(b"b")
style = os.path.join(DATA, "style.txt")
cases = [("utf-8", "quolla-compact", ["--style", style, "--data", "res"]),
         ("gbk", "quolla-html", ["--index-block", "20", "--record-block", "100", "--right-to-left"]),
         ("big5", "quolla-compact", ["--key-case-sensitive", "--no-strip-key", "--index-block", "128"]),
         ("utf-16", "quolla-html", ["--record-block", "256", "--data", "res/"])]
for enc, fmt, extra in cases:
    shutil.rmtree("out", ignore_errors=True)
    os.makedirs("out")
    open("src.txt", "wb").write(source_bytes(words, enc))
    status, log, _ = run(QB, "--no-progress", "-s", "src.txt", "-t", "out/d.qlx", "--format", fmt,
                         "--encoding", enc, "--title", "T & \"q\"", "--description", "d\nline", *extra)
    assert status == 0, log
    status, _, err = run(QI, "--unpack", "proj", "out/d.qlx")
    print(enc, fmt, "unpack", status, err.decode())
    status, log, _ = run(QB, "--no-progress", "d.cfg", cwd="proj")
    print(enc, fmt, "rebuild", status)
    same = without_date("proj/d.qlx") == without_date("out/d.qlx")
    print(enc, fmt, "dictionary identical" if same else "dictionary DIFFERS")
    if os.path.exists("out/d.qld"):
        same = without_date("proj/d.qld") == without_date("out/d.qld")
        print(enc, fmt, "archive identical" if same else "archive DIFFERS")
    status, _, err = run(QI, "--unpack", "proj", "out/d.qlx")
    print(enc, fmt, "again without --force", status)
    status, _, _ = run(QI, "--force", "--unpack", "proj", "out/d.qlx")
    print(enc, fmt, "again with --force", status)
    shutil.rmtree("proj")

open("k.tab", "wb").write(b"zebra\tstriped\r\nApple\tred\r\napple\tgreen\r\n")
run(QB, "--no-progress", "-s", "k.tab", "-t", "k.qlx", "--format", "kdic", "--encoding", "utf-8")
run(QI, "--unpack", "kp", "k.qlx")
run(QB, "--no-progress", "k.cfg", cwd="kp")
print("kdic same keys:", run(QI, "--list", "k.qlx")[1] == run(QI, "--list", "kp/k.qlx")[1])
print("kdic content:", run(QI, "--lookup", "zebra", "kp/k.qlx")[1])
