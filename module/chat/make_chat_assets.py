#!/usr/bin/env python3
"""Writes the chat screen's packaged files from the hand-written sources.

    make_chat_assets.py lines.txt OUT_DIR [COUNT]

OUT_DIR/messages.json  COUNT chat messages (default 3000) in chat markup:
                       {"channel", "sender", "text"}; the first rows of
                       lines.txt come first, in order, then the rows cycle.
OUT_DIR/emoji.png      the emoji sprite sheet, drawn here (64 px cells) ...
OUT_DIR/emoji.json     ... and its regions, as SpriteSheet reads them.

Deterministic: the same sources give the same bytes.
"""
import json
import math
import struct
import sys
import zlib

CELL = 64
EMOJI = ["smile", "laugh", "heart", "star", "angry"]
LINK_COLOUR = "#4FC3F7"
EMOJI_SIZE = 26  # the chat screen's kEmojiSize: at its default text size


def markup(text):
    out, i = [], 0
    while i < len(text):
        if text.startswith("{emoji:", i):
            end = text.index("}", i)
            name = text[i + 7:end]
            if name not in EMOJI:
                raise SystemExit(f"unknown emoji {name!r} in {text!r}")
            out.append(f"<quad name={name} size={EMOJI_SIZE} width=1 />")
            i = end + 1
        elif text.startswith("{color:", i):
            end = text.index("}", i)
            colour, shown = text[i + 7:end].split("|")
            out.append(f"<color={colour}>{shown}</color>")
            i = end + 1
        elif text.startswith("{link:", i):
            end = text.index("}", i)
            shown, url = text[i + 6:end].split("|")
            if " " in shown or " " in url:
                raise SystemExit(f"a link's text and url hold no spaces: {text!r}")
            out.append(f'<href data="name={shown} color={LINK_COLOUR} url={url}" />')
            i = end + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def messages(lines_path, count):
    rows = []
    with open(lines_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            channel, sender, text = line.split("\t")
            rows.append((channel, sender, markup(text)))
    senders = [r[1] for r in rows if r[0] != "system"]
    out = []
    for n in range(count):
        channel, sender, text = rows[n % len(rows)]
        if n >= len(rows) and channel != "system":
            # Later rounds: the same lines from other people, so the feed reads like many players.
            sender = senders[(n * 7 + n // len(rows)) % len(senders)]
        out.append({"channel": channel, "sender": sender, "text": text})
    return out


def draw(name, x, y):
    """The colour (r, g, b, a) of emoji `name` at cell point (x, y), y down."""
    yellow, dark = (255, 204, 51, 255), (74, 46, 20, 255)
    d = math.hypot(x - 32, y - 32)
    if name == "heart":
        u, v = (x - 32) / 26, (30 - y) / 26
        inside = (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0
        return (235, 64, 90, 255) if inside else None
    if name == "star":
        # A five-pointed star: the radius runs from inner to outer across each point's sector.
        ang = math.atan2(y - 34, x - 32)
        sector = 2 * math.pi / 5
        a = (ang + math.pi / 2) % sector
        t = abs(a - sector / 2) / (sector / 2)
        outer, inner = 30, 12.5
        limit = inner + (outer - inner) * t ** 1.6
        return (255, 196, 40, 255) if math.hypot(x - 32, y - 34) <= limit else None
    if d > 29:
        return None
    base = (244, 96, 54, 255) if name == "angry" else yellow
    if d > 27:
        return (200, 120, 20, 255) if name != "angry" else (170, 50, 30, 255)
    if name == "smile":
        if math.hypot(x - 22, y - 25) <= 4.5 or math.hypot(x - 42, y - 25) <= 4.5:
            return dark
        if 14 <= math.hypot(x - 32, y - 30) <= 18 and y > 36:
            return dark
    if name == "laugh":
        if 4 <= math.hypot(x - 22, y - 27) <= 7 and y < 27:
            return dark
        if 4 <= math.hypot(x - 42, y - 27) <= 7 and y < 27:
            return dark
        if math.hypot(x - 32, y - 36) <= 15 and y > 36:
            return (150, 30, 40, 255) if y < 46 or abs(x - 32) > 6 else (240, 110, 120, 255)
    if name == "angry":
        if math.hypot(x - 22, y - 29) <= 4 or math.hypot(x - 42, y - 29) <= 4:
            return dark
        if abs((y - 20) - (x - 14) * 0.45) < 2 and 13 <= x <= 28:
            return dark
        if abs((y - 20) + (x - 50) * 0.45) < 2 and 36 <= x <= 51:
            return dark
        if 10 <= math.hypot(x - 32, y - 56) <= 13 and y < 47:
            return dark
    return base


def sheet():
    width, height, ss = CELL * len(EMOJI), CELL, 4
    rows = []
    for py in range(height):
        row = bytearray([0])  # filter: none
        for px in range(width):
            name = EMOJI[px // CELL]
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = draw(name, px % CELL + (sx + 0.5) / ss, py + (sy + 0.5) / ss)
                    if c:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            a = acc[3] / (ss * ss)
            if acc[3]:
                row += bytes(round(acc[i] / acc[3]) for i in range(3)) + bytes([round(a)])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    regions = {"pixelsPerUnit": 100,
               "sprites": [{"name": n, "x": i * CELL, "y": 0, "w": CELL, "h": CELL} for i, n in enumerate(EMOJI)]}
    return png, regions


def main():
    lines_path, out = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    with open(f"{out}/messages.json", "w", encoding="utf-8") as f:
        json.dump({"messages": messages(lines_path, count)}, f, ensure_ascii=False, indent=0)
        f.write("\n")
    png, regions = sheet()
    with open(f"{out}/emoji.png", "wb") as f:
        f.write(png)
    with open(f"{out}/emoji.json", "w", encoding="utf-8") as f:
        json.dump(regions, f, indent=1)


if __name__ == "__main__":
    main()
