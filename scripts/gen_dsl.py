#!/usr/bin/env python3
"""Converts a Quolla text source written by gen_source.py into a DSL source, for benchmarks.

    python3 scripts/gen_dsl.py INPUT OUTPUT

Each entry becomes a card: the keyword as its headword line (DSL's special characters
escaped), then one body line per content line, its HTML turned into DSL markup the way a
dictionary author would write it: <b> and <i> become [b] and [i], a "ex" division [ex] on a
[m2] line, a numbered sense a [m1] line, an entry link <<word>>; every tenth card also gets
an alternate headword line, an optional part, a comment and a [trn] or [p] zone. The output is
UTF-16LE behind FF FE with CR LF line ends, as most DSL dictionaries are. The same input
always gives the same bytes. Python 3 standard library only.
"""
import html
import re
import sys

TAG = re.compile(r'<a href="entry://([^"]*)">[^<]*</a>|<div class="ex">(.*)</div>|<(/?)([bi])>')
SPECIAL = re.compile(r'([\\\[\]{}()<>~@#^])')


def escape(text):
    return SPECIAL.sub(r'\\\1', text)


def body_line(line):
    """A content line of HTML as a DSL body line (without its leading TAB)."""
    out, at, margin = [], 0, "[m1]"
    for m in TAG.finditer(line):
        out.append(escape(html.unescape(line[at:m.start()])))
        if m.group(1) is not None:
            out.append("<<" + escape(html.unescape(m.group(1))) + ">>")
        elif m.group(2) is not None:
            margin = "[m2]"
            out.append("[ex]" + escape(html.unescape(m.group(2))) + "[/ex]")
        else:
            out.append("[" + m.group(3) + m.group(4) + "]")
        at = m.end()
    out.append(escape(html.unescape(line[at:])))
    return margin + "".join(out) + "[/m]"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, output = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        text = f.read().decode("utf-8-sig")
    cards = 0
    with open(output, "wb") as out:
        out.write(b"\xff\xfe")
        header = '#NAME "Generated"\r\n#INDEX_LANGUAGE "English"\r\n#CONTENTS_LANGUAGE "English"\r\n\r\n'
        out.write(header.encode("utf-16-le"))
        parts = []
        for entry in text.split("\r\n</>\r\n"):
            lines = entry.split("\r\n")
            if not lines or not lines[0]:
                continue
            keyword = lines[0]
            head = escape(keyword)
            body = [body_line(line) for line in lines[1:] if line]
            if cards % 10 == 3:
                head += " {(" + str(cards) + ")}"  # an unsorted part, left out of the key
            if cards % 10 == 7:
                head = head + "\r\n" + escape(keyword) + " (alt)"
                body.insert(1, "[m1][p]abbr.[/p] [trn]" + escape(keyword) + "[/trn] {{note}}[/m]")
            parts.append(head + "\r\n\t" + "\r\n\t".join(body) + "\r\n")
            cards += 1
            if len(parts) >= 10000:
                out.write("".join(parts).encode("utf-16-le"))
                parts = []
        out.write("".join(parts).encode("utf-16-le"))
    print("%s: %d cards" % (output, cards), file=sys.stderr)


if __name__ == "__main__":
    main()
