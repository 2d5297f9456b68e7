#!/usr/bin/env python3
"""Writes the player library's language table (player/api/src/language_table.inc).

Rows: (English name, ISO 639-2 code, ISO 639-1 code or "", Windows language identifier or 0),
one row for each ISO 639-2 code of Debian's iso-codes data (a language with a bibliographic
and a terminological code has two rows, the bibliographic first), sorted by name; then an
empty row and the "No subtitles" row. The range "qaa-qtz" is no code and has no row.

A language identifier is MAKELANGID(primary language, SUBLANG_DEFAULT) = 0x400 | primary,
from the published list of primary language identifiers below, except where a language
shares its primary identifier with another one (Serbian and Bosnian share Croatian's): there
the published identifier of its own sublanguage is given.

Run: python3 scripts/make-language-table.py  (needs the iso-codes package)
"""

import json
import os
import sys

ISO_FILE = "/usr/share/iso-codes/json/iso_639-2.json"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "player", "api", "src", "language_table.inc")

# Published primary language identifiers, keyed by ISO 639-2 code (terminological).
PRIMARY = {
    "ara": 0x01, "bul": 0x02, "cat": 0x03, "zho": 0x04, "ces": 0x05, "dan": 0x06, "deu": 0x07,
    "ell": 0x08, "eng": 0x09, "spa": 0x0A, "fin": 0x0B, "fra": 0x0C, "heb": 0x0D, "hun": 0x0E,
    "isl": 0x0F, "ita": 0x10, "jpn": 0x11, "kor": 0x12, "nld": 0x13, "nor": 0x14, "nob": 0x14,
    "pol": 0x15, "por": 0x16, "roh": 0x17, "ron": 0x18, "rus": 0x19, "hrv": 0x1A, "slk": 0x1B,
    "sqi": 0x1C, "swe": 0x1D, "tha": 0x1E, "tur": 0x1F, "urd": 0x20, "ind": 0x21, "ukr": 0x22,
    "bel": 0x23, "slv": 0x24, "est": 0x25, "lav": 0x26, "lit": 0x27, "tgk": 0x28, "fas": 0x29,
    "vie": 0x2A, "hye": 0x2B, "aze": 0x2C, "eus": 0x2D, "hsb": 0x2E, "mkd": 0x2F, "sot": 0x30,
    "tso": 0x31, "tsn": 0x32, "ven": 0x33, "xho": 0x34, "zul": 0x35, "afr": 0x36, "kat": 0x37,
    "fao": 0x38, "hin": 0x39, "mlt": 0x3A, "sme": 0x3B, "gle": 0x3C, "yid": 0x3D, "msa": 0x3E,
    "kaz": 0x3F, "kir": 0x40, "swa": 0x41, "tuk": 0x42, "uzb": 0x43, "tat": 0x44, "ben": 0x45,
    "pan": 0x46, "guj": 0x47, "ori": 0x48, "tam": 0x49, "tel": 0x4A, "kan": 0x4B, "mal": 0x4C,
    "asm": 0x4D, "mar": 0x4E, "san": 0x4F, "mon": 0x50, "bod": 0x51, "cym": 0x52, "khm": 0x53,
    "lao": 0x54, "mya": 0x55, "glg": 0x56, "kok": 0x57, "mni": 0x58, "snd": 0x59, "syr": 0x5A,
    "sin": 0x5B, "chr": 0x5C, "iku": 0x5D, "amh": 0x5E, "kas": 0x60, "nep": 0x61, "fry": 0x62,
    "pus": 0x63, "fil": 0x64, "div": 0x65, "bin": 0x66, "ful": 0x67, "hau": 0x68, "yor": 0x6A,
    "que": 0x6B, "nso": 0x6C, "bak": 0x6D, "ltz": 0x6E, "kal": 0x6F, "ibo": 0x70, "kau": 0x71,
    "orm": 0x72, "tir": 0x73, "grn": 0x74, "haw": 0x75, "lat": 0x76, "som": 0x77, "iii": 0x78,
    "pap": 0x79, "arn": 0x7A, "moh": 0x7C, "bre": 0x7E, "uig": 0x80, "mri": 0x81, "oci": 0x82,
    "cos": 0x83, "gsw": 0x84, "sah": 0x85, "kin": 0x87, "wol": 0x88, "gla": 0x91,
}
# Languages with an identifier of their own sublanguage.
OWN = {
    "srp": 0x0C1A,  # Serbian (Cyrillic)
    "bos": 0x141A,  # Bosnian (Latin)
    "nno": 0x0814,  # Norwegian Nynorsk
    "dsb": 0x082E,  # Lower Sorbian
}


def lcid(terminological):
    if terminological in OWN:
        return OWN[terminological]
    if terminological in PRIMARY:
        return 0x400 | PRIMARY[terminological]
    return 0


def c_text(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def main():
    try:
        with open(ISO_FILE, encoding="utf-8") as f:
            entries = json.load(f)["639-2"]
    except OSError as e:
        sys.exit(f"make-language-table: {e} (install the iso-codes package)")
    rows = []
    for e in entries:
        code = e["alpha_3"]
        if len(code) != 3:
            continue
        name = e["name"]
        code1 = e.get("alpha_2", "")
        ident = lcid(code)
        order = name.casefold()
        if "bibliographic" in e:
            rows.append((order, 0, name, e["bibliographic"], code1, ident))
        rows.append((order, 1, name, code, code1, ident))
    rows.sort()
    with open(OUT, "w", encoding="utf-8", newline="\n") as out:
        out.write("// Made by scripts/make-language-table.py from iso-codes' ISO 639-2 list; do not edit.\n")
        out.write(f"// {len(rows)} languages, {sum(1 for r in rows if r[5])} with a language identifier.\n")
        for _, _, name, code, code1, ident in rows:
            out.write(f'{{L"{c_text(name)}", "{code}", "{code1}", {ident}}},\n')
        out.write('{L"", "", "", 0},\n')
        out.write('{L"No subtitles", "---", "", static_cast<LCID>(-1)},\n')
    print(f"{len(rows) + 2} rows written to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
