# A settings file written by hand (relative paths, list values given by prefix and case)
# is the starting point; -t and --title override it. The log goes to standard output, the
# dictionary to the overriding target, and the header carries the merged values.
import os
import shutil
import struct
import subprocess
import sys

data = os.environ["CLI_DATA"]
shutil.copy(os.path.join(data, "three.txt"), "three.txt")
shutil.copy(os.path.join(data, "style.txt"), "style.txt")
settings = ('<Setting InputFile="three.txt" OutputFile="fromfile.qlx" DataDir="" '
            'StyleFile="style.txt" SourceFormat="quolla(c" Encoding="utf-8" '
            'KeyCaseSensitive="1" RightToLeftText="0" StripKey="0" Title="From file" '
            'Description="Desc &amp; more" BuildDataOnly="0" IndexBlockSize="16" '
            'RecordBlockSize="64"/>\r\n')
settings_bytes = b"\xff\xfe" + settings.encode("utf-16-le")
open("job.cfg", "wb").write(settings_bytes)

run = subprocess.run([os.environ["QLXBUILD"], "--no-progress", "job.cfg", "-t", "override.qlx",
                      "--title", "From options"], capture_output=True)
sys.stdout.write(run.stdout.decode())
sys.stderr.write(run.stderr.decode())

print("override.qlx written:", os.path.isfile("override.qlx"))
print("fromfile.qlx written:", os.path.exists("fromfile.qlx"))
print("settings file unchanged:", open("job.cfg", "rb").read() == settings_bytes)
if os.path.isfile("override.qlx"):
    raw = open("override.qlx", "rb").read()
    (length,) = struct.unpack(">I", raw[:4])
    header = raw[4:4 + length - 2].decode("utf-16-le")
    for attribute in ['Title="From options"', 'Description="Desc &amp; more"',
                      'KeyCaseSensitive="Yes"', 'StripKey="No"', 'Encoding="UTF-8"',
                      'DataSourceFormat="106"', 'Format="Html"',
                      'StyleSheet="1\n&lt;b&gt;\n&lt;/b&gt;\n2\n&lt;i&gt;\n&lt;/i&gt;\n"']:
        print(attribute.replace("\n", "\\n"), "in header:", attribute in header)
sys.exit(run.returncode)
