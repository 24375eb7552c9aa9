#!/usr/bin/env python3
"""Turns a Quolla text source (as scripts/gen_source.py writes it) into a dictd database and a
StarDict dictionary of the same entries, each with its equivalent Quolla text: the text whose
HTML build must give the same dictionary as the database's build. For benchmarks.

    python3 scripts/quolla_to_open.py SOURCE.txt OUTDIR

Writes into OUTDIR:
  dictd/bench.index, dictd/bench.dict          plain-text definitions (tags dropped, entity
                                               references resolved, entry links made {X}); every
                                               50th headword with capitals also has an index
                                               line in lower case that shares its record
  dictd/equivalent.txt
  stardict/bench.ifo, .idx, .dict, .syn        sametypesequence=h: the HTML as it stands; every
                                               50th word also gets a synonym (the word + "-syn")
  stardict/equivalent.txt
The input must be UTF-8 with CR LF or LF line ends. Python 3 standard library only.
"""
import os
import re
import struct
import sys

DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
TAG = re.compile(r"<[^>]*>")
LINK = re.compile(r'<a href="entry://([^"]*)">[^<]*</a>')
ENTITIES = {"&lt;": "<", "&gt;": ">", "&quot;": '"', "&mdash;": "\u2014", "&amp;": "&"}
ENTITY = re.compile("|".join(map(re.escape, ENTITIES)))
BRACES = re.compile(r"\{([^{}]+)\}")
BLANKS = re.compile(r"[ \t\n]+")


def base64(value):
    text = ""
    while True:
        text = DIGITS[value % 64] + text
        value //= 64
        if value == 0:
            return text


def clean(text):
    # NUL removed, line ends made LF, leading LFs and trailing blanks, TABs and LFs removed.
    text = text.replace("\0", "").replace("\r\n", "\n").replace("\r", "\n").lstrip("\n")
    return text.rstrip(" \t\n")


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def link(match):
    words = BLANKS.sub(" ", match.group(1)).strip(" ")
    if not words:
        return match.group(0)
    return '<a href="entry://%s">%s</a>' % (words.replace('"', "&quot;"), words)


def dictd_html(text):
    return BRACES.sub(link, escape(clean(text))).replace("\n", "<br>\r\n")


def html_text(text):
    return clean(text).replace("\n", "\r\n")


def headword(text):
    return BLANKS.sub(" ", text.replace("\0", "").replace("\r", " ")).strip(" ")


def entries(path):
    keyword, lines = None, []
    with open(path, encoding="utf-8", newline="") as source:
        for line in source:
            line = line.rstrip("\n").rstrip("\r")
            if keyword is None:
                keyword = line
            elif line == "</>":
                yield keyword, lines
                keyword, lines = None, []
            else:
                lines.append(line)


def plain_text(lines):
    text = "\n".join(lines)
    text = LINK.sub(lambda m: "{%s}" % m.group(1), text)
    text = TAG.sub("", text)
    return ENTITY.sub(lambda m: ENTITIES[m.group(0)], text) + "\n"


def entry(word, content):
    return (word + "\r\n" + content + "\r\n</>\r\n").encode("utf-8")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1], sys.argv[2]
    for sub in ("dictd", "stardict"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    d = lambda name: os.path.join(out, "dictd", name)
    s = lambda name: os.path.join(out, "stardict", name)
    meta = [("00-database-short", "00-database-short\nGenerated benchmark dictionary\n"),
            ("00-database-info", "00-database-info\nMade by quolla_to_open.py for benchmarks.\n")]
    words = 0
    synonyms = []
    with open(d("bench.index"), "w", encoding="utf-8", newline="") as index, \
            open(d("bench.dict"), "wb") as ddata, open(d("equivalent.txt"), "wb") as dtext, \
            open(s("bench.idx"), "wb") as idx, open(s("bench.dict"), "wb") as sdata, \
            open(s("equivalent.txt"), "wb") as stext:
        doffset = soffset = 0
        for name, text in meta:
            record = text.encode("utf-8")
            index.write("%s\t%s\t%s\n" % (name, base64(doffset), base64(len(record))))
            ddata.write(record)
            doffset += len(record)
        for n, (keyword, lines) in enumerate(entries(source)):
            word = headword(keyword)
            # dictd: plain text with {links}.
            text = plain_text(lines)
            record = text.encode("utf-8")
            html = dictd_html(text)
            place = "\t%s\t%s\n" % (base64(doffset), base64(len(record)))
            ddata.write(record)
            doffset += len(record)
            index.write(keyword + place)
            if word:
                dtext.write(entry(word, html))
            lower = keyword.lower()
            if n % 50 == 0 and lower != keyword:
                index.write(lower + place)
                if headword(lower) and headword(lower) != word:
                    dtext.write(entry(headword(lower), html))
            # StarDict: the HTML as it stands.
            record = "\r\n".join(lines).encode("utf-8")
            sdata.write(record)
            idx.write(keyword.encode("utf-8") + b"\0" + struct.pack(">II", soffset, len(record)))
            soffset += len(record)
            if word:
                stext.write(entry(word, html_text("\r\n".join(lines))))
            if n % 50 == 0:
                synonyms.append((keyword + "-syn", words, html_text("\r\n".join(lines))))
            words += 1
        with open(s("bench.syn"), "wb") as syn:
            for word, number, html in synonyms:
                syn.write(word.encode("utf-8") + b"\0" + struct.pack(">I", number))
                stext.write(entry(headword(word), html))
    with open(s("bench.ifo"), "w", encoding="utf-8", newline="") as ifo:
        ifo.write("StarDict's dict ifo file\nversion=3.0.0\nbookname=Generated benchmark "
                  "dictionary\nwordcount=%d\nsynwordcount=%d\nsametypesequence=h\n"
                  % (words, len(synonyms)))
    print("%s: %d words, %d synonyms" % (out, words, len(synonyms)), file=sys.stderr)


if __name__ == "__main__":
    main()
