# The progress bar goes to standard error only when it is a terminal, and not with
# --no-progress or -q; standard output keeps only the log.
import os
import pty
import shutil
import subprocess
import threading

shutil.copy(os.path.join(os.environ["CLI_DATA"], "three.txt"), "three.txt")


def run(*options):
    master, slave = pty.openpty()
    chunks = []

    def drain():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            chunks.append(data)

    reader = threading.Thread(target=drain)
    reader.start()
    proc = subprocess.run([os.environ["QLXBUILD"], *options, "-s", "three.txt", "-t", "t.qlx"],
                          stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    reader.join(timeout=30)
    os.close(master)
    terminal = b"".join(chunks).decode("utf-8", "replace")
    log = proc.stdout.decode()
    print(f"{list(options)} -> {proc.returncode}")
    print("  bar on the terminal:", "] 100%" in terminal and "\x1b[K" in terminal)
    print("  terminal left clean:", terminal.endswith("\r\x1b[K") or terminal == "")
    print("  log lines:", len(log.splitlines()), "last:", log.splitlines()[-1] if log else None)
    print("  log free of bar:", "%\x1b" not in log and "\r" not in log)


run()
run("--no-progress")
run("-q")
