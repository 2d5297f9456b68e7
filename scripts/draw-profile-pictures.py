#!/usr/bin/python3
"""Draws the pictures of the profile library: list icons and device pictures.

Every "Icon" (16 x 16) and "Appearance" (240 x 120) path that resources/Profiles/index.xml
names is drawn, plus Profiles/Devices/default.png (shown while nothing is chosen) and
Profiles/Icons/Default.png (the icon the library gives every user-defined profile). A picture's
look follows its file name: the family (HD video, general video, audio, phone, tablet, game
console, TV, DVD, sharing, user defined) picks the glyph and the colour, the rest of the name
(MP4, Smart, Handheld, ...) is written on the device picture. Icons keep their background fully
transparent and never use pure black, which the profile lists take as their mask colour.

Usage: draw-profile-pictures.py [--out FOLDER]   (default: resources)
The output depends only on index.xml and the font, so running it again reproduces the pictures.
"""

import argparse
import os
import re
import xml.etree.ElementTree as ET

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SS = 4
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# family: (name prefix, colour)
FAMILIES = [
    ("HDVideo", (200, 70, 60)),
    ("GeneralAudio", (64, 150, 90)),
    ("Audio", (64, 150, 90)),
    ("GeneralVideo", (86, 140, 204)),
    ("General", (86, 140, 204)),
    ("Phone", (120, 96, 190)),
    ("Tablet", (70, 130, 160)),
    ("Console", (210, 120, 40)),
    ("TV", (60, 90, 140)),
    ("DVD", (150, 110, 60)),
    ("Sharing", (200, 60, 110)),
    ("UserDefined", (110, 118, 130)),
]
DARK = (36, 40, 48, 255)
WHITE = (255, 255, 255, 255)


def family_of(stem):
    for prefix, colour in FAMILIES:
        if stem.startswith(prefix):
            return prefix, colour, stem[len(prefix):]
    return "General", (86, 140, 204), stem


def glyph(d, family, x, y, s, colour):
    """The family's glyph in the square (x, y, s)."""
    c = colour + (255,)
    if family in ("HDVideo", "GeneralVideo", "General"):
        d.rounded_rectangle((x, y + s * 0.18, x + s, y + s * 0.82), radius=s * 0.08, fill=c)
        for k in range(4):
            hx = x + s * (0.08 + 0.24 * k)
            d.rectangle((hx, y + s * 0.24, hx + s * 0.1, y + s * 0.32), fill=WHITE)
            d.rectangle((hx, y + s * 0.68, hx + s * 0.1, y + s * 0.76), fill=WHITE)
        d.polygon([(x + s * 0.4, y + s * 0.38), (x + s * 0.64, y + s * 0.5), (x + s * 0.4, y + s * 0.62)], fill=WHITE)
    elif family in ("Audio", "GeneralAudio"):
        d.ellipse((x + s * 0.08, y + s * 0.6, x + s * 0.44, y + s * 0.92), fill=c)
        d.ellipse((x + s * 0.56, y + s * 0.5, x + s * 0.92, y + s * 0.82), fill=c)
        d.rectangle((x + s * 0.34, y + s * 0.12, x + s * 0.44, y + s * 0.76), fill=c)
        d.rectangle((x + s * 0.82, y + s * 0.04, x + s * 0.92, y + s * 0.66), fill=c)
        d.polygon([(x + s * 0.34, y + s * 0.12), (x + s * 0.92, y + s * 0.04), (x + s * 0.92, y + s * 0.2),
                   (x + s * 0.34, y + s * 0.28)], fill=c)
    elif family == "Phone":
        d.rounded_rectangle((x + s * 0.26, y + s * 0.04, x + s * 0.74, y + s * 0.96), radius=s * 0.1, fill=c)
        d.rectangle((x + s * 0.32, y + s * 0.14, x + s * 0.68, y + s * 0.78), fill=WHITE)
        d.ellipse((x + s * 0.45, y + s * 0.83, x + s * 0.55, y + s * 0.91), fill=WHITE)
    elif family == "Tablet":
        d.rounded_rectangle((x + s * 0.12, y + s * 0.06, x + s * 0.88, y + s * 0.94), radius=s * 0.1, fill=c)
        d.rectangle((x + s * 0.2, y + s * 0.14, x + s * 0.8, y + s * 0.8), fill=WHITE)
        d.ellipse((x + s * 0.45, y + s * 0.83, x + s * 0.55, y + s * 0.91), fill=WHITE)
    elif family == "Console":
        d.rounded_rectangle((x + s * 0.04, y + s * 0.26, x + s * 0.96, y + s * 0.78), radius=s * 0.24, fill=c)
        d.rectangle((x + s * 0.2, y + s * 0.46, x + s * 0.4, y + s * 0.54), fill=WHITE)
        d.rectangle((x + s * 0.26, y + s * 0.4, x + s * 0.34, y + s * 0.6), fill=WHITE)
        d.ellipse((x + s * 0.62, y + s * 0.38, x + s * 0.72, y + s * 0.48), fill=WHITE)
        d.ellipse((x + s * 0.72, y + s * 0.52, x + s * 0.82, y + s * 0.62), fill=WHITE)
    elif family == "TV":
        d.rounded_rectangle((x + s * 0.04, y + s * 0.1, x + s * 0.96, y + s * 0.74), radius=s * 0.06, fill=c)
        d.rectangle((x + s * 0.12, y + s * 0.18, x + s * 0.88, y + s * 0.66), fill=WHITE)
        d.rectangle((x + s * 0.44, y + s * 0.74, x + s * 0.56, y + s * 0.86), fill=c)
        d.rectangle((x + s * 0.26, y + s * 0.86, x + s * 0.74, y + s * 0.94), fill=c)
    elif family == "DVD":
        d.ellipse((x + s * 0.04, y + s * 0.04, x + s * 0.96, y + s * 0.96), fill=c)
        d.ellipse((x + s * 0.3, y + s * 0.3, x + s * 0.7, y + s * 0.7), fill=WHITE)
        d.ellipse((x + s * 0.42, y + s * 0.42, x + s * 0.58, y + s * 0.58), fill=c)
    elif family == "Sharing":
        d.ellipse((x + s * 0.06, y + s * 0.4, x + s * 0.46, y + s * 0.8), fill=c)
        d.ellipse((x + s * 0.28, y + s * 0.18, x + s * 0.74, y + s * 0.64), fill=c)
        d.ellipse((x + s * 0.54, y + s * 0.38, x + s * 0.94, y + s * 0.78), fill=c)
        d.rectangle((x + s * 0.26, y + s * 0.6, x + s * 0.74, y + s * 0.8), fill=c)
        d.polygon([(x + s * 0.5, y + s * 0.32), (x + s * 0.66, y + s * 0.52), (x + s * 0.34, y + s * 0.52)], fill=WHITE)
    else:  # user defined: a person
        d.ellipse((x + s * 0.32, y + s * 0.06, x + s * 0.68, y + s * 0.42), fill=c)
        d.pieslice((x + s * 0.1, y + s * 0.48, x + s * 0.9, y + s * 1.28), 180, 360, fill=c)


def draw_icon(path, stem):
    family, colour, _ = family_of(stem)
    big = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
    glyph(ImageDraw.Draw(big), family, 0, 0, 16 * SS, colour)
    small = big.resize((16, 16), Image.LANCZOS)
    # Keep fully transparent pixels transparent black, and no visible pixel pure black.
    pixels = small.load()
    for yy in range(16):
        for xx in range(16):
            r, g, b, a = pixels[xx, yy]
            if a == 0:
                pixels[xx, yy] = (0, 0, 0, 0)
            elif (r, g, b) == (0, 0, 0):
                pixels[xx, yy] = (1, 1, 1, a)
    small.save(path, optimize=False)


def label_of(stem):
    family, _, rest = family_of(stem)
    words = {"HDVideo": "HD", "Audio": "Audio", "GeneralAudio": "Audio", "GeneralVideo": "Video", "General": "",
             "Phone": "Phone", "Tablet": "Tablet", "Console": "Console", "TV": "TV", "DVD": "DVD",
             "Sharing": "Sharing", "UserDefined": "User Defined"}
    rest = re.sub(r"(?<=[a-z])(?=[A-Z])", " ", rest)
    return " ".join(w for w in (words.get(family, ""), rest) if w)


def draw_device(path, stem):
    family, colour, _ = family_of(stem)
    W, H = 240, 120
    big = Image.new("RGBA", (W * SS, H * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    d.rounded_rectangle((2 * SS, 2 * SS, (W - 2) * SS, (H - 2) * SS), radius=14 * SS,
                        fill=tuple(min(255, v + (255 - v) * 4 // 5) for v in colour) + (255,),
                        outline=colour + (255,), width=2 * SS)
    glyph(d, family, 14 * SS, 14 * SS, 92 * SS, colour)
    text = label_of(stem) or "Profile"
    size = 22
    font = ImageFont.truetype(FONT, size * SS)
    while d.textlength(text, font=font) > 118 * SS and size > 10:
        size -= 2
        font = ImageFont.truetype(FONT, size * SS)
    d.text((116 * SS, H * SS // 2), text, font=font, fill=DARK, anchor="lm")
    big.resize((W, H), Image.LANCZOS).save(path, optimize=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "resources"))
    args = parser.parse_args()
    index = ET.parse(os.path.join(ROOT, "resources", "Profiles", "index.xml")).getroot()
    icons, devices = {"Profiles\\Icons\\Default.png"}, {"Profiles\\Devices\\default.png"}
    for element in index.iter():
        if element.get("Icon"):
            icons.add(element.get("Icon"))
        if element.get("Appearance"):
            devices.add(element.get("Appearance"))
    for paths, draw in ((icons, draw_icon), (devices, draw_device)):
        for relative in sorted(paths):
            target = os.path.join(args.out, *relative.split("\\"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            stem = os.path.splitext(os.path.basename(target))[0]
            draw(target, "UserDefined" if stem == "Default" else "General" if stem == "default" else stem)


if __name__ == "__main__":
    main()
