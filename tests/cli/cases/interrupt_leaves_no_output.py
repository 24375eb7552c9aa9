# SIGINT early in a long build and SIGTERM during its record section: the build stops at its
# next progress report, the interruption notice is logged, the exit status is 130, and no
# output or temporary file is left; an earlier file of the target's name is left as it was.
import os
import random
import signal
import subprocess
import sys


def write_source(path, megabytes):
    rnd = random.Random(7)
    words = ["".join(rnd.choices("abcdefghijklmnopqrstuvwxyz", k=rnd.randint(2, 10)))
             for _ in range(5000)]
    with open(path, "w", encoding="ascii", newline="") as out:
        size, n = 0, 0
        while size < megabytes << 20:
            key = f"{rnd.choice(words)}{n}"
            body = " ".join(rnd.choices(words, k=rnd.randint(20, 200)))
            entry = f"{key}\r\n<b>{key}</b> {body}\r\n</>\r\n"
            out.write(entry)
            size += len(entry)
            n += 1


def interrupt(sig, after_line):
    proc = subprocess.Popen([os.environ["QLXBUILD"], "--no-progress", "--threads", "1",
                             "-s", "big.txt", "-t", "big.qlx"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    log = []
    for line in proc.stdout:
        log.append(line)
        if line.startswith(after_line):
            proc.send_signal(sig)
            break
    rest, err = proc.communicate(timeout=120)
    log.extend(rest.splitlines(True))
    text = "".join(log)
    print(f"{signal.Signals(sig).name} after '{after_line}': exit {proc.returncode}")
    print("  notice logged:", "\nInterupting conversion, please wait...\n" in text)
    print("  succeeded:", "Conversion succeed!" in text)
    print("  stderr:", repr(err))
    print("  files:", sorted(os.listdir(".")))
    return proc.returncode


write_source("big.txt", 40)
statuses = [interrupt(signal.SIGINT, "Begining loading source file...")]
with open("big.qlx", "w") as old:
    old.write("earlier file")
statuses.append(interrupt(signal.SIGTERM, "Begin processing data contents..."))
print("earlier file kept:", open("big.qlx").read() == "earlier file")
sys.exit(0 if statuses == [130, 130] else 1)
