#!/usr/bin/env python3
"""Draws the program's two pictures and writes them as byte tables into res/art_data.cpp.

Icon 101: a 64 x 64 PNG with transparency: a red flu particle (a disc with spiked knobs) and a
white location pin in its middle. Bitmap 108: a 64 x 64 24-bit BMP for the donation page: a
gold coin with a red heart on a pale blue field.

Run from anywhere:  python3 res/art/make_art.py
The output is committed, so building the program needs neither this script nor Python.
"""
import math
import os
import struct
import zlib

SIZE = 64
SUPER = 4  # samples per pixel along each axis


def render(shade):
    """Averages shade(x, y) -> (r, g, b, a) over SUPER x SUPER samples for every pixel."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = px + (sx + 0.5) / SUPER
                    y = py + (sy + 0.5) / SUPER
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUPER * SUPER
            alpha = acc[3] / n
            if alpha > 0:
                colour = [acc[i] / acc[3] for i in range(3)]
            else:
                colour = [0, 0, 0]
            row.append(tuple(int(round(c)) for c in colour) + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def over(top, bottom):
    """Composites straight-alpha colour top (alpha 0..1) over bottom."""
    ta = top[3]
    ba = bottom[3]
    a = ta + ba * (1 - ta)
    if a == 0:
        return (0, 0, 0, 0)
    return tuple((top[i] * ta + bottom[i] * ba * (1 - ta)) / a for i in range(3)) + (a,)


def inside_pin(x, y, cx, cy, r):
    """A map pin: a round head of radius r at (cx, cy) and a point below it."""
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        return True
    tip = cy + 2.2 * r
    if cy <= y <= tip:
        half = r * (tip - y) / (tip - cy) * 0.95
        return abs(x - cx) <= half
    return False


def icon_shade(x, y):
    cx = cy = SIZE / 2
    dx, dy = x - cx, y - cy
    d = math.hypot(dx, dy)
    colour = (0, 0, 0, 0)
    # Spikes with knobs around the body.
    for k in range(10):
        ang = k * math.pi / 5 + math.pi / 10
        ux, uy = math.cos(ang), math.sin(ang)
        along = dx * ux + dy * uy
        across = abs(-dx * uy + dy * ux)
        if 18 <= along <= 27 and across <= 1.8:
            colour = over((150, 20, 25, 1), colour)
        kx, ky = cx + ux * 27.5, cy + uy * 27.5
        if math.hypot(x - kx, y - ky) <= 3.6:
            colour = over((205, 35, 40, 1), colour)
    # The body, lit from the upper left.
    if d <= 20:
        light = max(0.0, 1 - math.hypot(x - (cx - 7), y - (cy - 7)) / 30)
        colour = over((int(170 + 70 * light), int(25 + 60 * light), int(30 + 50 * light), 1), colour)
    if 19 <= d <= 20.6:
        colour = over((110, 10, 15, 1), colour)
    # The pin, white with a red dot.
    if inside_pin(x, y, cx, cy - 5, 7.5):
        colour = over((255, 255, 255, 1), colour)
        if math.hypot(x - cx, y - (cy - 5)) <= 3.0:
            colour = over((200, 30, 35, 1), colour)
    return colour


def heart(x, y, cx, cy, s):
    """The classic implicit heart curve, scaled by s around (cx, cy)."""
    u = (x - cx) / s
    v = -(y - cy) / s
    return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0


def picture_shade(x, y):
    # Pale blue field with a soft diagonal light.
    t = (x + y) / (2 * SIZE)
    colour = (int(205 + 30 * (1 - t)), int(225 + 20 * (1 - t)), 250, 1)
    cx, cy = 34, 34
    d = math.hypot(x - cx, y - cy)
    # Shadow, coin rim, coin face.
    if math.hypot(x - cx - 2.5, y - cy - 2.5) <= 25:
        colour = over((120, 140, 170, 0.55), colour)
    if d <= 25:
        colour = over((190, 140, 20, 1), colour)
    if d <= 21:
        light = max(0.0, 1 - math.hypot(x - (cx - 8), y - (cy - 8)) / 34)
        colour = over((int(225 + 30 * light), int(180 + 50 * light), int(40 + 60 * light), 1), colour)
    if 21 <= d <= 22:
        colour = over((160, 110, 10, 1), colour)
    if heart(x, y, cx, cy + 1, 13.5):
        colour = over((215, 30, 45, 1), colour)
        if math.hypot(x - (cx - 6), y - (cy - 4)) <= 3:
            colour = over((255, 160, 170, 0.8), colour)
    # A small coin slot above, as on a collecting box.
    if 26 <= x <= 42 and 3 <= y <= 6:
        colour = over((60, 70, 90, 1), colour)
    return colour


def png_bytes(rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bmp_bytes(rows):
    stride = (SIZE * 3 + 3) & ~3
    pixels = b""
    for row in reversed(rows):  # bottom-up
        line = b"".join(bytes((b, g, r)) for r, g, b, _ in row)
        pixels += line + b"\x00" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    offset = 14 + len(info)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + pixels


def c_array(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "const unsigned char %s[] = {\n%s\n};\nconst std::size_t %sSize = sizeof(%s);\n" % (
        name, "\n".join(lines), name, name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    icon = png_bytes(render(icon_shade))
    picture = bmp_bytes([[px[:3] + (255,) for px in row] for row in render(picture_shade)])
    out = os.path.join(here, "..", "art_data.cpp")
    with open(out, "w") as f:
        f.write("// Generated by res/art/make_art.py: the program icon (PNG) and the donation picture\n"
                "// (24-bit BMP), both 64 x 64. Edit the script, not this file.\n"
                "#include \"res/art_data.h\"\n\nnamespace res {\n\n")
        f.write(c_array("kProgramIconPng", icon))
        f.write("\n")
        f.write(c_array("kDonationPictureBmp", picture))
        f.write("\n}  // namespace res\n")
    preview = os.environ.get("ART_PREVIEW")  # a folder to also receive the two files
    if preview:
        for name, data in (("icon101.png", icon), ("bitmap108.bmp", picture)):
            with open(os.path.join(preview, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
