#!/usr/bin/env python3
"""Draws the images of the song lists, their cells and the star flight into resources/ (one PNG
each, named as the screens ask for them). Shapes are sampled 4x4 per pixel; run it again after
changing a shape and commit the PNGs."""
import math
import os
import struct
import zlib

SAMPLES = 4
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def png(width, height, pixels):
    raw = b"".join(b"\x00" + bytes(c for px in pixels[y * width:(y + 1) * width] for c in px) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def render(name, width, height, paint):
    """paint(x, y) gives (r, g, b, a) floats or None; colours are composed over transparency."""
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = paint(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c:
                        acc[0] += c[0] * c[3]
                        acc[1] += c[1] * c[3]
                        acc[2] += c[2] * c[3]
                        acc[3] += c[3]
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a > 0:
                px_ = [acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], a]
            else:
                px_ = [0, 0, 0, 0]
            pixels.append(tuple(max(0, min(255, int(round(v * 255)))) for v in px_))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png(width, height, pixels))


def star_polygon(cx, cy, outer, inner):
    pts = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        ang = -math.pi / 2 + i * math.pi / 5
        pts.append((cx + r * math.cos(ang), cy + r * math.sin(ang)))
    return pts


def inside(pts, x, y):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def seg_dist(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def outline_dist(pts, x, y):
    return min(seg_dist(x, y, pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts)))


GOLD = (1.0, 0.76, 0.1, 1.0)
GREY = (0.62, 0.62, 0.64, 1.0)
BLUE = (0.23, 0.42, 0.72, 1.0)
RED = (0.85, 0.2, 0.2, 1.0)
WHITE = (1.0, 1.0, 1.0, 1.0)


def star(name, size, fill=None, stroke=None, alpha=1.0, dot=None):
    pts = star_polygon(size / 2, size / 2 + size * 0.04, size * 0.47, size * 0.2)

    def paint(x, y):
        if dot and math.hypot(x - size / 2, y - size * 0.56) < size * 0.09:
            return dot
        if fill and inside(pts, x, y):
            return fill[:3] + (fill[3] * alpha,)
        if stroke and outline_dist(pts, x, y) < size * 0.05:
            return stroke[:3] + (stroke[3] * alpha,)
        return None

    render(name, size, size, paint)


def rounded(x, y, w, h, r, px, py):
    qx = max(abs(px - (x + w / 2)) - (w / 2 - r), 0)
    qy = max(abs(py - (y + h / 2)) - (h / 2 - r), 0)
    return math.hypot(qx, qy) <= r


def chevron(name, w, h, pointing_left, colour, box=None):
    if pointing_left:
        a, b, c = (w * 0.62, h * 0.22), (w * 0.38, h * 0.5), (w * 0.62, h * 0.78)
    else:
        a, b, c = (w * 0.3, h * 0.1), (w * 0.75, h * 0.5), (w * 0.3, h * 0.9)

    def paint(x, y):
        if min(seg_dist(x, y, a, b), seg_dist(x, y, b, c)) < max(1.2, h * 0.08):
            return colour
        if box and rounded(1, 1, w - 2, h - 2, 5, x, y):
            return box
        return None

    render(name, w, h, paint)


def vertical(name, w, h, top, bottom, line=None):
    def paint(x, y):
        if line and (y < 1 or y > h - 1):
            return line
        t = y / h
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))

    render(name, w, h, paint)


def segment_half(name, w, h, selected, favs):
    base = (0.2, 0.38, 0.68, 1.0) if selected else (0.93, 0.94, 0.96, 1.0)
    mark = WHITE if selected else GREY
    pts = star_polygon(w * 0.15, h / 2, h * 0.28, h * 0.12)

    def paint(x, y):
        if favs and inside(pts, x, y):
            return mark
        if not favs and 0.08 * w < x < 0.22 * w and any(abs(y - h * f) < 1.2 for f in (0.35, 0.5, 0.65)):
            return mark
        if rounded(0.5, 0.5, w - 1, h - 1, 6, x, y):
            return base
        return None

    render(name, w, h, paint)


def ring(name, size, colour):
    def paint(x, y):
        d = math.hypot(x - size / 2, y - size / 2)
        return colour if size * 0.3 < d < size * 0.48 else None

    render(name, size, size, paint)


def main():
    star("star_empty.png", 22, stroke=GREY)
    star("star_full.png", 22, fill=GOLD)
    star("star_downloading.png", 22, fill=GOLD, alpha=0.3)
    star("star_error.png", 22, stroke=RED, dot=RED)
    star("star.png", 20, stroke=WHITE)
    star("star_active.png", 20, fill=GOLD)

    def gear(x, y):
        d = math.hypot(x - 15, y - 15)
        ang = math.atan2(y - 15, x - 15)
        tooth = math.cos(ang * 8) > 0.3
        if d < 4:
            return None
        if d < 9 or (tooth and d < 12):
            return WHITE
        return None

    render("settingsButton.png", 30, 30, gear)

    def pencil(x, y):
        if seg_dist(x, y, (12, 22), (28, 8)) < 2.2:
            return WHITE
        if rounded(1, 1, 38, 28, 6, x, y):
            return (0.18, 0.32, 0.58, 1.0)
        return None

    render("edit_btn.png", 40, 30, pencil)
    chevron("disclosure.png", 9, 13, False, (0.55, 0.55, 0.58, 1.0))
    chevron("nav_bar_back_button.png", 50, 30, True, WHITE, box=(0.18, 0.32, 0.58, 1.0))
    vertical("navBarBg.png", 320, 44, (0.2, 0.36, 0.62, 1.0), (0.12, 0.24, 0.46, 1.0))
    vertical("cellBg.png", 10, 60, (1, 1, 1, 1), (0.95, 0.95, 0.96, 1), line=(0.85, 0.85, 0.87, 1))
    vertical("gray_row_bg.png", 320, 55, (0.96, 0.96, 0.97, 1), (0.93, 0.93, 0.94, 1))

    def avatar(x, y):
        if math.hypot(x - 30, y - 23) < 11:
            return (0.75, 0.76, 0.78, 1)
        if y > 38 and ((x - 30) / 22) ** 2 + ((y - 60) / 20) ** 2 < 1:
            return (0.75, 0.76, 0.78, 1)
        return (0.9, 0.9, 0.91, 1)

    render("no_avatar.png", 60, 60, avatar)
    for selected in (False, True):
        suffix = "_selected" if selected else ""
        segment_half("show_all_songs%s.png" % suffix, 150, 32, selected, False)
        segment_half("show_only_favs%s.png" % suffix, 150, 32, selected, True)

    def folder(x, y):
        if rounded(3, 6, 12, 6, 2, x, y) or rounded(3, 9, 26, 18, 2, x, y):
            return (0.95, 0.75, 0.3, 1)
        return None

    render("folder.png", 32, 32, folder)

    def page(x, y):
        if rounded(7, 3, 18, 26, 2, x, y):
            return (0.55, 0.55, 0.58, 1) if any(abs(y - l) < 0.7 and 10 < x < 22 for l in (10, 14, 18, 22)) else WHITE
        return None

    render("file.png", 32, 32, page)
    ring("spinner_gray.png", 20, (0.8, 0.8, 0.82, 1))
    ring("spinner_blue.png", 20, BLUE)

    def speaker(x, y):
        if 2 <= x <= 5 and 5 <= y <= 9:
            return BLUE
        if 5 <= x <= 8 and abs(y - 7) <= (x - 5) * 1.3 + 2:
            return BLUE
        if x > 9 and abs(math.hypot(x - 7, y - 7) - 5) < 0.8:
            return BLUE
        return None

    render("speaker.png", 14, 14, speaker)

    def download(x, y):
        if seg_dist(x, y, (15, 6), (15, 20)) < 1.6 or seg_dist(x, y, (9, 15), (15, 21)) < 1.6 or \
                seg_dist(x, y, (21, 15), (15, 21)) < 1.6 or seg_dist(x, y, (7, 25), (23, 25)) < 1.4:
            return BLUE
        return None

    render("download_all.png", 30, 30, download)


if __name__ == "__main__":
    main()
