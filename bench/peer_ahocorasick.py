#!/usr/bin/python3
"""The pyahocorasick side of the keyword benchmark.

Run under Debian's own /usr/bin/python3 with python3-ahocorasick. Prints one
JSON object on stdout. Only the scan loops are timed; the automaton is built
beforehand and the texts are read and split beforehand.

  peer_ahocorasick.py scan DATA_DIR REPS   timings and counts of every scan
  peer_ahocorasick.py mem DATA_DIR         build time and peak memory of a build

Counts are the ones the C++ side computes for its own engines:
  find_all      number of (end position, keyword) matches
  replace       number of '*' in the masked copy
  contains      number of texts with a match (0 or 1 for a whole text)
  find_first    number of texts with a match, and the summed length of the
                first match of each (earliest end, longest keyword there)
"""

import json
import os
import sys
import time

import ahocorasick


def read_words(data_dir):
    with open(os.path.join(data_dir, "words.txt"), encoding="utf-8") as f:
        return [w for w in f.read().split("\n") if w]


def read_text(data_dir, name):
    with open(os.path.join(data_dir, name), encoding="utf-8", newline="") as f:
        return f.read()


def build(words):
    a = ahocorasick.Automaton()
    for i, w in enumerate(words):
        a.add_word(w, (i, len(w)))
    a.make_automaton()
    return a


def vm_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def find_all(a, text):
    n = 0
    for _ in a.iter(text):
        n += 1
    return n


def replace(a, text):
    # Matches arrive in end order, but at one end a shorter one may come first:
    # keep a stack of disjoint masked ranges and merge each match into it.
    ranges = []
    for end, (_, length) in a.iter(text):
        start = end - length + 1
        while ranges and start <= ranges[-1][1] + 1:
            s, e = ranges.pop()
            start = min(start, s)
            end = max(end, e)
        ranges.append((start, end))
    pieces, done = [], 0
    for start, end in ranges:
        pieces.append(text[done:start])
        pieces.append("*" * (end - start + 1))
        done = end + 1
    pieces.append(text[done:])
    return "".join(pieces)


def first_length(a, text):
    best_end, best = -1, 0
    for end, (_, length) in a.iter(text):
        if best_end < 0:
            best_end, best = end, length
        elif end == best_end:
            best = max(best, length)
        else:
            break
    return best_end, best


def contains(a, text):
    for _ in a.iter(text):
        return True
    return False


def timed(reps, fn):
    best, result = None, None
    for _ in range(reps):
        t0 = time.perf_counter()
        result = fn()
        dt = time.perf_counter() - t0
        best = dt if best is None or dt < best else best
    return best, result


def lines_contains(a, lines):
    return sum(1 for line in lines if contains(a, line))


def lines_find_first(a, lines):
    hits = total = 0
    for line in lines:
        end, length = first_length(a, line)
        if end >= 0:
            hits += 1
            total += length
    return hits, total


def scan(data_dir, reps):
    a = build(read_words(data_dir))
    text = read_text(data_dir, "text.txt")
    clean = read_text(data_dir, "clean.txt")
    lines = text.split("\n")
    out = {}

    def row(name, fn, count_of):
        seconds, result = timed(reps, fn)
        out[name] = {"seconds": seconds, "count": count_of(result)}

    row("find_all/text", lambda: find_all(a, text), lambda n: n)
    row("replace/text", lambda: replace(a, text), lambda s: s.count("*"))
    row("contains/clean", lambda: contains(a, clean), int)
    row("find_first/clean", lambda: first_length(a, clean), lambda r: int(r[0] >= 0))
    row("find_all/clean", lambda: find_all(a, clean), lambda n: n)
    row("contains/lines", lambda: lines_contains(a, lines), lambda n: n)
    row("find_first/lines", lambda: lines_find_first(a, lines), lambda r: r[0])
    out["find_first/lines"]["length"] = lines_find_first(a, lines)[1]
    return out


def mem(data_dir):
    words = read_words(data_dir)
    before = vm_kib("VmRSS")
    t0 = time.perf_counter()
    a = build(words)
    seconds = time.perf_counter() - t0
    peak = vm_kib("VmHWM")
    return {"build_seconds": seconds, "peak_kib": peak - before, "nodes": len(a)}


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "scan":
        result = scan(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "mem":
        result = mem(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
