#!/usr/bin/env python3
"""Writes a Quolla HTML source of ENTRIES entries and a resource folder, for the check's benchmark.

    python3 bench/gen_check_dict.py ENTRIES SOURCE RESOURCE_DIR

Entries are short, as in large dictionaries: a bold headword, one to three senses, and on
average one entry link each (about 3% of them to no entry, some with a #fragment or in
another letter case); one entry in ten shows an image or plays a sound from a pool of 20,000
files (about 1% of the names missing, some percent-escaped), and the folder holds 1% more
files than the entries use. A few contents are empty, left unbalanced or repeated. UTF-8 with
LF line ends; the same ENTRIES always give the same bytes. Python 3 standard library only.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from gen_source import make_vocabulary  # noqa: E402  the benchmark's word maker

FILES = 20000


def media_name(i):
    return "img/p%05d.png" % i if i % 3 else "snd/s%05d.mp3" % i


def main():
    entries, source, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(11)
    words = make_vocabulary(rng, 60000)
    # Keys: words and pairs of words, distinct; every link names one of them or a made-up word.
    keys, seen = [], set()
    while len(keys) < entries:
        k = rng.choice(words) if rng.random() < 0.4 else rng.choice(words) + " " + rng.choice(words)
        k = k + str(rng.randrange(1000)) if k in seen else k
        if k not in seen:
            seen.add(k)
            keys.append(k)
    with open(source, "w", encoding="utf-8", newline="\n") as out:
        previous = ""
        for n, key in enumerate(keys):
            roll = rng.random()
            if roll < 0.001:
                out.write("%s\n \n</>\n" % key)  # empty
                continue
            if roll < 0.002 and previous:
                out.write(previous)  # a repeated entry
            senses = ["%d. %s." % (i + 1, " ".join(rng.choice(words) for _ in range(rng.randint(3, 12))))
                      for i in range(rng.randint(1, 3))]
            link = rng.choice(keys) if rng.random() < 0.97 else rng.choice(words) + "zq"
            if rng.random() < 0.1:
                link = link.upper() + "#sense2"
            body = "<b>%s</b><br>%s<br>See <a href=\"entry://%s\">%s</a>" % (
                key, "<br>".join(senses), link.replace(" ", "%20"), link)
            if rng.random() < 0.1:
                i = rng.randrange(FILES) if rng.random() < 0.99 else FILES + rng.randrange(1000)
                name = media_name(i)
                tag = '<img src="%s">' if name.endswith(".png") else '<audio src="%s"></audio>'
                body += tag % name.replace("img/", "img%2F" if i % 7 == 0 else "img/")
            if rng.random() < 0.001:
                body += "<i>"  # left open
            previous = "%s\n%s\n</>\n" % (key, body)
            out.write(previous)
    for i in range(FILES + FILES // 100):
        path = os.path.join(folder, media_name(i))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"%d" % i)
    print("%s: %d entries" % (source, entries), file=sys.stderr)


if __name__ == "__main__":
    main()
