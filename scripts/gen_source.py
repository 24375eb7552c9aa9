#!/usr/bin/env python3
"""Writes a Quolla text source that looks like a real dictionary, for benchmarks.

    python3 scripts/gen_source.py SIZE_MB SEED OUTPUT [--encoding NAME] [--lf]

Each entry is a keyword line, HTML content lines and the terminator line "</>". Keywords are
word-like, in mixed case, some with punctuation, accents or blanks, some repeated; contents
are 50 to about 3,000 bytes of HTML-ish text (a bold headword, numbered senses, examples,
cross references) that zlib packs to about a third. The file is written in NAME (utf-8, the
default; utf-16, little-endian behind FF FE; gbk; big5) with CR LF line ends, or LF with --lf.
It stops at the last whole entry that fits in SIZE_MB MiB. The same size, seed and options
always give the same bytes. Python 3 standard library only.
"""
import argparse
import random
import sys

ENCODINGS = {"utf-8": "utf-8", "utf-16": "utf-16-le", "gbk": "gbk", "big5": "cp950"}
ACCENTED = "éèêàçôûïü"
# Common Han characters that GBK and BIG5 both hold, for the code-page sources.
HAN = "的一是不了人我在有他這中大來上國個到說們為子和你地出道也時年得就那要下以生會自著去之過家學對可她裡後小麼心多天而能好都然沒日於起還發成事只作當想看文無開手十用主行方又如前所本見經頭面公同三已老從動兩長知民樣現分將外但身些與高意進把法此實回二理美點月明其種聲全工己話兒者向情部正名定女問力機給等幾很業最間新什打便位因重被走電四第門相次東政海口使教西再平真聽世氣信北少關並內加化由卻代軍產入先山五太水萬市眼體別處總才場師書比住員九笑性通目華報立馬命張活難神數件安表原車白應路期叫死常提感金何更反合放做系計或司利受光王果親界及今京務制解各任至清物臺象記邊共風戰干接它許八特覺望直服毛林題建南度統色字請交愛讓認算論百吃義科怎元社術結六功指思非流每青管夫連遠資隊跟帶花快條院變聯言權往展該領傳近留紅治決周保達辦運武半候七必城父強步完革深區即求品士轉量空甚眾技輕程告江語英基派滿式李息寫呢識極令黃德收臉錢黨倒未持取設始版雙"
WORDS_SEED = 7


def make_vocabulary(rng, size):
    # Words of one to four syllables, so that text compresses about as natural text does.
    onsets = ["", "b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t", "v", "w",
              "br", "ch", "cl", "dr", "fr", "gr", "pl", "pr", "sh", "st", "th", "tr"]
    vowels = ["a", "e", "i", "o", "u", "ai", "ea", "ee", "ie", "ou", "y"]
    codas = ["", "", "", "n", "r", "s", "t", "l", "m", "nd", "ng", "st", "ck"]
    words = set()
    while len(words) < size:
        syllables = rng.choice((1, 1, 2, 2, 2, 3, 3, 4))
        words.add("".join(rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas)
                          for _ in range(syllables)))
    return sorted(words)


class Generator:
    def __init__(self, seed, encoding):
        # The vocabulary is the same for every seed, as a language's words would be.
        self.words = make_vocabulary(random.Random(WORDS_SEED), 20000)
        self.rng = random.Random(seed)
        self.han = encoding in ("gbk", "big5")
        self.recent = []

    def word(self):
        rng = self.rng
        # A few words are very common, most are rare: a rough Zipf curve.
        index = int(len(self.words) * rng.random() ** 3)
        w = self.words[index]
        if self.han and rng.random() < 0.3:
            return "".join(rng.choice(HAN) for _ in range(rng.randint(1, 4)))
        if not self.han and rng.random() < 0.05:
            at = rng.randrange(len(w))
            w = w[:at] + rng.choice(ACCENTED) + w[at + 1:]
        return w

    def keyword(self):
        rng = self.rng
        # Some keywords repeat an earlier one, exactly or in another letter case.
        if self.recent and rng.random() < 0.02:
            k = rng.choice(self.recent)
            return k.capitalize() if rng.random() < 0.5 else k
        roll = rng.random()
        if roll < 0.70:
            k = self.word()
        elif roll < 0.85:
            k = self.word() + " " + self.word()
        elif roll < 0.92:
            k = self.word().capitalize()
        elif roll < 0.96:
            k = self.word() + rng.choice(("-", "'", ".", "!")) + self.word()
        else:
            k = rng.choice(("... ", "-", "(")) + self.word() + rng.choice(("", ")", "."))
        self.recent.append(k)
        if len(self.recent) > 200:
            self.recent.pop(0)
        return k

    def sentence(self, low, high):
        text = " ".join(self.word() for _ in range(self.rng.randint(low, high)))
        return text[:1].upper() + text[1:] + "."

    def content(self, keyword):
        rng = self.rng
        lines = ["<b>%s</b> <i>%s</i>" % (escape(keyword), rng.choice(("n.", "v.", "adj.", "adv.", "prep.")))]
        budget = min(int(rng.lognormvariate(5.8, 0.9)), 3000)
        size, sense = len(lines[0]), 1
        while size < budget:
            roll = rng.random()
            if roll < 0.55:
                line = "%d. %s" % (sense, self.sentence(2, 12))
                sense += 1
            elif roll < 0.85:
                line = '<div class="ex">%s &mdash; %s</div>' % (self.sentence(3, 10), self.sentence(3, 10))
            elif roll < 0.95:
                target = self.word()
                line = 'See <a href="entry://%s">%s</a>' % (target, target)
            else:
                line = ""  # real contents hold empty lines too
            lines.append(line)
            size += len(line) + 2
        return lines


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    parser = argparse.ArgumentParser(description="Writes a dictionary-like Quolla text source.")
    parser.add_argument("size_mb", type=float, help="largest size of the output, in MiB")
    parser.add_argument("seed", type=int)
    parser.add_argument("output")
    parser.add_argument("--encoding", choices=sorted(ENCODINGS), default="utf-8")
    parser.add_argument("--lf", action="store_true", help="LF line ends instead of CR LF")
    args = parser.parse_args()

    codec = ENCODINGS[args.encoding]
    end = "\n" if args.lf else "\r\n"
    limit = int(args.size_mb * 1048576)
    gen = Generator(args.seed, args.encoding)
    written = 0
    entries = 0
    with open(args.output, "wb") as out:
        if args.encoding == "utf-16":
            out.write(b"\xff\xfe")
            written = 2
        while True:
            keyword = gen.keyword()
            text = keyword + end + end.join(gen.content(keyword)) + end + "</>" + end
            data = text.encode(codec)
            if written + len(data) > limit:
                break
            out.write(data)
            written += len(data)
            entries += 1
    print("%s: %d entries, %d bytes" % (args.output, entries, written), file=sys.stderr)


if __name__ == "__main__":
    main()
