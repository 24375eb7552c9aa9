#!/usr/bin/env python3
"""Converts a Quolla text source written by gen_source.py into an XDXF source, for benchmarks.

    python3 scripts/gen_xdxf.py INPUT OUTPUT

Each entry becomes an <ar> of the old (visual) layout: the keyword as its <k>, then one line
of text per content line, its HTML turned into XDXF markup the way a dictionary author would
write it: <b> and <i> stay, an "ex" division becomes an <ex>, an entry link a <kref>, text is
escaped; every tenth article also gets an optional part in its <k>, a second <k>, a <tr>, an
<abr> and a <dtrn>. The document is UTF-8 with a <full_name> and a <description>. The same
input always gives the same bytes. Python 3 standard library only.
"""
import html
import re
import sys

TAG = re.compile(r'<a href="entry://([^"]*)">[^<]*</a>|<div class="ex">(.*)</div>|<(/?)([bi])>')


def escape(text):
    return html.escape(html.unescape(text), quote=False)


def body_line(line):
    """A content line of HTML as a line of XDXF markup."""
    out, at = [], 0
    for m in TAG.finditer(line):
        out.append(escape(line[at:m.start()]))
        if m.group(1) is not None:
            out.append("<kref>" + escape(m.group(1)) + "</kref>")
        elif m.group(2) is not None:
            out.append("<ex>" + escape(m.group(2)) + "</ex>")
        else:
            out.append("<" + m.group(3) + m.group(4) + ">")
        at = m.end()
    out.append(escape(line[at:]))
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, output = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        text = f.read().decode("utf-8-sig")
    articles = 0
    with open(output, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n'
                  b'<xdxf lang_from="ENG" lang_to="ENG" format="visual">\n'
                  b'<full_name>Generated</full_name>\n'
                  b'<description>Generated for the benchmark.</description>\n')
        parts = []
        for entry in text.split("\r\n</>\r\n"):
            lines = entry.split("\r\n")
            if not lines or not lines[0]:
                continue
            key = escape(lines[0])
            head = "<k>" + key + "</k>"
            body = [body_line(line) for line in lines[1:] if line]
            if articles % 10 == 7:
                head = "<k>" + key + "<opt> alt</opt></k>\n<k>" + key + " also</k>"
                body.insert(1, "<tr>" + key + "</tr> <abr>abbr.</abr> <dtrn>" + key + "</dtrn>")
            parts.append("<ar>" + head + "\n" + "\n".join(body) + "</ar>\n")
            articles += 1
            if len(parts) >= 10000:
                out.write("".join(parts).encode("utf-8"))
                parts = []
        out.write("".join(parts).encode("utf-8"))
        out.write(b"</xdxf>\n")
    print("%s: %d articles" % (output, articles), file=sys.stderr)


if __name__ == "__main__":
    main()
