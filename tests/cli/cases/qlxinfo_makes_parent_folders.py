# --unpack DIR and --extract DIR make the missing parent folders of DIR, as "unzip -d" does;
# a parent that is a file still fails, naming it, and writes nothing.
import os
import subprocess

QB, QI, DATA = os.environ["QLXBUILD"], os.environ["QLXINFO"], os.environ["CLI_DATA"]


def run(*args):
    r = subprocess.run(list(args), capture_output=True)
    return r.returncode, r.stderr.decode()


os.makedirs("res/img")
open("res/img/a.png", "wb").write(b"png bytes")
open("src.txt", "wb").write(b"apple\r\nred\r\n</>\r\n")
status, _ = run(QB, "--no-progress", "-s", "src.txt", "-t", "d.qlx", "--data", "res")
print("build", status)
print("extract", run(QI, "--extract", "x/y/out", "d.qld"))
print(open("x/y/out/img/a.png", "rb").read())
print("unpack", run(QI, "--unpack", "p/q/proj", "d.qlx"))
print(sorted(os.listdir("p/q/proj")))
open("file", "w").write("")
print("under a file", run(QI, "--extract", "file/sub/out", "d.qld"))
print(sorted(os.listdir(".")))
