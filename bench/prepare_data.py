#!/usr/bin/python3
"""Prepares the keyword benchmark's data from installed Debian packages.

Writes into OUT_DIR:
  words.txt     the 50,000 most frequent dictionary entries, one per line (raw)
  patterns.txt  the same words with pattern characters escaped, for SetKeywords
  text.txt      Chinese prose stripped of markup, repeated to >= 10M UTF-16 units
  clean.txt     text.txt with every keyword occurrence masked, so nothing matches
  chat.txt      clean.txt cut into short chat-like lines (2 M lines of 4..24 chars)
  full/words.txt, full/patterns.txt
                every entry of the dictionary (349,045 words), raw and escaped,
                in dictionary order, for the full-scale rows

Only the standard library and the dictionary's own package are used; masking
uses a plain Aho-Corasick pass written here, so no engine under test decides
what the clean text looks like.

Usage: prepare_data.py OUT_DIR [--words N] [--min-chars N]
"""

import argparse
import glob
import gzip
import html
import os
import re
import sys

DICT = "/usr/lib/python3/dist-packages/jieba/dict.txt"
MAN_DIRS = ["/usr/share/man/zh_CN", "/usr/share/man/zh_TW"]
FORTUNES = ["/usr/share/games/fortunes/chinese.u8",
            "/usr/share/games/fortunes/tang300.u8",
            "/usr/share/games/fortunes/song100.u8"]
HELP_DIR = "/usr/share/libreoffice/help/zh-CN"

# Characters that make SetKeywords parse a word as a pattern, plus the ones that
# are special inside groups and classes.
PATTERN_CHARS = set("().?[]|\\")


def top_words(limit):
    rows = []
    with open(DICT, encoding="utf-8") as f:
        for order, line in enumerate(f):
            parts = line.rstrip("\n").split(" ")
            if len(parts) < 2 or not parts[0]:
                continue
            word = parts[0]
            # Keep the text model simple: every engine sees BMP characters only.
            if any(ord(c) > 0xFFFF or ord(c) == 0 for c in word):
                continue
            rows.append((-int(parts[1]), order, word))
    rows.sort()
    seen, words = set(), []
    for _, _, w in rows:
        if w not in seen:
            seen.add(w)
            words.append(w)
            if len(words) == limit:
                break
    return words


def all_words():
    seen, words = set(), []
    with open(DICT, encoding="utf-8") as f:
        for line in f:
            word = line.rstrip("\n").split(" ")[0]
            if word and word not in seen and not any(ord(c) > 0xFFFF or ord(c) == 0 for c in word):
                seen.add(word)
                words.append(word)
    return words


def chat_lines(clean, count):
    """Short lines, as chat messages are: the clean text's characters cut at
    lengths 4..24 in a fixed pattern, newlines dropped."""
    flat = clean.replace("\n", "")
    lines, pos, k = [], 0, 0
    while len(lines) < count:
        n = 4 + (k * 7) % 21
        if pos + n > len(flat):
            pos = 0
        lines.append(flat[pos:pos + n])
        pos += n
        k += 1
    return lines


def escape_pattern(word):
    return "".join("\\" + c if c in PATTERN_CHARS else c for c in word)


def read_any(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    for enc in ("utf-8", "gb18030", "big5"):
        try:
            return data.decode(enc)
        except UnicodeDecodeError:
            pass
    return data.decode("utf-8", "replace")


# Macros whose arguments are running text; every other request line is dropped.
TEXT_MACROS = {"SH", "SS", "B", "I", "BR", "RB", "BI", "IB", "IR", "RI", "SM",
               "SB", "IP", "TP", "HP", "Nm", "Nd", "Xr", "Sh", "Ss", "Em", "Ar",
               "Fl", "Pa", "Dv", "Li", "It", "Dq", "Sq", "Ql", "Op"}
TROFF_ESCAPE = re.compile(
    r"\\(?:f(?:\[[^\]]*\]|\(..|.)|s[+-]?(?:\d\d?|\(\d\d|\[\d+\])|\*(?:\[[^\]]*\]|\(..|.)"
    r"|\((..)|\[[^\]]*\]|n(?:\(..|\[[^\]]*\]|.)|[kgzwhvxlLDNoHSbrXYZAuRB](?:'[^']*'|\[[^\]]*\]|.)?"
    r"|.)")


def troff_escape(m):
    s = m.group(0)
    if s in ("\\-", "\\e", "\\\\"):
        return "-" if s == "\\-" else "\\"
    if s in ("\\ ", "\\~", "\\0", "\\|", "\\^"):
        return " "
    return ""


def strip_troff(src):
    out, in_def, in_ignore = [], False, False
    for line in src.split("\n"):
        if in_def:
            in_def = not line.startswith("..")
            continue
        if in_ignore:
            in_ignore = not line.startswith("..")
            continue
        line = re.sub(r'\\".*$', "", line)  # comment to end of line
        if line[:1] in (".", "'"):
            body = line[1:].strip()
            name, _, args = body.partition(" ")
            if name in ("de", "de1", "am", "ds"):
                in_def = name != "ds"
                continue
            if name == "ig":
                in_ignore = True
                continue
            if name not in TEXT_MACROS:
                continue
            line = args.replace('"', " ")
        line = TROFF_ESCAPE.sub(troff_escape, line)
        line = " ".join(line.split())
        if line:
            out.append(line)
    return out


ANSI = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")


def strip_fortune(src):
    src = ANSI.sub("", src)
    return [" ".join(l.split()) for l in src.split("\n")
            if l.strip() and l.strip() != "%"]


def strip_html(src):
    src = re.sub(r"(?is)<(script|style|noscript|head)\b.*?</\1\s*>", " ", src)
    src = re.sub(r"(?s)<!--.*?-->", " ", src)
    # Block-level tags end a line; inline tags just disappear.
    src = re.sub(r"(?i)</?(p|div|h\d|li|tr|td|th|br|table|ul|ol|section|header|footer)\b[^>]*>", "\n", src)
    src = re.sub(r"(?s)<[^>]*>", "", src)
    src = html.unescape(src)
    return [" ".join(l.split()) for l in src.split("\n") if l.strip()]


def bmp_only(line):
    return "".join(c for c in line if 0 < ord(c) <= 0xFFFF and c != "\ufffd" and c != "\ufeff")


def is_cjk(c):
    return "\u4e00" <= c <= "\u9fff"


def collect_text():
    lines = []
    for d in MAN_DIRS:
        for path in sorted(glob.glob(os.path.join(d, "man*", "*"))):
            if os.path.isfile(path):
                lines += strip_troff(read_any(path))
    for path in FORTUNES:
        if os.path.exists(path):
            lines += strip_fortune(read_any(path))
    for path in sorted(glob.glob(os.path.join(HELP_DIR, "**", "*.html"), recursive=True)):
        lines += strip_html(read_any(path))
    # Prose means lines with Chinese in them; option tables and code are noise.
    lines = [bmp_only(l) for l in lines]
    return [l for l in lines if sum(map(is_cjk, l)) >= 2]


def utf16_len(s):
    return len(s)  # BMP only, so one code unit per code point


class Masker:
    """Plain Aho-Corasick over code points; masks the union of all occurrences."""

    def __init__(self, words):
        self.goto, self.fail, self.out = [{}], [0], [0]
        for w in words:
            node = 0
            for c in w:
                nxt = self.goto[node].get(c)
                if nxt is None:
                    nxt = len(self.goto)
                    self.goto[node][c] = nxt
                    self.goto.append({})
                    self.fail.append(0)
                    self.out.append(0)
                node = nxt
            self.out[node] = max(self.out[node], len(w))
        queue = list(self.goto[0].values())
        for node in queue:
            for c, nxt in self.goto[node].items():
                f = self.fail[node]
                while f and c not in self.goto[f]:
                    f = self.fail[f]
                self.fail[nxt] = self.goto[f].get(c, 0) if self.goto[f].get(c, 0) != nxt else 0
                self.out[nxt] = max(self.out[nxt], self.out[self.fail[nxt]])
                queue.append(nxt)

    def mask(self, text, ch):
        out, node, covered = list(text), 0, 0
        for i, c in enumerate(text):
            while node and c not in self.goto[node]:
                node = self.fail[node]
            node = self.goto[node].get(c, 0)
            length = self.out[node]  # longest keyword ending here
            if length:
                for k in range(max(i - length + 1, covered), i + 1):
                    out[k] = ch
                covered = i + 1
        return "".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--words", type=int, default=50000)
    ap.add_argument("--min-chars", type=int, default=10_000_000)
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)

    words = top_words(args.words)
    used = set("".join(words))
    mask_char = next(c for c in "*#~_@" if c not in used)

    base = "\n".join(collect_text()) + "\n"
    cjk = sum(map(is_cjk, base))
    clean_base = Masker(words).mask(base, mask_char)
    reps = -(-args.min_chars // utf16_len(base))

    def write(name, content):
        tmp = os.path.join(args.out_dir, name + ".tmp")
        with open(tmp, "w", encoding="utf-8", newline="\n") as f:
            f.write(content)
        os.replace(tmp, os.path.join(args.out_dir, name))

    write("words.txt", "\n".join(words) + "\n")
    write("patterns.txt", "\n".join(escape_pattern(w) for w in words) + "\n")
    write("text.txt", base * reps)
    write("clean.txt", clean_base * reps)
    write("chat.txt", "\n".join(chat_lines(clean_base, 2_000_000)) + "\n")
    full = all_words()
    os.makedirs(os.path.join(args.out_dir, "full"), exist_ok=True)
    write("full/words.txt", "\n".join(full) + "\n")
    write("full/patterns.txt", "\n".join(escape_pattern(w) for w in full) + "\n")
    print(f"prepared {len(words)} words; base text {utf16_len(base)} chars "
          f"({cjk} CJK) repeated {reps}x = {utf16_len(base) * reps} chars; "
          f"clean text masked with {mask_char!r}", file=sys.stderr)


if __name__ == "__main__":
    main()
