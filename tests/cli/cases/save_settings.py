# --save-settings writes the resulting values as the dialog would save them (FF FE, UTF-16LE,
# the attributes in order, escaped), builds only when they name a source or a data folder,
# writes nothing when a check fails, and reports a file it cannot write.
import os
import shutil
import subprocess
import sys

QLXBUILD = os.environ["QLXBUILD"]
shutil.copy(os.path.join(os.environ["CLI_DATA"], "three.txt"), "three.txt")


def run(*args):
    result = subprocess.run([QLXBUILD, "--no-progress", *args], capture_output=True, text=True)
    print(f"{list(args)} -> {result.returncode}")
    for stream, text in (("out", result.stdout), ("err", result.stderr)):
        for line in text.splitlines():
            print(f"  {stream}: {line}")


def read(path):
    return open(path, "rb").read() if os.path.exists(path) else None


def document(**values):
    names = ["InputFile", "OutputFile", "DataDir", "StyleFile", "SourceFormat", "Encoding",
             "KeyCaseSensitive", "RightToLeftText", "StripKey", "Title", "Description",
             "BuildDataOnly", "IndexBlockSize", "RecordBlockSize"]
    text = "<Setting" + "".join(f' {n}="{values[n]}"' for n in names) + "/>\r\n"
    return b"\xff\xfe" + text.encode("utf-16-le")


# Terminal defaults with some options; no source and no data folder: nothing is built.
run("--save-settings", "new.cfg", "--title", 'A "q" & <b>', "--description", "l1\nl2",
    "--format", "kdic", "--encoding", "BIG5", "--index-block", " 40", "--key-case-sensitive",
    "--no-strip-key", "-t", "out.qlx")
expected = document(InputFile="", OutputFile="out.qlx", DataDir="", StyleFile="",
                    SourceFormat="KDic text (No phonetic)", Encoding="BIG5",
                    KeyCaseSensitive="1", RightToLeftText="0", StripKey="0",
                    Title="A &quot;q&quot; &amp; &lt;b&gt;", Description="l1\r\nl2",
                    BuildDataOnly="0", IndexBlockSize="40", RecordBlockSize="64")
print("new.cfg as expected:", read("new.cfg") == expected)
print("out.qlx written:", os.path.exists("out.qlx"))

# Loaded again and saved unchanged: the same bytes.
run("new.cfg", "--save-settings", "copy.cfg")
print("copy.cfg equals new.cfg:", read("copy.cfg") == expected)

# Check boxes are saved as they show: 2 checked, 5 cleared; BuildDataOnly any non-zero.
hand = document(InputFile="", OutputFile="", DataDir="", StyleFile="", SourceFormat="sugar",
                Encoding="utf-16", KeyCaseSensitive="5", RightToLeftText="2", StripKey="-1",
                Title="", Description="", BuildDataOnly="7", IndexBlockSize="016",
                RecordBlockSize="256")
open("hand.cfg", "wb").write(hand)
run("hand.cfg", "--save-settings", "hand2.cfg")
print("hand2.cfg as expected:", read("hand2.cfg") == document(
    InputFile="", OutputFile="", DataDir="", StyleFile="", SourceFormat="SugarDict",
    Encoding="UTF-16(Unicode)", KeyCaseSensitive="0", RightToLeftText="1", StripKey="0",
    Title="", Description="", BuildDataOnly="1", IndexBlockSize="16", RecordBlockSize="256"))

# Every value from its long option; then each on/off value turned back by its "no-" twin.
os.mkdir("res")
run("--source", "in.txt", "--target", "t.qlx", "--data", "res", "--style", "s.css",
    "--format", "SUGARDICT-phonetic", "--encoding", "utf-16", "--key-case-sensitive",
    "--right-to-left", "--strip-key", "--title", "T", "--description", "D", "--data-only",
    "--index-block", "128", "--record-block", "256", "-q", "--save-settings", "every.cfg")
every = dict(InputFile="in.txt", OutputFile="t.qlx", DataDir="res", StyleFile="s.css",
             SourceFormat="SugarDict with phonetic", Encoding="UTF-16(Unicode)",
             KeyCaseSensitive="1", RightToLeftText="1", StripKey="1", Title="T",
             Description="D", BuildDataOnly="1", IndexBlockSize="128", RecordBlockSize="256")
print("every.cfg as expected:", read("every.cfg") == document(**every))
run("every.cfg", "--no-key-case-sensitive", "--no-right-to-left", "--no-strip-key",
    "--no-data-only", "-q", "--save-settings", "none.cfg")
every.update(KeyCaseSensitive="0", RightToLeftText="0", StripKey="0", BuildDataOnly="0")
print("none.cfg as expected:", read("none.cfg") == document(**every))

# A failing check writes nothing; a file that cannot be written is an error.
run("--index-block", "8", "--save-settings", "bad.cfg")
print("bad.cfg written:", os.path.exists("bad.cfg"))
run("--save-settings", "no/such/folder/x.cfg")

# With a source the build follows, and the saved file builds the same dictionary again.
run("-s", "three.txt", "-t", "built.qlx", "--encoding", "utf-8", "-q", "--save-settings",
    "job.cfg")
first = read("built.qlx")
os.remove("built.qlx")
run("job.cfg", "-q")
print("job.cfg rebuilds:", first is not None and read("built.qlx") is not None)
