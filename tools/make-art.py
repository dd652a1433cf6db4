#!/usr/bin/env python3
"""Draws Vindóka's atom and writes every picture made from it.

One description of the motif (MOTIF below) is turned into a list of drawing
primitives (circles filled with radial gradients, half-ellipse strokes with a
linear gradient along the orbit's depth axis). The same primitives are

  * rasterised here, with analytic anti-aliasing, into
      resources/atom.bmp        280 x 210, 24 bit, on pure black
      resources/atom-385x281.bgra
                                the same, blown up to the window's picture
                                area and with its black see-through: raw
                                B G R A bytes, the layout of Qt's premultiplied
                                ARGB32 on little-endian machines, ready to
                                draw without decoding or converting
      resources/vindoka.ico     32 x 32, 16 colours (VGA palette) + AND mask
      resources/vindoka-32x32.rgba
                                the same, decoded (raw R G B A bytes): the
                                window's icon, read without an image plugin
      resources/icons/hicolor/<N>x<N>/apps/hu.vindoka.Vindoka.png
                                N = 16 32 48 64 128 256, RGBA
  * and written out as SVG elements into
      resources/icons/hicolor/scalable/apps/hu.vindoka.Vindoka.svg

Python 3 standard library only. The output is deterministic: running the
script twice gives byte-identical files.

Usage: tools/make-art.py [resources-dir]     (default: resources/ of the repo)
"""

import math
import os
import struct
import sys
import zlib

# ----------------------------------------------------------------------------
# The motif. Units: a 256 x 256 box centred on (0, 0), y pointing down.
# Colours are sRGB 0-255; gradient stops are (offset, (r, g, b), opacity).
# ----------------------------------------------------------------------------
CYAN = (0, 230, 255)
MOTIF = {
    # soft light around the nucleus
    "halo": {
        "r": 58,
        "stops": [(0.00, CYAN, 0.95), (0.64, CYAN, 0.60), (0.74, CYAN, 0.30),
                  (0.87, CYAN, 0.09), (1.00, CYAN, 0.0)],
    },
    # the shaded sphere, lit from the upper left
    "nucleus": {
        "r": 37,
        "focus": (-13.0, -15.0),
        "stops": [(0.00, (250, 255, 255), 1.0), (0.14, (170, 250, 255), 1.0),
                  (0.45, (0, 205, 240), 1.0), (0.80, (0, 120, 170), 1.0),
                  (1.00, (0, 72, 112), 1.0)],
    },
    # three orbits: same ellipse, turned by these angles (degrees, clockwise)
    "orbits": {
        "rx": 112,
        "ry": 34,
        "angles": [0, 60, 120],
        # strokes drawn one over the other, widest first. The stops run
        # across the orbit from its far edge (offset 0, away from the viewer)
        # to its near edge (offset 1). "glow" parts are left out where only
        # opaque pixels exist (the 16-colour icon); "min_px" keeps a stroke at
        # least that many pixels wide at small sizes (others fade instead).
        "strokes": [
            {"width": 11.0, "glow": True,
             "stops": [(0.0, CYAN, 0.025), (0.5, CYAN, 0.06), (1.0, CYAN, 0.10)]},
            {"width": 6.0, "glow": True,
             "stops": [(0.0, CYAN, 0.07), (0.5, CYAN, 0.15), (1.0, CYAN, 0.24)]},
            {"width": 3.2, "min_px": 1.0,
             "stops": [(0.0, (0, 150, 190), 0.75), (0.5, (0, 215, 250), 0.9),
                       (1.0, (60, 240, 255), 1.0)]},
            {"width": 1.3,
             "stops": [(0.0, (80, 200, 225), 0.5), (0.5, (190, 250, 255), 0.8),
                       (1.0, (235, 255, 255), 1.0)]},
        ],
    },
    # one electron on each orbit, at this parameter (degrees; 90 = nearest)
    "electrons": {
        "at": [205, 70, 325],
        "r": 6.5,
        "halo_r": 17,
        "stops": [(0.00, (255, 255, 255), 1.0), (0.35, (200, 255, 255), 1.0),
                  (0.75, (40, 220, 255), 1.0), (1.00, (0, 150, 200), 1.0)],
        "halo_stops": [(0.0, CYAN, 0.55), (0.4, CYAN, 0.2), (1.0, CYAN, 0.0)],
    },
}


def primitives(m):
    """The motif as an ordered list of drawing primitives, back to front."""
    o = m["orbits"]
    e = m["electrons"]
    back, front = [], []
    for k, angle in enumerate(o["angles"]):
        for half, bucket in (("back", back), ("front", front)):
            for w, st in enumerate(o["strokes"]):
                bucket.append({"kind": "arc", "orbit": k, "half": half,
                               "rx": o["rx"], "ry": o["ry"], "angle": angle,
                               "width": st["width"], "stops": st["stops"],
                               "glow": st.get("glow", False), "min_px": st.get("min_px", 0.0),
                               "gid": "orbit%d" % w})
    electrons_back, electrons_front = [], []
    for k, (angle, t) in enumerate(zip(o["angles"], e["at"])):
        tr = math.radians(t)
        u, v = o["rx"] * math.cos(tr), o["ry"] * math.sin(tr)
        a = math.radians(angle)
        x = round(u * math.cos(a) - v * math.sin(a), 3)
        y = round(u * math.sin(a) + v * math.cos(a), 3)
        depth = (1 + math.sin(tr)) / 2               # 0 far .. 1 near
        opacity = round(0.5 + 0.5 * depth, 3)
        bucket = electrons_front if math.sin(tr) > 0 else electrons_back
        bucket.append({"kind": "circle", "cx": x, "cy": y, "r": e["halo_r"], "glow": True,
                       "fx": x, "fy": y, "stops": e["halo_stops"],
                       "opacity": opacity, "gid": "ehalo%d" % k})
        bucket.append({"kind": "circle", "cx": x, "cy": y, "r": e["r"],
                       "fx": round(x - e["r"] * 0.35, 3), "fy": round(y - e["r"] * 0.4, 3),
                       "stops": e["stops"], "opacity": opacity, "gid": "electron%d" % k})
    h = m["halo"]
    n = m["nucleus"]
    return ([{"kind": "circle", "cx": 0, "cy": 0, "r": h["r"], "fx": 0, "fy": 0, "glow": True,
              "stops": h["stops"], "opacity": 1.0, "gid": "halo"}]
            + back + electrons_back
            + [{"kind": "circle", "cx": 0, "cy": 0, "r": n["r"],
                "fx": n["focus"][0], "fy": n["focus"][1],
                "stops": n["stops"], "opacity": 1.0, "gid": "nucleus"}]
            + front + electrons_front)


# ----------------------------------------------------------------------------
# Raster renderer
# ----------------------------------------------------------------------------
def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def sample(stops, t):
    """Colour (0-1 floats) and opacity of a gradient at t, SVG-style."""
    t = clamp01(t)
    if t <= stops[0][0]:
        _, c, a = stops[0]
        return c[0] / 255, c[1] / 255, c[2] / 255, a
    for (t0, c0, a0), (t1, c1, a1) in zip(stops, stops[1:]):
        if t <= t1:
            f = 0.0 if t1 == t0 else (t - t0) / (t1 - t0)
            return ((c0[0] + (c1[0] - c0[0]) * f) / 255,
                    (c0[1] + (c1[1] - c0[1]) * f) / 255,
                    (c0[2] + (c1[2] - c0[2]) * f) / 255,
                    a0 + (a1 - a0) * f)
    _, c, a = stops[-1]
    return c[0] / 255, c[1] / 255, c[2] / 255, a


def radial_t(x, y, cx, cy, r, fx, fy):
    """SVG radial gradient parameter with focal point (fx, fy)."""
    dx, dy = x - fx, y - fy
    ex, ey = fx - cx, fy - cy
    dd = dx * dx + dy * dy
    if dd == 0.0:
        return 0.0
    ed = ex * dx + ey * dy
    disc = ed * ed - dd * (ex * ex + ey * ey - r * r)
    lam = (-ed + math.sqrt(max(disc, 0.0))) / dd
    return 1.0 / lam if lam > 0 else 1.0


def closest_on_ellipse(a, b, px, py):
    """Nearest point of the ellipse (x/a)^2 + (y/b)^2 = 1 to (px, py)."""
    ax, ay = abs(px), abs(py)
    tx = ty = 0.70710678118654752
    for _ in range(4):
        x, y = a * tx, b * ty
        ex = (a * a - b * b) * tx ** 3 / a
        ey = (b * b - a * a) * ty ** 3 / b
        rx, ry = x - ex, y - ey
        qx, qy = ax - ex, ay - ey
        r = math.hypot(rx, ry)
        q = math.hypot(qx, qy)
        if q == 0.0:
            break
        tx = clamp01((qx * r / q + ex) / a)
        ty = clamp01((qy * r / q + ey) / b)
        t = math.hypot(tx, ty)
        tx, ty = tx / t, ty / t
    return math.copysign(a * tx, px), math.copysign(b * ty, py)


class Canvas:
    """Premultiplied RGBA float canvas. Pixel (i, j) has its centre at motif
    coordinates ((i + 0.5 - ox) / s, (j + 0.5 - oy) / s)."""

    def __init__(self, w, h, scale, ox, oy):
        self.w, self.h, self.s, self.ox, self.oy = w, h, scale, ox, oy
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]
        self._orbit_cache = {}

    def _box(self, x0, y0, x1, y1):
        s = self.s
        i0 = max(0, int(math.floor(x0 * s + self.ox)) - 1)
        i1 = min(self.w, int(math.ceil(x1 * s + self.ox)) + 1)
        j0 = max(0, int(math.floor(y0 * s + self.oy)) - 1)
        j1 = min(self.h, int(math.ceil(y1 * s + self.oy)) + 1)
        return i0, i1, j0, j1

    def _over(self, k, r, g, b, a):
        p = self.px[k]
        q = 1.0 - a
        p[0] = r * a + p[0] * q
        p[1] = g * a + p[1] * q
        p[2] = b * a + p[2] * q
        p[3] = a + p[3] * q

    def circle(self, pr):
        cx, cy, rad = pr["cx"], pr["cy"], pr["r"]
        s = self.s
        i0, i1, j0, j1 = self._box(cx - rad, cy - rad, cx + rad, cy + rad)
        for j in range(j0, j1):
            y = (j + 0.5 - self.oy) / s
            for i in range(i0, i1):
                x = (i + 0.5 - self.ox) / s
                d = math.hypot(x - cx, y - cy)
                cov = clamp01((rad - d) * s + 0.5)
                if cov <= 0.0:
                    continue
                t = radial_t(x, y, cx, cy, rad, pr["fx"], pr["fy"])
                r, g, b, a = sample(pr["stops"], t)
                a *= pr["opacity"] * cov
                if a > 0.0:
                    self._over(j * self.w + i, r, g, b, a)

    def _orbit(self, pr):
        """Per pixel of the orbit's box: (index, distance in px, v, front)."""
        key = (pr["orbit"], pr["rx"], pr["ry"], pr["angle"])
        if key in self._orbit_cache:
            return self._orbit_cache[key]
        rx, ry = pr["rx"], pr["ry"]
        reach = max(st["width"] for st in MOTIF["orbits"]["strokes"]) / 2 + 2 / self.s
        ang = math.radians(pr["angle"])
        ca, sa = math.cos(ang), math.sin(ang)
        hw = math.hypot(rx * ca, ry * sa) + reach
        hh = math.hypot(rx * sa, ry * ca) + reach
        i0, i1, j0, j1 = self._box(-hw, -hh, hw, hh)
        s = self.s
        out = []
        for j in range(j0, j1):
            y = (j + 0.5 - self.oy) / s
            for i in range(i0, i1):
                x = (i + 0.5 - self.ox) / s
                u = x * ca + y * sa          # into the orbit's own frame
                v = -x * sa + y * ca
                g = (u / rx) ** 2 + (v / ry) ** 2
                if g < 0.3 or g > 2.2:       # far from the curve: skip
                    continue
                qu, qv = closest_on_ellipse(rx, ry, u, v)
                d = math.hypot(u - qu, v - qv) * s
                if d > reach * s:
                    continue
                front = qv > 0 or (qv == 0 and v >= 0)
                out.append((j * self.w + i, d, v, front))
        self._orbit_cache[key] = out
        return out

    def arc(self, pr):
        want_front = pr["half"] == "front"
        ry = pr["ry"]
        wpx = pr["width"] * self.s
        op = 1.0
        if wpx < pr["min_px"]:
            wpx = pr["min_px"]
        elif wpx < 1.0:                   # keep hairlines one pixel wide, fainter
            op, wpx = wpx, 1.0
        h = wpx / 2 + 0.5
        for k, d, v, front in self._orbit(pr):
            if front != want_front:
                continue
            cov = clamp01(h - d)
            if cov <= 0.0:
                continue
            r, g, b, a = sample(pr["stops"], (v + ry) / (2 * ry))
            a *= op * cov
            if a > 0.0:
                self._over(k, r, g, b, a)

    def draw(self, prims, glows=True):
        for pr in prims:
            if glows or not pr.get("glow"):
                getattr(self, pr["kind"])(pr)
        return self


def render(w, h, scale, glows=True):
    return Canvas(w, h, scale, w / 2, h / 2).draw(primitives(MOTIF), glows)


def to8(x):
    return max(0, min(255, int(x * 255 + 0.5)))


# ----------------------------------------------------------------------------
# File writers
# ----------------------------------------------------------------------------
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (path, len(data)))


def png_bytes(canvas):
    rows = []
    for j in range(canvas.h):
        row = bytearray(b"\x00")          # filter: none
        for i in range(canvas.w):
            r, g, b, a = canvas.px[j * canvas.w + i]
            a8 = to8(a)
            if a8 == 0:
                row += b"\x00\x00\x00\x00"
            else:
                row += bytes((to8(r / a), to8(g / a), to8(b / a), a8))
        rows.append(bytes(row))

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


# On the black ground, anything dimmer than this becomes pure black. The
# window keys black out and shows its own (maroon) ground there, so the
# faintest glow would otherwise show as a dark fringe around the atom.
BLACK_CUT = 24


def bmp_bytes(canvas):
    """24-bit BMP of the picture laid on pure black."""
    w, h = canvas.w, canvas.h
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for j in range(h - 1, -1, -1):        # bottom-up
        row = bytearray()
        for i in range(w):
            r, g, b, _ = canvas.px[j * w + i]   # premultiplied = over black
            rgb = (to8(r), to8(g), to8(b))
            if max(rgb) < BLACK_CUT:
                rgb = (0, 0, 0)
            row += bytes((rgb[2], rgb[1], rgb[0]))
        row += b"\x00" * (stride - len(row))
        body += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def keyed_bytes(bmp, w, h):
    """The 24-bit BMP scaled to w x h by nearest neighbour with its black made
    transparent: rows top-down, 4 bytes B G R A a pixel, alpha 0 or 255.
    Each target pixel takes the source pixel under its centre, the step
    truncated to 16.16 fixed point as Qt's fast scaling does, so that the
    result matches the picture the program would scale itself pixel for
    pixel."""
    sw, sh = struct.unpack("<ii", bmp[18:26])
    stride = (sw * 3 + 3) & ~3
    offset = struct.unpack("<I", bmp[10:14])[0]
    step_x, step_y = (sw << 16) // w, (sh << 16) // h
    out = bytearray()
    for y in range(h):
        sy = sh - 1 - ((2 * y + 1) * step_y >> 17)    # the BMP is bottom-up
        row = bmp[offset + sy * stride:]
        for x in range(w):
            sx = (2 * x + 1) * step_x >> 17
            b, g, r = row[3 * sx:3 * sx + 3]
            out += bytes((b, g, r, 255)) if (r, g, b) != (0, 0, 0) else b"\x00\x00\x00\x00"
    return bytes(out)


def ico_decoded_bytes(ico):
    """The pixels of a 4-bpp icon from ico_bytes: rows top-down, 4 bytes
    R G B A a pixel, palette colours opaque where the AND mask is clear and
    transparent black where it is set."""
    w, h = ico[6], ico[7]
    start = struct.unpack("<I", ico[18:22])[0] + 40
    palette = [ico[start + 4 * k:start + 4 * k + 3][::-1] for k in range(16)]   # stored B G R
    xor = start + 64
    xor_stride = ((w + 1) // 2 + 3) & ~3
    and_stride = ((w + 7) // 8 + 3) & ~3
    andm = xor + xor_stride * h
    out = bytearray()
    for y in range(h):
        row = h - 1 - y                                 # stored bottom-up
        for x in range(w):
            if ico[andm + row * and_stride + x // 8] & (0x80 >> (x % 8)):
                out += b"\x00\x00\x00\x00"
            else:
                byte = ico[xor + row * xor_stride + x // 2]
                out += palette[byte >> 4 if x % 2 == 0 else byte & 15] + b"\xff"
    return bytes(out)


# The standard 16-colour VGA palette, in its usual order.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
       (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
       (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
       (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def nearest_vga(r, g, b):
    best, bi = None, 0
    for k, (pr, pg, pb) in enumerate(VGA):
        # weighted distance, closer to how bright colours look
        d = 2 * (r - pr) ** 2 + 4 * (g - pg) ** 2 + 3 * (b - pb) ** 2
        if best is None or d < best:
            best, bi = d, k
    return bi


def ico_bytes(canvas, alpha_cut=0.4, dither=20.0):
    """32x32 4-bpp icon with the VGA palette and a 1-bpp AND mask. The canvas
    should hold only opaque parts (no glows): a 1-bit mask cannot show them."""
    w, h = canvas.w, canvas.h
    idx = [[0] * w for _ in range(h)]
    mask = [[1] * w for _ in range(h)]
    for j in range(h):
        for i in range(w):
            r, g, b, a = canvas.px[j * w + i]
            if a < alpha_cut:
                continue
            off = ((BAYER4[j % 4][i % 4] + 0.5) / 16 - 0.5) * dither
            idx[j][i] = nearest_vga(to8(r / a) + off, to8(g / a) + off, to8(b / a) + off)
            mask[j][i] = 0
    xor = bytearray()
    for j in range(h - 1, -1, -1):
        row = bytearray()
        for i in range(0, w, 2):
            row.append((idx[j][i] << 4) | idx[j][i + 1])
        row += b"\x00" * ((-len(row)) % 4)
        xor += row
    andm = bytearray()
    for j in range(h - 1, -1, -1):
        row = bytearray()
        for i in range(0, w, 8):
            byte = 0
            for k in range(8):
                byte = (byte << 1) | mask[j][i + k]
            row.append(byte)
        row += b"\x00" * ((-len(row)) % 4)
        andm += row
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA)
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0,
                       len(xor) + len(andm), 0, 0, 16, 0)
    image = info + palette + bytes(xor) + bytes(andm)
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 6 + 16)
    return head + entry + image


def fmt(x):
    s = ("%.3f" % x).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def svg_bytes(prims):
    defs, body, seen = [], [], set()

    def stops_xml(stops):
        return "".join('<stop offset="%s" stop-color="#%02x%02x%02x" stop-opacity="%s"/>'
                       % (fmt(t), c[0], c[1], c[2], fmt(a)) for t, c, a in stops)

    for pr in prims:
        if pr["kind"] == "circle":
            gid = pr["gid"]
            defs.append('<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" '
                        'r="%s" fx="%s" fy="%s">%s</radialGradient>'
                        % (gid, fmt(pr["cx"]), fmt(pr["cy"]), fmt(pr["r"]),
                           fmt(pr["fx"]), fmt(pr["fy"]), stops_xml(pr["stops"])))
            extra = "" if pr["opacity"] == 1.0 else ' opacity="%s"' % fmt(pr["opacity"])
            body.append('<circle cx="%s" cy="%s" r="%s" fill="url(#%s)"%s/>'
                        % (fmt(pr["cx"]), fmt(pr["cy"]), fmt(pr["r"]), gid, extra))
        else:
            gid = pr["gid"]
            rx, ry = pr["rx"], pr["ry"]
            if gid not in seen:
                seen.add(gid)
                defs.append('<linearGradient id="%s" gradientUnits="userSpaceOnUse" '
                            'x1="0" y1="%s" x2="0" y2="%s">%s</linearGradient>'
                            % (gid, fmt(-ry), fmt(ry), stops_xml(pr["stops"])))
            # front: from (rx, 0) through (0, ry) to (-rx, 0); back: the other way
            x0 = rx if pr["half"] == "front" else -rx
            body.append('<path d="M%s 0A%s %s 0 0 1 %s 0" transform="rotate(%s)" fill="none" '
                        'stroke="url(#%s)" stroke-width="%s"/>'
                        % (fmt(x0), fmt(rx), fmt(ry), fmt(-x0), fmt(pr["angle"]), gid,
                           fmt(pr["width"])))
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
            'viewBox="-128 -128 256 256">\n'
            '<title>Vindóka</title>\n<defs>\n' + "\n".join(defs) + "\n</defs>\n"
            + "\n".join(body) + "\n</svg>\n")
    return text.encode("utf-8")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    res = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    res = os.path.normpath(res)

    # atom.bmp: 280 x 210 on black; the motif's height (about 214 units with
    # its glow) fills the picture's with a few pixels to spare.
    bmp = render(280, 210, 0.94)
    data = bmp_bytes(bmp)
    assert data[54:57] == b"\x00\x00\x00", "bottom-left pixel must be black"
    write(os.path.join(res, "atom.bmp"), data)
    # The window's picture area is 385 x 281 pixels.
    write(os.path.join(res, "atom-385x281.bgra"), keyed_bytes(data, 385, 281))

    ico = ico_bytes(render(32, 32, 32 / 256, glows=False))
    write(os.path.join(res, "vindoka.ico"), ico)
    write(os.path.join(res, "vindoka-32x32.rgba"), ico_decoded_bytes(ico))

    for n in (16, 32, 48, 64, 128, 256):
        write(os.path.join(res, "icons", "hicolor", "%dx%d" % (n, n), "apps",
                           "hu.vindoka.Vindoka.png"), png_bytes(render(n, n, n / 256)))
    write(os.path.join(res, "icons", "hicolor", "scalable", "apps", "hu.vindoka.Vindoka.svg"),
          svg_bytes(primitives(MOTIF)))


if __name__ == "__main__":
    main()
