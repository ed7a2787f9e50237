#!/usr/bin/env python3
"""Draws the pictures the sign-in, extras and settings screens name (the vinyl record, the form
panels, the sign-in backgrounds, the extras' icons and preview pages, the account buttons) and
writes them as PNG files beside this script. Shapes are sampled 4x4 per pixel."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def png(width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def save(name, width, height, paint, samples=SAMPLES):
    """paint(x, y) gives (r, g, b, a) floats 0..1 or None (transparent)."""
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    c = paint(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    if c is None:
                        continue
                    r, g, b, a = c
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                color = [acc[i] / acc[3] for i in range(3)]
            else:
                color = [0, 0, 0]
            row += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (*color, alpha))
        rows.append(bytes(row))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png(width, height, rows))


def rounded_rect(x, y, w, h, r):
    def inside(px, py):
        cx = min(max(px, x + r), x + w - r)
        cy = min(max(py, y + r), y + h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r and x <= px <= x + w and y <= py <= y + h
    return inside


def vinyl(size):
    c = size / 2

    def paint(x, y):
        d = math.hypot(x - c, y - c)
        if d > c - 1:
            return None
        if d < size * 0.05:
            return None
        if d < size * 0.18:
            return (0.82, 0.18, 0.16, 1)
        groove = 0.08 + 0.05 * (0.5 + 0.5 * math.sin(d * 1.7))
        shine = 0.12 * max(0.0, math.cos(math.atan2(y - c, x - c) * 2))
        v = groove + shine
        return (v, v, v, 1)
    return paint


def panel(w, h, line):
    body = rounded_rect(0.5, 0.5, w - 1, h - 1, 8)

    def paint(x, y):
        if not body(x, y):
            return None
        if line and abs(y - h / 2) < 0.5 and 8 < x < w - 8:
            return (0.78, 0.80, 0.84, 1)
        return (1, 1, 1, 0.92)
    return paint


def gradient(top, bottom, height):
    def paint(x, y):
        t = y / height
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3)) + (1,)
    return paint


def icon_note(size, color):
    def paint(x, y):
        u, v = x / size, y / size
        head = ((u - 0.38) / 0.17) ** 2 + ((v - 0.72) / 0.12) ** 2 <= 1
        stem = 0.50 <= u <= 0.56 and 0.18 <= v <= 0.72
        flag = 0.56 <= u <= 0.78 and 0.18 <= v <= 0.30 - (u - 0.56) * 0.3
        if head or stem or flag:
            return color
        if ((u - 0.5) ** 2 + (v - 0.5) ** 2) <= 0.24:
            return (0.95, 0.96, 0.97, 1)
        return None
    return paint


def icon_download(size, color):
    def paint(x, y):
        u, v = x / size, y / size
        shaft = 0.44 <= u <= 0.56 and 0.2 <= v <= 0.55
        head = v >= 0.5 and v <= 0.75 and abs(u - 0.5) <= (0.75 - v) * 0.9
        tray = 0.22 <= u <= 0.78 and 0.8 <= v <= 0.86
        if shaft or head or tray:
            return color
        if ((u - 0.5) ** 2 + (v - 0.5) ** 2) <= 0.24:
            return (0.95, 0.96, 0.97, 1)
        return None
    return paint


def icon_star(size, color):
    pts = []
    for i in range(10):
        r = 0.42 if i % 2 == 0 else 0.18
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((0.5 + r * math.cos(a), 0.52 + r * math.sin(a)))

    def inside(u, v):
        hit = False
        for i in range(len(pts)):
            (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % len(pts)]
            if (y1 > v) != (y2 > v) and u < (x2 - x1) * (v - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit

    def paint(x, y):
        u, v = x / size, y / size
        if inside(u, v):
            return color
        if ((u - 0.5) ** 2 + (v - 0.5) ** 2) <= 0.24:
            return (0.95, 0.96, 0.97, 1)
        return None
    return paint


def door(size, arrow_out):
    def paint(x, y):
        u, v = x / size, y / size
        frame = (0.2 <= u <= 0.3 or 0.2 <= v <= 0.28 or 0.72 <= v <= 0.8) and 0.2 <= u <= 0.6 and 0.2 <= v <= 0.8
        tip = 0.88 if arrow_out else 0.38
        shaft = 0.46 <= v <= 0.54 and 0.42 <= u <= 0.8
        head = abs(v - 0.5) <= 0.16 - abs(u - tip) * 1.2 and (u <= tip if arrow_out else u >= tip)
        if frame or shaft or head:
            return (0.35, 0.45, 0.6, 1)
        return None
    return paint


def screen_page(accent):
    bar = rounded_rect(0, 0, 220, 300, 10)

    def paint(x, y):
        if not bar(x, y):
            return None
        if y < 30:
            return (0.22, 0.3, 0.42, 1)
        row = int((y - 30) // 34)
        inset = (y - 30) % 34
        if inset < 2:
            return (0.85, 0.86, 0.88, 1)
        if 10 <= x <= 34 and 8 <= inset <= 28:
            return accent
        if 44 <= x <= 44 + 120 - (row % 3) * 25 and 12 <= inset <= 18:
            return (0.3, 0.3, 0.32, 1)
        if 44 <= x <= 140 and 22 <= inset <= 26:
            return (0.65, 0.65, 0.68, 1)
        return (1, 1, 1, 1)
    return paint


def main():
    save("vinil.png", 200, 200, vinyl(200))
    save("grid_with_line", 280, 90, panel(280, 90, True), 2)
    save("grid", 280, 90, panel(280, 90, False), 2)
    os.replace(os.path.join(HERE, "grid_with_line"), os.path.join(HERE, "grid_with_line.png"))
    os.replace(os.path.join(HERE, "grid"), os.path.join(HERE, "grid.png"))
    save("login_bg.png", 320, 480, gradient((0.10, 0.13, 0.20), (0.02, 0.03, 0.05), 480), 1)
    save("login_bg-568h@2x.png", 640, 1136, gradient((0.10, 0.13, 0.20), (0.02, 0.03, 0.05), 1136), 1)
    save("info_bg.png", 300, 56, lambda x, y: (1, 1, 1, 0.12) if rounded_rect(0, 0, 300, 56, 8)(x, y) else None, 2)
    save("lyrics.png", 64, 64, icon_note(64, (0.44, 0.74, 0.31, 1)))
    save("all_download.png", 64, 64, icon_download(64, (0.44, 0.74, 0.31, 1)))
    save("wish.png", 63, 63, icon_star(63, (0.95, 0.7, 0.15, 1)))
    save("exit.png", 36, 36, door(36, True))
    save("enter.png", 36, 36, door(36, False))
    for index, accent in ((3, (0.44, 0.74, 0.31, 1)), (4, (0.3, 0.6, 0.85, 1)), (5, (0.85, 0.45, 0.3, 1)),
                          (6, (0.6, 0.4, 0.8, 1))):
        save("screen%d.png" % index, 220, 300, screen_page(accent), 1)


if __name__ == "__main__":
    main()
