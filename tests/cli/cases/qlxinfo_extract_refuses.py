# Extraction: keys that would leave the folder are refused with a message and nothing is
# written outside it; a planted symbolic link is not followed; existing files stay unless
# --force is given. The archive comes from a small writer of the format (tests/cli/data).
import os
import subprocess
import sys

sys.path.insert(0, os.environ["CLI_DATA"])
import qlx_writer  # noqa: E402

QI = os.environ["QLXINFO"]
keys = ["..\\escape.txt", "/abs.txt", "\\\\server\\share.txt", "\\a\\..\\..\\up.txt",
        "\\good\\one.txt", "\\link\\through.txt", "\\top.txt", "C:\\drive.txt"]
keys.sort(key=str.lower)
qlx_writer.write("hostile.qld", keys, [k.encode() for k in keys])

os.makedirs("out")
os.makedirs("elsewhere")
os.symlink(os.path.abspath("elsewhere"), "out/link")


def extract(*extra):
    r = subprocess.run([QI, "--extract", "out", *extra, "hostile.qld"], capture_output=True)
    print("exit", r.returncode)
    sys.stdout.write(r.stderr.decode())


extract()
for root, dirs, files in sorted(os.walk(".")):
    for name in sorted(files):
        print(os.path.join(root, name))
print(open("out/good/one.txt").read())
open("out/top.txt", "w").write("mine")
extract()
print("kept:", open("out/top.txt").read())
extract("--force")
print("replaced:", open("out/top.txt").read())
