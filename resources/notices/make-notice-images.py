#!/usr/bin/env python3
"""Draws the two pictures of the files-sent notice (a dark rounded popup with a green tick, and one
page or a stack of pages leaving along an arrow) as PNG files in resources/, at the notice's size
of 309 x 59 points, with the list images' renderer. Run it again after a change; the files it
writes are kept in the tree."""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The list images' drawing: the PNG writer, the sampled renderer into resources/ and the distance
# to a segment.
_spec = importlib.util.spec_from_file_location("list_images", os.path.join(os.path.dirname(HERE), "lists",
                                                                          "make-list-images.py"))
_lists = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_lists)
render = _lists.render
seg_dist = _lists.seg_dist

WIDTH, HEIGHT = 309, 59
WHITE = (1, 1, 1, 1)
GREEN = (0.30, 0.72, 0.36, 1)
PAGE = (0.96, 0.96, 0.97, 1)
FOLD = (0.78, 0.80, 0.84, 1)
LINE = (0.62, 0.65, 0.70, 1)
BODY = (0.10, 0.11, 0.13, 0.88)
RIM = (1, 1, 1, 0.35)


def first(*painters):
    """The colour of the first painter that covers the point: painters go front to back."""
    def paint(x, y):
        for p in painters:
            c = p(x, y)
            if c:
                return c
        return None
    return paint


def stroke(points, width, colour):
    def p(x, y):
        d = min(seg_dist(x, y, points[i], points[i + 1]) for i in range(len(points) - 1))
        return colour if d <= width / 2 else None
    return p


def disc(cx, cy, r, colour):
    return lambda x, y: colour if math.hypot(x - cx, y - cy) <= r else None


def rounded_box(x0, y0, w, h, r, colour, rim=None, rim_width=1.0):
    def p(x, y):
        qx = max(abs(x - (x0 + w / 2)) - (w / 2 - r), 0)
        qy = max(abs(y - (y0 + h / 2)) - (h / 2 - r), 0)
        d = math.hypot(qx, qy)
        if d > r:
            return None
        return rim if rim and d > r - rim_width else colour
    return p


def page(x0, y0, w=20, h=28, fold=6):
    """A sheet with a folded top-right corner and three lines of writing."""
    def p(x, y):
        if not (x0 <= x <= x0 + w and y0 <= y <= y0 + h):
            return None
        cx, cy = x - (x0 + w - fold), y - y0
        if cx > 0 and cy < fold:
            if cx > cy:
                return None
            return FOLD
        for k in range(3):
            ly = y0 + 11 + k * 5
            if ly <= y <= ly + 1.6 and x0 + 4 <= x <= x0 + w - (4 if k < 2 else 9):
                return LINE
        return PAGE
    return p


def outline(painter, colour):
    """The painter's shape with a one-point rim of `colour` around it."""
    def p(x, y):
        if painter(x, y):
            return painter(x, y)
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            if painter(x + dx, y + dy):
                return colour
        return None
    return p


def notice(name, pages):
    tick = first(stroke([(21, 30), (28, 37), (41, 22)], 3.6, WHITE), disc(31, 29.5, 17, GREEN))
    sheets = [outline(page(70 + 7 * i, 11 + 5 * i), BODY) for i in reversed(range(pages))]
    arrow = first(stroke([(112, 29.5), (285, 29.5)], 2.4, RIM), stroke([(276, 22), (286, 29.5), (276, 37)], 2.4, RIM))
    render(name, WIDTH, HEIGHT,
           first(tick, *sheets, arrow, rounded_box(0.5, 0.5, WIDTH - 1, HEIGHT - 1, 11, BODY, rim=RIM)))


def main():
    notice("files_were_send_popup.png", 3)
    notice("file_was_send_popup.png", 1)


if __name__ == "__main__":
    main()
