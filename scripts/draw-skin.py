#!/usr/bin/python3
"""Draws the control pictures of the "Silver" skin.

Positions come from resources/Skin/CtrlCfg/<density>/Controls.xml; each position is drawn in
the format its control reads (button strips of four rows, check frames side by side, ...).
Besides the positions of the layout the sheet holds two fixed places that the code addresses
directly: the four vertical scroll strips at (332, 255)-(400, 333) and the OK button strip at
(585, 412). Those and the 17-pixel scroll cells keep their size at every density.

Usage: draw-skin.py [--out FOLDER]   (default: resources/Skin/Silver)
Writes FOLDER/<density>/images/Controls.png with straight alpha, and the program's own pictures
in FOLDER/Pictures: the About banner (557 x 76), the splash picture (dark at its foot, where the
program writes its notice in white at (25, 355)) and the program icon. The output depends only on
the layout files, so running it again reproduces the checked-in pictures pixel for pixel.
"""

import argparse
import os
import xml.etree.ElementTree as ET

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DENSITIES = {"100": 1.0, "125": 1.25}
SS = 4  # supersampling for smooth edges

# One calm, light look. Faces are gradients (top, bottom); borders are single colours.
BLUE = (86, 140, 204)
LOOK = {
    # dialog push buttons: blue, white captions read well on them
    "primary": {
        "normal": ((108, 160, 220), (80, 132, 198), (58, 102, 166)),
        "disabled": ((232, 234, 238), (222, 225, 230), (196, 200, 206)),
        "hover": ((136, 184, 236), (104, 156, 220), (70, 120, 186)),
        "pressed": ((64, 110, 174), (78, 126, 190), (48, 88, 148)),
    },
    # tool buttons and faces with a picture: light
    "light": {
        "normal": ((253, 253, 254), (230, 234, 240), (160, 166, 176)),
        "disabled": ((242, 242, 244), (236, 237, 240), (208, 210, 214)),
        "hover": ((255, 255, 255), (222, 234, 248), (86, 140, 204)),
        "pressed": ((204, 214, 228), (220, 228, 238), (70, 112, 172)),
    },
}
ROWS = ("normal", "disabled", "hover", "pressed")
ICON = {"normal": (60, 96, 150), "disabled": (176, 180, 188), "hover": (44, 100, 176), "pressed": (36, 72, 128)}


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


class Sheet:
    def __init__(self, width, height, scale):
        self.image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
        self.scale = scale

    def s(self, v):
        return max(1, int(round(v * self.scale)))

    def paste_layer(self, x, y, w, h, painter):
        """Runs painter(draw, w, h) on a supersampled layer and pastes it at (x, y)."""
        layer = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        painter(ImageDraw.Draw(layer), w * SS, h * SS)
        small = layer.resize((w, h), Image.LANCZOS)
        self.image.alpha_composite(small, (x, y))

    def gradient(self, x, y, w, h, top, bottom):
        for row in range(h):
            colour = lerp(top, bottom, row / max(1, h - 1)) + (255,)
            self.image.paste(colour, (x, y + row, x + w, y + row + 1))

    def face(self, x, y, w, h, look, radius=3, icon=None):
        top, bottom, border = look
        mask = Image.new("L", (w * SS, h * SS), 0)
        ImageDraw.Draw(mask).rounded_rectangle((0, 0, w * SS - 1, h * SS - 1), radius=radius * SS, fill=255)
        mask = mask.resize((w, h), Image.LANCZOS)
        body = Image.new("RGBA", (w, h))
        for row in range(h):
            body.paste(lerp(top, bottom, row / max(1, h - 1)) + (255,), (0, row, w, row + 1))
        body.putalpha(mask)
        self.image.alpha_composite(body, (x, y))
        self.paste_layer(x, y, w, h, lambda d, W, H: d.rounded_rectangle(
            (SS // 2, SS // 2, W - 1 - SS // 2, H - 1 - SS // 2), radius=radius * SS, outline=border + (255,), width=SS))
        if icon:
            self.paste_layer(x, y, w, h, icon)

    def fill(self, x, y, w, h, colour):
        self.image.paste(tuple(colour) + (255,) if len(colour) == 3 else tuple(colour), (x, y, x + w, y + h))


# ---- icons: painter(draw, W, H) on the supersampled layer of one row, colour given ----

def icon_plus(c):
    def p(d, W, H):
        cx, cy, r, t = W * 0.22, H / 2, min(W, H) * 0.18, max(SS, H * 0.09)
        d.rectangle((cx - r, cy - t / 2, cx + r, cy + t / 2), fill=c)
        d.rectangle((cx - t / 2, cy - r, cx + t / 2, cy + r), fill=c)
    return p


def icon_minus(c):
    def p(d, W, H):
        cx, cy, r, t = W * 0.22, H / 2, min(W, H) * 0.18, max(SS, H * 0.09)
        d.rectangle((cx - r, cy - t / 2, cx + r, cy + t / 2), fill=c)
    return p


def icon_chevron(c, up=False, centre_x=0.5):
    def p(d, W, H):
        cx, cy, r = W * centre_x, H / 2, min(W, H) * 0.2
        pts = [(cx - r, cy - r / 2), (cx + r, cy - r / 2), (cx, cy + r / 2)]
        if up:
            pts = [(cx - r, cy + r / 2), (cx + r, cy + r / 2), (cx, cy - r / 2)]
        d.polygon(pts, fill=c)
    return p


def icon_triangle(c, centre_x=0.5):
    def p(d, W, H):
        cx, cy, r = W * centre_x, H / 2, min(W, H) * 0.25
        d.polygon([(cx - r * 0.8, cy - r), (cx - r * 0.8, cy + r), (cx + r, cy)], fill=c)
    return p


def icon_pause(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.22
        d.rectangle((cx - r, cy - r, cx - r / 3, cy + r), fill=c)
        d.rectangle((cx + r / 3, cy - r, cx + r, cy + r), fill=c)
    return p


def icon_stop(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.2
        d.rectangle((cx - r, cy - r, cx + r, cy + r), fill=c)
    return p


def icon_folder(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.28
        d.rectangle((cx - r, cy - r * 0.55, cx + r, cy + r * 0.75), fill=c)
        d.rectangle((cx - r, cy - r * 0.8, cx - r * 0.1, cy - r * 0.4), fill=c)
    return p


def icon_gear(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.26
        for i in range(4):
            import math
            a = math.pi / 4 * i
            dx, dy = math.cos(a) * r * 1.2, math.sin(a) * r * 1.2
            d.line((cx - dx, cy - dy, cx + dx, cy + dy), fill=c, width=int(r * 0.55))
        d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=c)
        d.ellipse((cx - r * 0.4, cy - r * 0.4, cx + r * 0.4, cy + r * 0.4), fill=(0, 0, 0, 0))
    return p


def icon_speaker(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.26
        d.rectangle((cx - r, cy - r * 0.35, cx - r * 0.4, cy + r * 0.35), fill=c)
        d.polygon([(cx - r * 0.4, cy - r * 0.35), (cx + r * 0.3, cy - r), (cx + r * 0.3, cy + r), (cx - r * 0.4, cy + r * 0.35)], fill=c)
        d.arc((cx - r * 0.2, cy - r * 0.8, cx + r, cy + r * 0.8), -50, 50, fill=c, width=max(SS, int(r * 0.2)))
    return p


def icon_disc(c, centre_x=0.22):
    def p(d, W, H):
        cx, cy, r = W * centre_x, H / 2, min(W, H) * 0.3
        d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=c, width=max(SS, int(r * 0.3)))
        d.ellipse((cx - r * 0.25, cy - r * 0.25, cx + r * 0.25, cy + r * 0.25), fill=c)
    return p


def icon_cloud(c, centre_x=0.22):
    def p(d, W, H):
        cx, cy, r = W * centre_x, H / 2, min(W, H) * 0.28
        d.ellipse((cx - r, cy - r * 0.3, cx, cy + r * 0.7), fill=c)
        d.ellipse((cx - r * 0.6, cy - r * 0.8, cx + r * 0.6, cy + r * 0.5), fill=c)
        d.ellipse((cx, cy - r * 0.4, cx + r, cy + r * 0.7), fill=c)
        d.polygon([(cx, cy - r * 0.2), (cx - r * 0.35, cy + r * 0.25), (cx + r * 0.35, cy + r * 0.25)], fill=(255, 255, 255, 255))
    return p


def icon_dots(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.07
        for k in (-3, 0, 3):
            d.ellipse((cx + k * r - r, cy - r, cx + k * r + r, cy + r), fill=c)
    return p


def icon_reset(c):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.22
        d.arc((cx - r, cy - r, cx + r, cy + r), 40, 320, fill=c, width=max(SS, int(r * 0.3)))
        d.polygon([(cx + r * 0.7, cy - r * 1.1), (cx + r * 1.3, cy - r * 0.2), (cx + r * 0.3, cy - r * 0.2)], fill=c)
    return p


BUTTON_ICONS = {
    "BTN_ADD": icon_plus, "BTN_REMOVE": icon_minus, "BTN_ADDMenu": lambda c: icon_chevron(c),
    "BTN_UP": lambda c: icon_chevron(c, up=True), "BTN_DOWN": lambda c: icon_chevron(c),
    "BTN_DVD": icon_disc, "BTN_DVD_BURN": icon_disc, "BTN_UpLoadYTB": icon_cloud,
    "BTN_ALT_FOLDER": icon_folder, "BTN_STD_FOLDER": icon_folder,
    "BTN_Start": lambda c: icon_triangle(c, 0.2), "BTN_Pause": icon_pause, "BTN_Stop": icon_stop,
    "BTN_STD_Sound": icon_speaker, "BTN_ALT_Sound": icon_speaker,
    "BTN_24X22": icon_dots,
}
PRIMARY = {"BTN_75X22", "BTN_98X22", "BTN_51X22", "BTN_OUTPUT_DETAIL", "BTN_DETAIL_RESET",
           "BTN_BURING_BROWSE", "BTN_UPLOAD_BROWSE", "BTN_Start"}


# The toolbar's strips keep TOOLBAR_ROW_GAP pixels between their rows (the main window's
# toolbar skin reads them so); the add button and its arrow lie side by side in the sheet and
# are drawn as one face, since the two light up together.
TOOLBAR_ROW_GAP = 7
TOOLBAR_GAPPED = {"BTN_ADD", "BTN_ADDMenu", "BTN_REMOVE", "BTN_UpLoadYTB", "BTN_UP", "BTN_DOWN"}
PAIRED = {"BTN_ADD": "BTN_ADDMenu"}


def strip_rows(name, h):
    """Row height and the distance between two row tops of a four-row strip."""
    gap = TOOLBAR_ROW_GAP if name in TOOLBAR_GAPPED else 0
    rh = (h - 3 * gap) // 4
    return rh, rh + gap


def draw_button_strip(sheet, name, x, y, w, h, partner_width=0):
    rh, step = strip_rows(name, h)
    look = LOOK["primary" if name in PRIMARY else "light"]
    for i, state in enumerate(ROWS):
        icon = None
        maker = BUTTON_ICONS.get(name)
        colour = (255, 255, 255, 255) if name in PRIMARY and state != "disabled" else ICON[state] + (255,)
        if maker:
            icon = maker(colour)
        if partner_width:
            # One face over both, a faint divider where they meet, each its own icon.
            sheet.face(x, y + i * step, w + partner_width, rh, look[state], radius=sheet.s(3))
            sheet.fill(x + w, y + i * step + sheet.s(5), 1, rh - 2 * sheet.s(5), look[state][2])
            if icon:
                sheet.paste_layer(x, y + i * step, w, rh, icon)
            sheet.paste_layer(x + w, y + i * step, partner_width, rh, BUTTON_ICONS[PAIRED[name]](colour))
        else:
            sheet.face(x, y + i * step, w, rh, look[state], radius=sheet.s(3), icon=icon)


def draw_check_strip(sheet, x, y, w, h, radio):
    fw = w // 4
    size = h
    frames = [("checked", False), ("checked", True), ("unchecked", False), ("unchecked", True)]
    for i, (state, disabled) in enumerate(frames):
        fx = x + i * fw

        def painter(d, W, H, state=state, disabled=disabled):
            box = min(W, H)
            m = box * 0.1
            border = (196, 200, 206, 255) if disabled else ((58, 102, 166, 255) if state == "checked" else (140, 148, 160, 255))
            face = (236, 237, 240, 255) if disabled else ((86, 140, 204, 255) if state == "checked" else (255, 255, 255, 255))
            rect = (m, (H - box) / 2 + m, box - m, (H + box) / 2 - m)
            if radio:
                d.ellipse(rect, fill=(255, 255, 255, 255) if not disabled else face, outline=border, width=SS * 1)
                if state == "checked":
                    r = box * 0.2
                    c = (box / 2, H / 2)
                    d.ellipse((c[0] - r, c[1] - r, c[0] + r, c[1] + r), fill=(176, 180, 188, 255) if disabled else (86, 140, 204, 255))
            else:
                d.rounded_rectangle(rect, radius=box * 0.16, fill=face, outline=border, width=SS)
                if state == "checked":
                    tick = (176, 180, 188, 255) if disabled else (255, 255, 255, 255)
                    pts = [(box * 0.27, H / 2), (box * 0.44, H / 2 + box * 0.17), (box * 0.74, H / 2 - box * 0.2)]
                    d.line(pts, fill=tick, width=int(box * 0.13), joint="curve")
        sheet.paste_layer(fx, y, fw, size, painter)


def draw_spin_strip(sheet, x, y, w, h):
    # two columns (up, down); rows of h/4: normal, inactive, pressed, pressed again
    cw, rh = w // 2, h // 4
    looks = [LOOK["light"]["normal"], LOOK["light"]["disabled"], LOOK["light"]["pressed"], LOOK["light"]["pressed"]]
    states = ["normal", "disabled", "pressed", "pressed"]
    for col in range(2):
        for row in range(4):
            cx, cy = x + col * cw, y + row * rh
            top, bottom, border = looks[row]
            sheet.gradient(cx, cy, cw, rh, top, bottom)
            sheet.fill(cx, cy, cw, 1, border)
            sheet.fill(cx, cy + rh - 1, cw, 1, border)
            sheet.fill(cx, cy, 1, rh, border)
            sheet.fill(cx + cw - 1, cy, 1, rh, border)
            sheet.paste_layer(cx, cy, cw, rh, icon_chevron(ICON[states[row]] + (255,), up=(col == 0)))


def draw_combo_piece(sheet, name, x, y, w, h):
    state = "disabled" if "Disable" in name else ("hover" if ("Movein" in name or "Movin" in name) else
                                                  ("pressed" if "Pressed" in name else "normal"))
    border = {"disabled": (200, 203, 208), "hover": BLUE, "normal": (160, 166, 176), "pressed": (70, 112, 172)}[state]
    if name.startswith("LeftLine") or name.startswith("TopLine"):
        sheet.fill(x, y, w, h, border)
        return
    top, bottom, _ = LOOK["light"][state]
    sheet.gradient(x, y, w, h, top, bottom)
    sheet.fill(x, y, 1, h, border)
    sheet.paste_layer(x, y, w, h, icon_chevron(ICON[state] + (255,)))


def draw_scroll_cells(sheet, x, y, w, h):
    # 17-pixel cells: columns up, down, thumb, track (vertical), then left, right, thumb, track
    states = ["normal", "hover", "pressed"]
    for row in range(3):
        for col in range(9):
            cx, cy = x + col * 17, y + row * 17
            ch = min(17, y + h - cy)
            if ch <= 0:
                continue
            state = states[row]
            part = col % 4 if col < 8 else 3
            vertical = col < 4
            if part == 3:
                sheet.fill(cx, cy, 17, ch, (238, 240, 244))
                continue
            top, bottom, border = LOOK["light"][state]
            sheet.fill(cx, cy, 17, ch, (238, 240, 244))
            sheet.face(cx + 1, cy + 1, 15, max(1, ch - 2), (top, bottom, border), radius=3)
            if part in (0, 1):
                if vertical:
                    sheet.paste_layer(cx, cy, 17, ch, icon_chevron(ICON[state] + (255,), up=(part == 0)))
                else:
                    sheet.paste_layer(cx, cy, 17, ch, arrow_side(ICON[state] + (255,), left=(part == 0)))


def arrow_side(c, left):
    def p(d, W, H):
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.2
        if left:
            d.polygon([(cx + r / 2, cy - r), (cx + r / 2, cy + r), (cx - r / 2, cy)], fill=c)
        else:
            d.polygon([(cx - r / 2, cy - r), (cx - r / 2, cy + r), (cx + r / 2, cy)], fill=c)
    return p


def draw_scroll_strip(sheet, x, y, vertical, state):
    """78 along the bar, 17 across: arrow 0-17, track 17-27, thumb 27-51, track 51-61, arrow 61-78."""
    look = LOOK["light"][state]
    w, h = (17, 78) if vertical else (78, 17)
    sheet.fill(x, y, w, h, (238, 240, 244) if state != "disabled" else (244, 244, 246))

    def seg(a, b):
        return (x, y + a, 17, b - a) if vertical else (x + a, y, b - a, 17)
    for (a, b, kind) in ((0, 17, "first"), (27, 51, "thumb"), (61, 78, "second")):
        sx, sy, sw, shh = seg(a, b)
        sheet.face(sx + (1 if not vertical or True else 0), sy + 1, sw - 2, shh - 2, look, radius=3)
        if kind != "thumb":
            colour = ICON[state] + (255,)
            icon = icon_chevron(colour, up=(kind == "first")) if vertical else arrow_side(colour, left=(kind == "first"))
            sheet.paste_layer(sx, sy, sw, shh, icon)


def draw_volume(sheet, name, x, y, w, h):
    if name == "Channel":
        sheet.face(x, y, w, h, ((214, 218, 226), (228, 231, 236), (176, 182, 192)), radius=max(1, w // 2 - 1))
    elif name == "Progress":
        sheet.face(x, y, w, h, ((120, 168, 224), (72, 124, 192), (58, 102, 166)), radius=max(1, w // 2 - 1))
    else:
        sheet.face(x, y, w, h, ((255, 255, 255), (226, 230, 236), (110, 118, 130)), radius=max(1, h // 2 - 1))


def draw_switch(sheet, x, y, w, h, on):
    # frames at 0 (normal), 1 step (hover), 2 steps (spare: pressed), 3 steps (disabled)
    step = w + 5
    for i, state in enumerate(("normal", "hover", "pressed", "disabled")):
        fx = x + i * step
        if state == "disabled":
            track, knob_c = (214, 216, 220), (242, 242, 244)
        elif on:
            track = {"normal": (86, 140, 204), "hover": (110, 162, 224), "pressed": (64, 110, 174)}[state]
            knob_c = (255, 255, 255)
        else:
            track = {"normal": (178, 184, 194), "hover": (196, 202, 212), "pressed": (150, 156, 168)}[state]
            knob_c = (255, 255, 255)

        def painter(d, W, H, track=track, knob_c=knob_c):
            d.rounded_rectangle((0, 0, W - 1, H - 1), radius=H / 2, fill=track + (255,))
            r = H / 2 - H * 0.12
            cx = W - H / 2 if on else H / 2
            d.ellipse((cx - r, H / 2 - r, cx + r, H / 2 + r), fill=knob_c + (255,))
        sheet.paste_layer(fx, y, w, h, painter)


def draw_two_frames(sheet, x, y, w, h, maker):
    for i, state in enumerate(("normal", "hover")):
        fx = x + i * (w + 5)
        sheet.face(fx, y, w, h, LOOK["light"][state], radius=max(2, h // 5), icon=maker(ICON[state] + (255,)))


def icon_cross(c):
    def p(d, W, H):
        r = min(W, H) * 0.22
        d.line((W / 2 - r, H / 2 - r, W / 2 + r, H / 2 + r), fill=c, width=int(r * 0.5))
        d.line((W / 2 - r, H / 2 + r, W / 2 + r, H / 2 - r), fill=c, width=int(r * 0.5))
    return p


def draw_logo(sheet, name, x, y, w, h):
    def painter(d, W, H):
        m = min(W, H)
        if name == "Warn_logo":
            d.polygon([(W / 2, m * 0.08), (W - m * 0.06, H - m * 0.1), (m * 0.06, H - m * 0.1)], fill=(240, 176, 48, 255))
            d.rectangle((W / 2 - m * 0.05, m * 0.32, W / 2 + m * 0.05, m * 0.64), fill=(255, 255, 255, 255))
            d.ellipse((W / 2 - m * 0.06, m * 0.7, W / 2 + m * 0.06, m * 0.82), fill=(255, 255, 255, 255))
        elif name == "Error_logo":
            d.ellipse((m * 0.06, m * 0.06, W - m * 0.06, H - m * 0.06), fill=(214, 64, 56, 255))
            icon_cross((255, 255, 255, 255))(d, W, H)
        elif name in ("AboutIcon", "StartedGuide_logo"):
            d.rounded_rectangle((m * 0.06, m * 0.06, W - m * 0.06, H - m * 0.06), radius=m * 0.2, fill=BLUE + (255,))
            icon_triangle((255, 255, 255, 255), 0.52)(d, W, H)
        elif name == "MainInterface_logo" or name == "UpLoadYTB_logo":
            d.rounded_rectangle((0, H * 0.1, H * 0.8, H * 0.9), radius=H * 0.18, fill=BLUE + (255,))
            icon_triangle((255, 255, 255, 255), 0.4 * H * 0.8 / W + 0.02)(d, W, H)
            for k in range(3):
                top = H * (0.25 + 0.2 * k)
                d.rounded_rectangle((H, top, W - H * 0.2 - k * W * 0.12, top + H * 0.1), radius=H * 0.05,
                                    fill=(120, 130, 146, 255) if k else (60, 70, 86, 255))
        elif name.startswith("Message_"):
            d.rounded_rectangle((m * 0.1, m * 0.22, W - m * 0.1, H - m * 0.22), radius=m * 0.06,
                                fill=(255, 255, 255, 255), outline=(96, 110, 130, 255), width=SS * 2)
            d.line([(m * 0.12, m * 0.26), (W / 2, H * 0.56), (W - m * 0.12, m * 0.26)], fill=(96, 110, 130, 255), width=SS * 2)
            if name.endswith("Unread"):
                d.ellipse((W - m * 0.42, 0, W, m * 0.42), fill=(214, 64, 56, 255))
    sheet.paste_layer(x, y, w, h, painter)


def draw_position(sheet, control, name, x, y, w, h):
    if control == "Ctrl_Bg":
        return  # places in the background picture, not in this sheet
    if control == "Button":
        if name in ("Check_Button", "Radio_Button"):
            draw_check_strip(sheet, x, y, w, h, radio=(name == "Radio_Button"))
        elif name == "Spin_Button":
            draw_spin_strip(sheet, x, y, w, h)
        elif name in ("BTN_STD_Options", "BTN_ALT_Options"):
            draw_options_tab(sheet, name, x, y, w, h)
        else:
            draw_button_strip(sheet, name, x, y, w, h)
    elif control == "Logo":
        draw_logo(sheet, name, x, y, w, h)
    elif control == "Line":
        sheet.fill(x, y, w, h, (200, 204, 212))
    elif control == "ComboBox":
        draw_combo_piece(sheet, name, x, y, w, h)
    elif control == "Scrollbar":
        if name == "SkinScroll":
            draw_scroll_cells(sheet, x, y, w, h)
        else:
            # the pressed parts show "Scroll_disable" and a disabled bar "Scroll_Pressed"
            state = {"Scroll_disable": "pressed", "Scroll_over": "hover", "Scroll_normal": "normal",
                     "Scroll_Pressed": "disabled"}[name]
            draw_scroll_strip(sheet, x, y, vertical=False, state=state)
    elif control == "Volume_Progress":
        draw_volume(sheet, name, x, y, w, h)
    elif control == "CPUPerformance":
        if name == "navidiaSelectbutton":
            draw_switch(sheet, x, y, w, h, on=True)
        elif name == "navidiabutton":
            draw_switch(sheet, x, y, w, h, on=False)
        elif name == "optionsbutton":
            draw_two_frames(sheet, x, y, w, h, icon_gear)
        elif name == "closebutton":
            draw_two_frames(sheet, x, y, w, h, icon_cross)
        else:
            sheet.face(x, y, w, h, ((96, 170, 80), (64, 136, 52), (48, 110, 40)), radius=3,
                       icon=lambda d, W, H: d.rectangle((W * 0.3, H * 0.3, W * 0.7, H * 0.7), outline=(255, 255, 255, 255), width=SS * 2))
    elif control in ("Progress", "Audio_Slider"):
        if name in ("Btn", "LeftBtn", "RightBtn"):
            sheet.face(x, y, w, h, ((255, 255, 255), (226, 230, 236), (110, 118, 130)), radius=max(1, min(w, h) // 2 - 1))
        elif name in ("Progress", "ClipProgress", "PreViewProgress"):
            sheet.face(x, y, w, h, ((120, 168, 224), (72, 124, 192), (58, 102, 166)), radius=max(1, h // 2 - 1))
        else:
            sheet.face(x, y, w, h, ((214, 218, 226), (232, 235, 240), (186, 192, 202)), radius=max(1, h // 2 - 1))
    elif control in ("CardListCtrl", "ListCtrl", "PopMenuIcon"):
        draw_file_list_piece(sheet, control, name, x, y, w, h)
    else:
        sheet.face(x, y, w, h, ((255, 255, 255), (244, 246, 250), (200, 204, 212)), radius=4)


def positions(layout):
    root = ET.parse(layout).getroot()
    for picture in root.iter("Picture"):
        if picture.get("Id") != "1":
            continue
        for control in picture.iter("Control"):
            for pos in control.iter("Position"):
                yield (control.get("Name"), pos.get("Name"), int(pos.get("X")), int(pos.get("Y")),
                       int(pos.get("Width")), int(pos.get("Height")))


def implied_width(control, name, w):
    if control in ("CardListCtrl", "ListCtrl", "PopMenuIcon"):
        return file_list_implied_width(name, w)
    if control == "CPUPerformance" and name in ("navidiaSelectbutton", "navidiabutton"):
        return 4 * w + 15
    if control == "CPUPerformance" and name in ("optionsbutton", "closebutton"):
        return 2 * w + 5
    return w


def draw_density(density, out_root):
    scale = DENSITIES[density]
    layout = os.path.join(ROOT, "resources", "Skin", "CtrlCfg", density, "Controls.xml")
    items = [p for p in positions(layout) if p[0] != "Ctrl_Bg"]
    width = max([x + implied_width(c, n, w) for c, n, x, y, w, h in items] + [660])
    height = max([y + h for c, n, x, y, w, h in items] + [500])
    sheet = Sheet((width + 7) // 8 * 8, (height + 7) // 8 * 8, scale)
    places = {(c, n): (x, y, w, h) for c, n, x, y, w, h in items}
    drawn_as_pair = set()
    for name, partner in PAIRED.items():
        first, second = places.get(("Button", name)), places.get(("Button", partner))
        # Drawn as one only where the layout puts the two side by side with the same rows.
        if first and second and second[0] == first[0] + first[2] and second[1] == first[1] and second[3] == first[3]:
            draw_button_strip(sheet, name, *first, partner_width=second[2])
            drawn_as_pair.update({name, partner})
    for control, name, x, y, w, h in items:
        if control == "Button" and name in drawn_as_pair:
            continue
        draw_position(sheet, control, name, x, y, w, h)
    # Fixed places: vertical scroll strips (hot, disabled, normal, pressed) and the OK strip.
    for i, state in enumerate(("hover", "disabled", "normal", "pressed")):
        draw_scroll_strip(sheet, 332 + 17 * i, 255, vertical=True, state=state)
    draw_button_strip(sheet, "BTN_75X22", 585, 412, 75, 88)
    folder = os.path.join(out_root, density, "images")
    os.makedirs(folder, exist_ok=True)
    sheet.image.save(os.path.join(folder, "Controls.png"), optimize=False)


def draw_mark(d, x, y, size):
    """The product mark: a rounded blue square with a white play triangle."""
    d.rounded_rectangle((x, y, x + size, y + size), radius=size * 0.2, fill=BLUE + (255,))
    d.polygon([(x + size * 0.38, y + size * 0.26), (x + size * 0.76, y + size * 0.5), (x + size * 0.38, y + size * 0.74)],
              fill=(255, 255, 255, 255))


def draw_gradient(image, top, bottom):
    d = ImageDraw.Draw(image)
    for row in range(image.height):
        d.line((0, row, image.width, row), fill=lerp(top, bottom, row / max(1, image.height - 1)) + (255,))


def draw_pictures(out_root):
    folder = os.path.join(out_root, "Pictures")
    os.makedirs(folder, exist_ok=True)
    # About banner: a band of the product's blue with the mark and three calm stripes.
    banner = Image.new("RGBA", (557 * SS, 76 * SS))
    draw_gradient(banner, (108, 160, 220), (58, 102, 166))
    d = ImageDraw.Draw(banner)
    draw_mark(d, 20 * SS, 12 * SS, 52 * SS)
    for k in range(3):
        top = (22 + 12 * k) * SS
        d.rounded_rectangle((90 * SS, top, (400 - 70 * k) * SS, top + 6 * SS), radius=3 * SS,
                            fill=(255, 255, 255, 200 - 50 * k))
    banner.resize((557, 76), Image.LANCZOS).convert("RGB").save(os.path.join(folder, "AboutBanner.png"), optimize=False)
    # Splash: light at the top with a large mark, dark at the foot for the white notice.
    splash = Image.new("RGBA", (480 * SS, 380 * SS))
    draw_gradient(splash, (236, 242, 250), (150, 178, 214))
    d = ImageDraw.Draw(splash)
    draw_mark(d, 180 * SS, 90 * SS, 120 * SS)
    d.rectangle((0, 340 * SS, 480 * SS, 380 * SS), fill=(40, 62, 96, 255))
    splash.resize((480, 380), Image.LANCZOS).convert("RGB").save(os.path.join(folder, "Splash.png"), optimize=False)
    # Program icon.
    icon = Image.new("RGBA", (48 * SS, 48 * SS), (0, 0, 0, 0))
    draw_mark(ImageDraw.Draw(icon), 2 * SS, 2 * SS, 44 * SS)
    icon.resize((48, 48), Image.LANCZOS).save(os.path.join(folder, "Program.png"), optimize=False)


# ---- main window ----
# The main window's background (window sized, laid out from QXKVDlg.cfg, with the performance
# panel's place of Controls.xml below it; the list's place "Mid_Area_Bg" lies on the list), the background child dialogs paint behind themselves,
# and the format picture the file list keeps (transparent: the cards draw no format icons).

def read_cfg_rects(path):
    rects, section = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]")
        elif "=" in line and not line.startswith(";"):
            key, value = line.split("=", 1)
            rects[(section, key.strip())] = [int(v) for v in value.split(",")]
    return rects


def draw_main_window(density, out_root):
    scale = DENSITIES[density]
    rects = read_cfg_rects(os.path.join(ROOT, "resources", "Skin", "CtrlCfg", density, "QXKVDlg.cfg"))
    layout = os.path.join(ROOT, "resources", "Skin", "CtrlCfg", density, "Controls.xml")
    places = {(c, n): (x, y, w, h) for c, n, x, y, w, h in positions(layout)}
    win = rects[("MAINFRAME", "IDD_QUIXAKV_DIALOG")]
    width, height = win[2] - win[0], win[3] - win[1]
    for name in ("Mid_Area_Bg", "Performance_Bg"):
        x, y, w, h = places[("Ctrl_Bg", name)]
        width, height = max(width, x + w), max(height, y + h)
    pl, pt, pr, pb = rects[("PERFORMANCE", "IDC_RECT_PERFORMANCE")]
    x, y = places[("Ctrl_Bg", "Performance_Bg")][:2]
    width, height = max(width, x + pr - pl), max(height, y + pb - pt)
    image = Image.new("RGBA", (width, height))
    draw_gradient(image, (240, 243, 247), (226, 231, 238))
    d = ImageDraw.Draw(image)
    band = rects[("LISTVIEW", "IDC_STATIC_LISTVIEW")][1] - int(6 * scale)
    for row in range(band):
        d.line((0, row, width, row), fill=lerp((252, 253, 254), (232, 237, 244), row / max(1, band - 1)) + (255,))
    d.line((0, band, width, band), fill=(200, 204, 212, 255))
    l, t, r, b = rects[("LISTVIEW", "IDC_STATIC_LISTVIEW")]
    d.rounded_rectangle((l - 1, t - 1, r, b), radius=int(4 * scale), fill=(255, 255, 255, 255), outline=(200, 204, 212, 255))
    panel = b + int(4 * scale)
    for row in range(panel, win[3]):
        d.line((0, row, width, row), fill=lerp((232, 236, 242), (218, 224, 232), (row - panel) / max(1, win[3] - panel)) + (255,))
    d.line((0, panel, win[2], panel), fill=(210, 214, 222, 255))
    # The performance panel's own background piece (the panel paints it from here at its own
    # size): the panel's colour with a light frame.
    x, y, w, h = places[("Ctrl_Bg", "Performance_Bg")]
    pl, pt, pr, pb = rects[("PERFORMANCE", "IDC_RECT_PERFORMANCE")]
    d.rectangle((x, y, x + (pr - pl) - 1, y + (pb - pt) - 1), fill=(236, 240, 245, 255), outline=(200, 204, 212, 255))
    # "Mid_Area_Bg" is the list's own place in this picture (the list and the getting-started
    # guide show the window's background there): nothing is drawn for it.
    folder = os.path.join(out_root, density, "images")
    os.makedirs(folder, exist_ok=True)
    image.convert("RGB").save(os.path.join(folder, "Background.png"), optimize=False)
    # The child dialogs' background; the main window's toolbar skin also takes its buttons' and
    # output row's backgrounds from it, so it covers the whole window too (beyond the dialogs'
    # 800 x 600 the last row's colour goes on).
    base_w, base_h = int(800 * scale), int(600 * scale)
    child = Image.new("RGBA", (base_w, base_h))
    draw_gradient(child, (240, 243, 247), (228, 233, 240))
    if win[2] > base_w or win[3] > base_h:
        wide = Image.new("RGBA", (max(base_w, win[2]), max(base_h, win[3])))
        for row in range(wide.height):
            wide.paste(child.getpixel((0, min(row, base_h - 1))), (0, row, wide.width, row + 1))
        wide.paste(child, (0, 0))
        child = wide
    child.convert("RGB").save(os.path.join(folder, "ChildBackground.png"), optimize=False)
    Image.new("RGBA", (int(160 * scale), int(40 * scale)), (0, 0, 0, 0)).save(os.path.join(folder, "Format.png"), optimize=False)


# ---- file list: card backgrounds, progress ring, card buttons, disc frames, menu icons and
# ---- the pictures of the cards' format buttons ----
# The ring holds 13 frames side by side from its position (frame k shows k/12 of the circle);
# the card button holds frames 0-8 from the sheet's left edge at its position's Y: 0 a resting
# start, 1/2 start hovered/normal, 3 start pressed, 4/5 pause, 6 burning, 7/8 stop. A menu
# icon has its disabled copy 32 pixels to its left.

RING_FRAMES = 13
CARD_BUTTON_FRAMES = 9
MENU_ICON_NAMES = {"0": "play", "1": "folder", "4": "plus", "5": "minus", "6": "cross", "8": "play", "9": "pause",
                   "10": "stop", "12": "info"}


def file_list_implied_width(name, w):
    if name == "ProcessCtrlBg":
        return RING_FRAMES * w
    if name == "ControlBtn":
        return CARD_BUTTON_FRAMES * w
    return w


def draw_ring_frames(sheet, x, y, w, h):
    for k in range(RING_FRAMES):
        def painter(d, W, H, k=k):
            pad = W * 0.06
            box = (pad, pad, W - pad, H - pad)
            d.ellipse(box, fill=(255, 255, 255, 235), outline=(196, 202, 212, 255), width=max(SS, int(W * 0.09)))
            if k:
                d.arc(box, -90, -90 + 360 * k / 12, fill=BLUE + (255,), width=max(SS, int(W * 0.09)))
        sheet.paste_layer(x + k * w, y, w, h, painter)


def card_button_icon(kind, colour):
    if kind == "start":
        return icon_triangle(colour)
    if kind == "pause":
        return icon_pause(colour)
    if kind == "stop":
        return icon_stop(colour)
    return icon_disc(colour, 0.5)


def draw_card_buttons(sheet, y, w, h):
    frames = [("start", "disabled"), ("start", "hover"), ("start", "normal"), ("start", "pressed"),
              ("pause", "hover"), ("pause", "normal"), ("burn", "normal"), ("stop", "hover"), ("stop", "normal")]
    for k, (kind, state) in enumerate(frames):
        look = LOOK["light"][state]
        def painter(d, W, H, look=look):
            d.ellipse((SS, SS, W - 1 - SS, H - 1 - SS), fill=look[1] + (255,), outline=look[2] + (255,), width=SS)
        sheet.paste_layer(k * w, y, w, h, painter)
        sheet.paste_layer(k * w, y, w, h, card_button_icon(kind, ICON[state] + (255,)))


def draw_disc_frame(sheet, x, y, w, h, stacked):
    def painter(d, W, H):
        layers = 3 if stacked else 1
        for i in reversed(range(layers)):
            off = i * W * 0.05
            d.rounded_rectangle((off, off, W - 1 - (layers - 1 - i) * W * 0.05 - W * 0.02,
                                 H - 1 - (layers - 1 - i) * H * 0.05 - H * 0.02),
                                radius=W * 0.04, fill=(250, 251, 253, 255), outline=(150, 158, 170, 255), width=SS)
    sheet.paste_layer(x, y, w, h, painter)


def menu_icon(kind, colour):
    def p(d, W, H):
        # visible part of the 32 x 32 cell in a menu row: about (5..29, 5..25)
        cx, cy, r = W * 17 / 32, H * 15 / 32, W * 7 / 32
        if kind == "play":
            d.polygon([(cx - r * 0.7, cy - r), (cx + r, cy), (cx - r * 0.7, cy + r)], fill=colour)
        elif kind == "folder":
            d.rectangle((cx - r, cy - r * 0.5, cx + r, cy + r * 0.8), fill=colour)
            d.rectangle((cx - r, cy - r * 0.8, cx - r * 0.1, cy - r * 0.4), fill=colour)
        elif kind == "plus":
            d.rectangle((cx - r, cy - r * 0.22, cx + r, cy + r * 0.22), fill=colour)
            d.rectangle((cx - r * 0.22, cy - r, cx + r * 0.22, cy + r), fill=colour)
        elif kind == "minus":
            d.rectangle((cx - r, cy - r * 0.22, cx + r, cy + r * 0.22), fill=colour)
        elif kind == "cross":
            d.line([(cx - r, cy - r), (cx + r, cy + r)], fill=colour, width=int(r * 0.45))
            d.line([(cx - r, cy + r), (cx + r, cy - r)], fill=colour, width=int(r * 0.45))
        elif kind == "pause":
            d.rectangle((cx - r * 0.8, cy - r, cx - r * 0.2, cy + r), fill=colour)
            d.rectangle((cx + r * 0.2, cy - r, cx + r * 0.8, cy + r), fill=colour)
        elif kind == "stop":
            d.rectangle((cx - r * 0.8, cy - r * 0.8, cx + r * 0.8, cy + r * 0.8), fill=colour)
        else:
            d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=colour, width=int(r * 0.3))
            d.rectangle((cx - r * 0.15, cy - r * 0.1, cx + r * 0.15, cy + r * 0.6), fill=colour)
            d.rectangle((cx - r * 0.15, cy - r * 0.55, cx + r * 0.15, cy - r * 0.3), fill=colour)
    return p


def draw_file_list_piece(sheet, control, name, x, y, w, h):
    if control == "PopMenuIcon":
        kind = MENU_ICON_NAMES.get(name, "info")
        sheet.paste_layer(x, y, w, h, menu_icon(kind, ICON["normal"] + (255,)))
        sheet.paste_layer(x - 32, y, w, h, menu_icon(kind, ICON["disabled"] + (255,)))
    elif control == "ListCtrl":
        draw_disc_frame(sheet, x, y, w, h, stacked=(name == "ISO_BACKGROUND"))
    elif name == "ProcessCtrlBg":
        draw_ring_frames(sheet, x, y, w, h)
    elif name == "ControlBtn":
        draw_card_buttons(sheet, y, w, h)
    elif name in ("SelectedBg", "UnselectedBg"):
        selected = name == "SelectedBg"
        fill = (222, 236, 252, 230) if selected else (255, 255, 255, 170)
        edge = BLUE + (255,) if selected else (208, 214, 224, 255)
        sheet.paste_layer(x, y, w, h, lambda d, W, H: d.rounded_rectangle(
            (SS, SS, W - 1 - SS, H - 1 - SS), radius=5 * SS, fill=fill, outline=edge, width=SS))
    else:
        sheet.face(x, y, w, h, LOOK["light"]["hover" if name == "FormatBtnMoveInBk" else "normal"], radius=4)


# Format buttons: one 56 x 56 tile per picture, a colour per family and the format's short
# name written with Pillow's built-in bitmap font (the same on every machine).
FORMAT_TILES = {"YouTube": ((214, 64, 56), "UPLOAD"), "BurnDVD": ((86, 110, 170), "DVD"),
                "ISO": ((110, 120, 136), "ISO"), "Ripping": ((72, 140, 110), "RIP"), "default": (BLUE, "VIDEO")}


def draw_format_tile(path, colour, label, hover):
    from PIL import ImageFont
    size = 56
    big = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    top = lerp(colour, (255, 255, 255), 0.35 if hover else 0.2)
    d.rounded_rectangle((SS, SS, size * SS - 1 - SS, size * SS - 1 - SS), radius=8 * SS, fill=top + (255,),
                        outline=lerp(colour, (0, 0, 0), 0.25) + (255,), width=SS)
    d.polygon([(20 * SS, 12 * SS), (38 * SS, 22 * SS), (20 * SS, 32 * SS)], fill=(255, 255, 255, 235))
    tile = big.resize((size, size), Image.LANCZOS)
    font = ImageFont.load_default()
    text = ImageDraw.Draw(tile)
    width = text.textlength(label, font=font)
    text.text(((size - width) / 2, 38), label, font=font, fill=(255, 255, 255, 255))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tile.save(path, optimize=False)


def shipped_button_pictures():
    index = os.path.join(ROOT, "resources", "Profiles", "index.xml")
    names = set()
    for element in ET.parse(index).getroot().iter():
        button = element.get("Button")
        if button:
            names.add(button.replace("\\", "/"))
    return sorted(names)


def draw_format_buttons(out):
    for hover, folder in ((False, "ListViewButton"), (True, "ListViewMouseMoveButton")):
        for name, (colour, label) in FORMAT_TILES.items():
            sub = "" if name == "default" else "Format"
            draw_format_tile(os.path.join(out, folder, sub, name + ".png"), colour, label, hover)
    for relative in shipped_button_pictures():
        stem = os.path.splitext(os.path.basename(relative))[0]
        family = next((k for k in ("Audio", "HDVideo", "General", "DVD", "Phone", "Tablet", "TV", "Console", "Sharing",
                                   "UserDefined") if stem.startswith(k)), "General")
        colours = {"Audio": (150, 96, 190), "HDVideo": (200, 120, 40), "General": BLUE, "DVD": (86, 110, 170),
                   "Phone": (60, 150, 150), "Tablet": (90, 150, 90), "TV": (120, 100, 160), "Console": (170, 80, 110),
                   "Sharing": (214, 64, 56), "UserDefined": (110, 120, 136)}
        label = stem[len(family):].upper()[:6] or family.upper()[:6]
        # the first "Profiles/" of the path is the profile folder itself
        draw_format_tile(os.path.join(out, relative.split("/", 1)[1]), colours[family], label, False)


# ---- options dialog tabs ----

def draw_options_tab(sheet, name, x, y, w, h):
    """The options dialog's tab buttons: the chosen page's tab in the dialog blue, the others light.
    All four rows of the chosen tab look alike, since the chosen tab is disabled while it shows."""
    rh = h // 4
    for i, state in enumerate(ROWS):
        if name == "BTN_STD_Options":
            look = LOOK["primary"]["normal"]
        else:
            look = LOOK["light"]["disabled" if state == "disabled" else state]
        sheet.face(x, y + i * rh, w, rh, look, radius=sheet.s(3))

# ---- preview volume popup ----
def icon_speaker_muted(c):
    speaker = icon_speaker(c)

    def p(d, W, H):
        # The speaker with a cross where its sound would be.
        speaker(d, W, H)
        cx, cy, r = W / 2, H / 2, min(W, H) * 0.26
        d.rectangle((cx + r * 0.35, cy - r * 0.9, cx + r * 1.2, cy + r * 0.9), fill=(0, 0, 0, 0))
        width = max(SS, int(r * 0.22))
        d.line((cx + r * 0.45, cy - r * 0.45, cx + r * 1.15, cy + r * 0.45), fill=c, width=width)
        d.line((cx + r * 0.45, cy + r * 0.45, cx + r * 1.15, cy - r * 0.45), fill=c, width=width)
    return p


# Set 1 of the mute button shows while sound is off.
BUTTON_ICONS["BTN_STD_Sound"] = icon_speaker_muted


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "resources", "Skin", "Silver"))
    parser.add_argument("--profiles", default=None,
                        help="where the format-button pictures go (default: resources/Profiles, or OUT/Profiles with --out)")
    args = parser.parse_args()
    for density in DENSITIES:
        draw_density(density, args.out)
        draw_main_window(density, args.out)
    draw_pictures(args.out)
    default_out = os.path.join(ROOT, "resources", "Skin", "Silver")
    profiles = args.profiles or (os.path.join(ROOT, "resources", "Profiles") if os.path.abspath(args.out) == default_out
                                 else os.path.join(args.out, "Profiles"))
    draw_format_buttons(profiles)


if __name__ == "__main__":
    main()
