#!/usr/bin/python3
# Writes testface.ttf beside this script: a tiny TrueType face of plain straight-edged glyphs
# for the platform-font tests, so that their pictures do not depend on the machine's fonts.
# Needs fontTools (Debian: python3-fonttools); the tests only read the committed output.
#
#   口 十 人        a ring, a cross and two slanted strokes (holes, straight and slanted edges)
#   、 「           with vertical alternates through the OpenType "vert" feature
#   。             no "vert" entry; its vertical presentation form U+FE12 is mapped instead
#   」             no vertical form at all
#
# The em is 1024 units (ascent 880, descent 144) and every glyph advances by the em.
import os

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1024
ASCENT = 880
DESCENT = 144


def polygon(pen, points):
    """One closed contour, clockwise (filled) or anticlockwise (a hole)."""
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def hole(x0, y0, x1, y1):
    return list(reversed(rect(x0, y0, x1, y1)))


def shifted(contour, dx, dy):
    return [(x + dx, y + dy) for x, y in contour]


COMMA = [(140, 160), (260, 180), (330, -40), (200, -60)]
RING = [rect(100, -60, 340, 180), hole(160, 0, 280, 120)]

GLYPHS = {
    ".notdef": [],
    "space": [],
    "uni53E3": [rect(160, -40, 864, 720), hole(288, 88, 736, 592)],  # 口
    "uni5341": [rect(96, 280, 928, 400), rect(448, -100, 576, 820)],  # 十
    "uni4EBA": [  # 人
        [(448, 820), (576, 820), (220, -100), (80, -100)],
        [(500, 560), (620, 560), (944, -100), (804, -100)],
    ],
    "uni3001": [COMMA],  # 、 at the bottom left
    "uni3001.vert": [shifted(COMMA, 560, 660)],  # at the top right
    "uni300C": [rect(520, 200, 640, 820), rect(520, 700, 900, 820)],  # 「
    "uni300C.vert": [rect(200, 600, 880, 720), rect(760, 200, 880, 720)],  # turned a quarter
    "uni3002": RING,  # 。 at the bottom left
    "uniFE12": [shifted(c, 580, 640) for c in RING],  # ︒ at the top right
    "uni300D": [rect(380, -100, 500, 520), rect(120, -100, 500, 20)],  # 」
}

CMAP = {
    0x20: "space",
    0x53E3: "uni53E3",
    0x5341: "uni5341",
    0x4EBA: "uni4EBA",
    0x3001: "uni3001",
    0x300C: "uni300C",
    0x3002: "uni3002",
    0xFE12: "uniFE12",
    0x300D: "uni300D",
}

FEATURES = """
languagesystem DFLT dflt;
languagesystem hani dflt;
languagesystem kana dflt;
feature vert {
    sub uni3001 by uni3001.vert;
    sub uni300C by uni300C.vert;
} vert;
"""


def main():
    order = list(GLYPHS)
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(CMAP)
    glyphs = {}
    for name, contours in GLYPHS.items():
        pen = TTGlyphPen(None)
        for contour in contours:
            polygon(pen, contour)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    metrics = {}
    for name in order:
        glyph = glyphs[name]
        glyph.recalcBounds(fb.font["glyf"])
        metrics[name] = (EM, getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({"familyName": "Suzuri Test Face", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT,
                usWinDescent=DESCENT)
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, FEATURES)
    # Fixed dates, so that running the script again gives the same bytes.
    fb.updateHead(created=0, modified=0)
    fb.font.recalcTimestamp = False
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testface.ttf")
    fb.save(out)
    print(out)


if __name__ == "__main__":
    main()
