#!/usr/bin/python3
"""Builds the plug-in's one typeface, "Vexlo Sans", gzipped.

The interface shows Latin, Cyrillic, Devanagari, Hangul and Japanese text in a single
typeface (JUCE 7 has no font fallback for an embedded face), so three openly licensed
Debian fonts are merged into one:

  * Noto Sans (Latin, Greek, Cyrillic and the general punctuation), whole;
  * Noto Sans Devanagari, cut down to the Devanagari blocks;
  * face 0 of Noto Sans CJK (the Japanese face), cut down to the Hangul syllables, the kana,
    the CJK punctuation, the fullwidth forms and the level-1 JIS kanji.

The CJK face has CFF outlines, which fontTools cannot merge with TrueType ones, so they are
converted to quadratic curves first. The result gets Noto Sans' vertical metrics and a family
name of its own (the sources' names are trademarks; the OFL allows a renamed derivative).

Building takes minutes, so the output is cached outside the build folder (by default in
$XDG_CACHE_HOME/vexlo or ~/.cache/vexlo), keyed by a hash of this script and its input fonts.

Run with Debian's Python (python3-fonttools): /usr/bin/python3 tools/build_font.py --output X
"""

import argparse
import gzip
import hashlib
import logging
import os
import shutil
import sys
import tempfile

import fontTools
from fontTools import subset
from fontTools.merge import Merger
from fontTools.merge import Options as MergeOptions
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.scaleUpem import scale_upem

FAMILY = "Vexlo Sans"
POSTSCRIPT_NAME = "VexloSans-Regular"
VERSION = "1.000"

NOTO_SANS = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"
NOTO_DEVANAGARI = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

# Noto Sans' own line metrics at 1000 units per em; every text line in the interface is laid
# out with them, whatever script it holds.
ASCENDER_1000 = 1069
DESCENDER_1000 = -293

# Tables that only some inputs carry, or that describe hinting the merge would invalidate.
DROPPED_TABLES = ["DSIG", "BASE", "VORG", "vhea", "vmtx", "hdmx", "fpgm", "prep", "cvt ",
                  "gasp", "LTSH", "VDMX", "kern", "meta"]

# Cubic-to-quadratic tolerance, in font units (1/1000 em): invisible at interface sizes.
CU2QU_MAX_ERROR = 1.0


def jis_level1_kanji():
    """The 2965 kanji of JIS X 0208 level 1: Shift_JIS codes 0x889F to 0x9872."""
    chars = set()
    for lead in range(0x88, 0x99):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            code = (lead << 8) | trail
            if 0x889F <= code <= 0x9872:
                try:
                    chars.add(ord(bytes((lead, trail)).decode("shift_jis")))
                except UnicodeDecodeError:
                    pass
    return chars


def cjk_codepoints():
    points = set(range(0xAC00, 0xD7A4))      # Hangul syllables
    points |= set(range(0x3130, 0x3190))     # Hangul compatibility jamo
    points |= set(range(0x3000, 0x3040))     # CJK symbols and punctuation
    points |= set(range(0x3040, 0x3100))     # hiragana and katakana
    points |= set(range(0x31F0, 0x3200))     # katakana phonetic extensions
    points |= set(range(0xFF00, 0xFFF0))     # halfwidth and fullwidth forms
    points |= set(range(0x2190, 0x2194))     # arrows, which Noto Sans lacks (the update notice's →)
    points |= jis_level1_kanji()
    return points


def devanagari_codepoints():
    points = set(range(0x0900, 0x0980))      # Devanagari
    points |= set(range(0xA8E0, 0xA900))     # Devanagari extended
    points |= set(range(0x1CD0, 0x1D00))     # Vedic extensions
    points |= {0x200C, 0x200D, 0x25CC}       # joiners and the dotted circle marks sit on
    return points


def subset_font(font, unicodes, layout=True):
    options = subset.Options()
    options.hinting = False                  # the merged font carries no hinting programs
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    options.drop_tables += DROPPED_TABLES
    if layout:
        options.layout_features = ["*"]      # keep shaping data for a renderer that shapes
    else:
        options.layout_features = []
        options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    subsetter = subset.Subsetter(options)
    if unicodes is None:
        subsetter.populate(unicodes=font.getBestCmap().keys())
    else:
        subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)


def cff_to_glyf(font):
    """Replaces the CFF outlines by TrueType (quadratic) ones."""
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, CU2QU_MAX_ERROR, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    font["loca"] = newTable("loca")
    font["glyf"] = glyf
    del font["CFF "]

    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    for field in ("maxZones",):
        setattr(maxp, field, 1)
    for field in ("maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements",
                  "maxComponentDepth"):
        setattr(maxp, field, 0)
    font["maxp"] = maxp

    post = font["post"]
    post.formatType = 3.0
    font.sfntVersion = "\x00\x01\x00\x00"
    font["head"].glyphDataFormat = 0


def load_inputs(noto_path, devanagari_path, cjk_path):
    latin = TTFont(noto_path)
    subset_font(latin, None)

    devanagari = TTFont(devanagari_path)
    subset_font(devanagari, devanagari_codepoints())

    cjk = TTFont(cjk_path, fontNumber=0)
    # Its layout tables would pull in thousands of alternate forms (vertical, older JIS, ...)
    # that horizontal text never shows.
    subset_font(cjk, cjk_codepoints(), layout=False)
    cff_to_glyf(cjk)

    return [latin, devanagari, cjk]


def set_names(font, copyrights):
    name = font["name"]
    keep = {}
    for record in name.names:
        if record.platformID == 3 and record.langID == 0x409 and record.nameID in (13, 14):
            keep[record.nameID] = record.toUnicode()
    name.names = []
    entries = {
        0: " ".join(copyrights),
        1: FAMILY,
        2: "Regular",
        3: f"{VERSION};{POSTSCRIPT_NAME}",
        4: FAMILY,
        5: f"Version {VERSION}",
        6: POSTSCRIPT_NAME,
        10: "Merged and cut down from Noto Sans, Noto Sans Devanagari and Noto Sans CJK.",
    }
    entries.update(keep)
    for name_id, text in entries.items():
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)


def set_vertical_metrics(font):
    upem = font["head"].unitsPerEm
    ascender = round(ASCENDER_1000 * upem / 1000)
    descender = round(DESCENDER_1000 * upem / 1000)
    hhea = font["hhea"]
    hhea.ascent, hhea.descent, hhea.lineGap = ascender, descender, 0
    os2 = font["OS/2"]
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascender, descender, 0
    os2.usWinAscent, os2.usWinDescent = ascender, -descender


def build(noto_path, devanagari_path, cjk_path):
    fonts = load_inputs(noto_path, devanagari_path, cjk_path)
    copyrights = [f["name"].getDebugName(0) for f in fonts]
    # The same inputs always give the same bytes: no build time inside the font.
    created, modified = fonts[0]["head"].created, fonts[0]["head"].modified
    for font in fonts:
        font.recalcTimestamp = False

    upem = fonts[0]["head"].unitsPerEm
    for font in fonts[1:]:
        if font["head"].unitsPerEm != upem:
            scale_upem(font, upem)

    # The merger reads files; it cannot take fonts held in memory in this fontTools.
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for index, font in enumerate(fonts):
            path = os.path.join(work, f"part{index}.ttf")
            font.save(path)
            paths.append(path)
        merged = Merger(options=MergeOptions(drop_tables=DROPPED_TABLES)).merge(paths)

    set_names(merged, copyrights)
    set_vertical_metrics(merged)
    merged["post"].formatType = 3.0
    merged["OS/2"].recalcUnicodeRanges(merged)
    merged["OS/2"].fsType = 0                # installable: the OFL allows embedding

    merged["head"].created, merged["head"].modified = created, modified
    merged.recalcTimestamp = False

    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "merged.ttf")
        merged.save(path)
        with open(path, "rb") as f:
            return f.read()


def cache_key(paths):
    digest = hashlib.sha256()
    with open(os.path.abspath(__file__), "rb") as f:
        digest.update(f.read())
    digest.update(fontTools.version.encode())
    for path in paths:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    return digest.hexdigest()[:32]


def default_cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vexlo", "font")


def write_atomically(path, data):
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    handle, temp = tempfile.mkstemp(dir=directory, prefix=".partial-")
    try:
        os.chmod(temp, 0o644)
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def gzipped(data):
    # mtime 0 and no file name: the same font always gives the same bytes.
    return gzip.compress(data, compresslevel=9, mtime=0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", required=True, help="the .ttf.gz file to write")
    parser.add_argument("--noto-sans", default=NOTO_SANS)
    parser.add_argument("--noto-devanagari", default=NOTO_DEVANAGARI)
    parser.add_argument("--noto-cjk", default=NOTO_CJK)
    parser.add_argument("--cache-dir", default=os.environ.get("VEXLO_FONT_CACHE") or default_cache_dir())
    parser.add_argument("--no-cache", action="store_true", help="build even when a cached copy exists")
    parser.add_argument("--ttf", help="also write the uncompressed font here")
    args = parser.parse_args()
    logging.getLogger("fontTools").setLevel(logging.ERROR)   # dropped cmap format 14 etc. are expected

    inputs = [args.noto_sans, args.noto_devanagari, args.noto_cjk]
    for path in inputs:
        if not os.path.isfile(path):
            sys.exit(f"build_font.py: missing input font {path} (install fonts-noto-core and fonts-noto-cjk)")

    cached = os.path.join(args.cache_dir, f"vexlo-sans-{cache_key(inputs)}.ttf.gz")
    if not args.no_cache and os.path.isfile(cached):
        with open(cached, "rb") as f:
            packed = f.read()
    else:
        packed = gzipped(build(*inputs))
        try:
            write_atomically(cached, packed)
        except OSError:
            pass                             # a read-only home only costs the next build time

    write_atomically(args.output, packed)
    if args.ttf:
        write_atomically(args.ttf, gzip.decompress(packed))


if __name__ == "__main__":
    main()
