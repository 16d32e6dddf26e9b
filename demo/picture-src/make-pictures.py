#!/usr/bin/env python3
"""Draws the demo game's pictures and writes them as palette PNGs (standard library only).

    python3 demo/picture-src/make-pictures.py [OUT_DIR]

OUT_DIR defaults to demo/. It writes
  data0/bg/field.png       800 x 600 background: a field at dusk with hills, trees and a house
  anim-src/girl-sheet.png  300 x 400 sprite sheet for the girl (see anim-src/girl.txt):
                           body at 0,0-200,400; parts in the column at x 200:
                           eyes open   200,0-280,30     eyes closed 200,30-280,60
                           mouth       200,60-232,80    smile       240,60-272,80
                           cheek       200,80-220,90
  anim-src/window-frame.png  760 x 176 dialogue window (see anim-src/window.txt): a frame with a
                           transparent inside at 0,0-760,160, and a "more" arrow at 0,160-16,176

Everything is flat colours on an indexed palette, so the files stay small. Running it again gives
the same bytes.
"""

import math
import os
import struct
import sys
import zlib


class Canvas:
    """An indexed picture: colours go into the palette as they are first used."""

    def __init__(self, width, height, transparent=False):
        self.width = width
        self.height = height
        self.palette = []
        self.index = {}
        self.transparent = transparent
        if transparent:
            self.colour((0, 0, 0, 0))
        self.pixels = bytearray(width * height)

    def colour(self, rgba):
        if len(rgba) == 3:
            rgba = (rgba[0], rgba[1], rgba[2], 255)
        rgba = tuple(int(max(0, min(255, round(c)))) for c in rgba)
        if rgba not in self.index:
            if len(self.palette) == 256:
                raise ValueError("more than 256 colours")
            self.index[rgba] = len(self.palette)
            self.palette.append(rgba)
        return self.index[rgba]

    def put(self, x, y, rgb):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = self.colour(rgb)

    def get(self, x, y):
        return self.palette[self.pixels[y * self.width + x]]

    def fill(self, inside, rgb, box=None):
        """Paints every pixel (x, y) of the box (x1, y1, x2, y2) for which inside(x, y) holds."""
        c = self.colour(rgb)
        x1, y1, x2, y2 = box if box else (0, 0, self.width, self.height)
        x1, y1 = max(0, int(x1)), max(0, int(y1))
        x2, y2 = min(self.width, int(math.ceil(x2))), min(self.height, int(math.ceil(y2)))
        for y in range(y1, y2):
            row = y * self.width
            for x in range(x1, x2):
                if inside(x + 0.5, y + 0.5):
                    self.pixels[row + x] = c

    def rect(self, x1, y1, x2, y2, rgb):
        self.fill(lambda x, y: True, rgb, (x1, y1, x2, y2))

    def ellipse(self, cx, cy, rx, ry, rgb):
        self.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, rgb,
                  (cx - rx, cy - ry, cx + rx + 1, cy + ry + 1))

    def polygon(self, points, rgb):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                (xi, yi), (xj, yj) = points[i], points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit

        self.fill(inside, rgb, (min(xs), min(ys), max(xs) + 1, max(ys) + 1))

    def curve(self, f, x1, x2, thickness, rgb):
        """A line y = f(x) from x1 to x2, thickness pixels thick."""
        c = self.colour(rgb)
        steps = int((x2 - x1) * 4) + 1
        for s in range(steps + 1):
            x = x1 + (x2 - x1) * s / steps
            y = f(x)
            for dy in range(thickness):
                for dx in range(thickness):
                    px, py = int(x - thickness / 2 + dx + 0.5), int(y - thickness / 2 + dy + 0.5)
                    if 0 <= px < self.width and 0 <= py < self.height:
                        self.pixels[py * self.width + px] = c

    def outline(self, rgb, box):
        """Gives every transparent pixel of the box next to a drawn one the colour rgb."""
        c = self.colour(rgb)
        x1, y1, x2, y2 = box
        marks = []
        for y in range(y1, y2):
            for x in range(x1, x2):
                if self.pixels[y * self.width + x] != 0:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if x1 <= nx < x2 and y1 <= ny < y2:
                        v = self.pixels[ny * self.width + nx]
                        if v != 0 and v != c:
                            marks.append(y * self.width + x)
                            break
        for m in marks:
            self.pixels[m] = c

    def png(self):
        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        raw = bytearray()
        for y in range(self.height):
            raw.append(0)  # no filter: flat colours compress best as they are
            raw += self.pixels[y * self.width:(y + 1) * self.width]
        out = b"\x89PNG\r\n\x1a\n"
        out += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 3, 0, 0, 0))
        out += chunk(b"PLTE", b"".join(bytes(p[:3]) for p in self.palette))
        alphas = [p[3] for p in self.palette]
        if any(a != 255 for a in alphas):
            while alphas and alphas[-1] == 255:
                alphas.pop()
            out += chunk(b"tRNS", bytes(alphas))
        out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        out += chunk(b"IEND", b"")
        return out


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def band(t, bands):
    """t from 0 to 1 rounded down to one of `bands` steps, so gradients use few colours."""
    return min(bands - 1, int(t * bands)) / (bands - 1)


def background():
    w, h = 800, 600
    c = Canvas(w, h)
    horizon = 390
    top, low = (34, 48, 112), (250, 176, 132)
    # Sky: a banded gradient from deep blue down to the warm glow over the horizon.
    for y in range(horizon):
        col = c.colour(mix(top, low, band((y / horizon) ** 1.4, 40)))
        c.pixels[y * w:(y + 1) * w] = bytes([col]) * w
    # A few stars in the upper sky.
    for i in range(40):
        x = (i * 197 + 53) % w
        y = (i * 71 + 17) % 150
        c.put(x, y, (235, 235, 255))
        if i % 5 == 0:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                c.put(x + dx, y + dy, (200, 200, 240))
    # The setting sun with two rings of glow.
    sx, sy = 600, 350
    for r, col in ((86, (252, 196, 150)), (64, (255, 214, 160)), (44, (255, 238, 190))):
        c.ellipse(sx, sy, r, r, col)
    # Clouds: rows of overlapping ellipses, a lit top over a shaded underside.
    for cx, cy, s in ((170, 120, 1.0), (470, 80, 0.8), (700, 190, 0.7), (330, 230, 0.6)):
        for dx, dy, rx, ry in ((-50, 8, 40, 18), (0, 0, 55, 26), (48, 6, 42, 20), (90, 12, 30, 14)):
            c.ellipse(cx + dx * s, cy + dy * s + 4 * s, rx * s, ry * s, (196, 140, 160))
        for dx, dy, rx, ry in ((-50, 8, 40, 18), (0, 0, 55, 26), (48, 6, 42, 20), (90, 12, 30, 14)):
            c.ellipse(cx + dx * s, cy + dy * s - 2 * s, rx * s * 0.92, ry * s * 0.8,
                      (255, 214, 206))
    # Far mountains, then nearer hills, each a sum of waves.
    def ridge(base, parts):
        return lambda x: base + sum(a * math.sin(x / l + p) for a, l, p in parts)

    far = ridge(330, ((28, 90, 0.3), (14, 37, 1.1), (6, 13, 2.0)))
    c.fill(lambda x, y: y >= far(x), (118, 96, 150), (0, 250, w, horizon + 1))
    c.rect(0, horizon, w, h, (118, 96, 150))
    mid = ridge(395, ((18, 120, 2.0), (9, 45, 0.4)))
    c.fill(lambda x, y: y >= mid(x), (84, 110, 120), (0, 340, w, h))
    near = ridge(440, ((22, 150, 1.3), (7, 51, 0.2)))
    ground_top, ground_low = (96, 150, 84), (54, 104, 58)
    for y in range(400, h):
        col = mix(ground_top, ground_low, band((y - 400) / (h - 400), 12))
        c.fill(lambda x, yy: yy >= near(x), col, (0, y, w, y + 1))
    # A path winding towards the hills.
    c.polygon([(330, h), (520, h), (430, 470), (405, 452), (396, 452), (402, 470)], (196, 170, 120))
    c.polygon([(360, h), (470, h), (420, 480), (408, 468)], (214, 190, 140))
    # A small house on the right hill with a lit window.
    hx, hy = 650, 418
    c.rect(hx, hy, hx + 70, hy + 44, (200, 180, 160))
    c.polygon([(hx - 10, hy + 2), (hx + 35, hy - 32), (hx + 80, hy + 2)], (150, 62, 58))
    c.rect(hx + 10, hy + 14, hx + 26, hy + 30, (255, 220, 120))
    c.rect(hx + 42, hy + 16, hx + 58, hy + 44, (110, 80, 60))
    # Pine trees on the left, darker towards the front.
    for tx, ty, s, col in ((60, 470, 1.0, (40, 84, 60)), (130, 455, 0.8, (46, 94, 66)),
                            (20, 520, 1.3, (30, 70, 50)), (740, 540, 1.1, (32, 72, 52))):
        c.rect(tx - 5 * s, ty - 10 * s, tx + 5 * s, ty + 12 * s, (90, 60, 44))
        for k in range(3):
            top_y = ty - (110 - k * 30) * s
            half = (26 + k * 12) * s
            c.polygon([(tx, top_y), (tx + half, top_y + 52 * s), (tx - half, top_y + 52 * s)], col)
    # Flowers scattered in the grass.
    for i in range(60):
        x = (i * 131 + 29) % w
        y = 480 + (i * 53) % 115
        if 320 < x < 530:
            continue
        col = ((250, 240, 120), (250, 160, 180), (240, 240, 250))[i % 3]
        c.ellipse(x, y, 2.5, 2.5, col)
    return c


SKIN, SKIN_SHADE = (255, 224, 200), (240, 196, 172)
HAIR, HAIR_LIGHT = (92, 56, 52), (128, 80, 70)
DRESS, DRESS_SHADE = (70, 110, 190), (52, 86, 156)
LINE = (50, 34, 40)


def sheet():
    c = Canvas(300, 400, transparent=True)
    # Hair behind the head and down the back.
    c.ellipse(100, 100, 66, 70, HAIR)
    c.polygon([(36, 100), (164, 100), (160, 236), (132, 228), (100, 240), (68, 228), (40, 236)],
              HAIR)
    # Legs and shoes.
    c.rect(78, 330, 94, 384, SKIN)
    c.rect(106, 330, 122, 384, SKIN)
    c.ellipse(84, 388, 14, 8, (110, 50, 50))
    c.ellipse(116, 388, 14, 8, (110, 50, 50))
    # Arms, a little apart from the body, with hands.
    c.polygon([(66, 176), (78, 184), (60, 292), (46, 288)], SKIN)
    c.polygon([(134, 176), (122, 184), (140, 292), (154, 288)], SKIN)
    c.ellipse(52, 296, 9, 10, SKIN)
    c.ellipse(148, 296, 9, 10, SKIN)
    # The dress: sleeves, skirt with a shaded fold, white collar and a red ribbon.
    c.polygon([(72, 168), (128, 168), (146, 212), (120, 206), (80, 206), (54, 212)], DRESS)
    c.polygon([(80, 200), (120, 200), (168, 340), (32, 340)], DRESS)
    c.polygon([(100, 210), (112, 340), (88, 340)], DRESS_SHADE)
    c.rect(32, 332, 168, 342, (240, 240, 250))
    c.polygon([(82, 166), (118, 166), (100, 190)], (245, 245, 250))
    c.polygon([(100, 182), (86, 174), (86, 192)], (210, 50, 60))
    c.polygon([(100, 182), (114, 174), (114, 192)], (210, 50, 60))
    c.ellipse(100, 182, 4, 4, (180, 36, 48))
    # Neck and face.
    c.rect(90, 150, 110, 172, SKIN_SHADE)
    c.ellipse(100, 106, 52, 56, SKIN)
    # Fringe: a cap of hair with pointed locks over the forehead, and side locks.
    c.fill(lambda x, y: ((x - 100) / 58) ** 2 + ((y - 92) / 50) ** 2 <= 1.0 and y < 84,
           HAIR, (40, 40, 160, 84))
    for lx in range(52, 150, 16):
        c.polygon([(lx - 2, 82), (lx + 18, 82), (lx + 6, 100)], HAIR)
    c.polygon([(46, 84), (60, 84), (56, 150), (44, 140)], HAIR)
    c.polygon([(154, 84), (140, 84), (144, 150), (156, 140)], HAIR)
    c.curve(lambda x: 60 - 0.004 * (x - 92) ** 2, 66, 118, 3, HAIR_LIGHT)
    c.outline(LINE, (0, 0, 200, 400))

    # Eyes open (80 x 30 at 200,0; the eyes sit at 20,16 and 60,16 of the box).
    for ex in (220, 260):
        c.ellipse(ex, 17, 7, 10, (60, 40, 70))
        c.ellipse(ex, 19, 5, 7, (90, 70, 150))
        c.ellipse(ex - 2, 13, 2.5, 2.5, (255, 255, 255))
        c.curve(lambda x, ex=ex: 6 + 0.03 * (x - ex) ** 2, ex - 10, ex + 10, 2, LINE)
    # Eyes closed: a lid line curving down a little.
    for ex in (220, 260):
        c.curve(lambda x, ex=ex: 48 - 0.03 * (x - ex) ** 2, ex - 10, ex + 10, 2, LINE)
    # Mouths (32 x 20): a small calm line and an open smile.
    c.curve(lambda x: 70 + 0.02 * (x - 216) ** 2, 211, 221, 2, (170, 80, 80))
    c.fill(lambda x, y: y >= 66 and ((x - 256) / 9) ** 2 + ((y - 66) / 8) ** 2 <= 1.0,
           (190, 70, 80), (240, 60, 272, 80))
    c.fill(lambda x, y: y >= 70 and ((x - 256) / 6) ** 2 + ((y - 72) / 3) ** 2 <= 1.0,
           (240, 130, 140), (240, 60, 272, 80))
    # A blushing cheek (20 x 10).
    c.ellipse(210, 85, 9, 4, (250, 170, 170))
    return c


def window_frame():
    # The dialogue window's frame: light edges around a transparent inside (the window's dark
    # glass is a fill of the animation), and below it the arrow that shows a full page.
    c = Canvas(760, 176, transparent=True)
    c.rect(0, 0, 760, 3, (200, 210, 235))
    c.rect(0, 157, 760, 160, (120, 130, 170))
    c.rect(0, 0, 3, 160, (200, 210, 235))
    c.rect(757, 0, 760, 160, (120, 130, 170))
    c.rect(6, 6, 754, 7, (90, 110, 160))
    c.fill(lambda x, y: 2 <= y - 160 <= 13 and abs(x - 8) <= (13 - (y - 160)) * 0.6,
           (250, 230, 140), (0, 160, 16, 176))
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    for rel, picture in (("data0/bg/field.png", background()),
                         ("anim-src/girl-sheet.png", sheet()),
                         ("anim-src/window-frame.png", window_frame())):
        path = os.path.join(out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = picture.png()
        with open(path, "wb") as f:
            f.write(data)
        print(f"{path}: {picture.width} x {picture.height}, {len(picture.palette)} colours, "
              f"{len(data)} bytes")


if __name__ == "__main__":
    main()
