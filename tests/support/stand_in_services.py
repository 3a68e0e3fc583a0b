#!/usr/bin/python3
"""Stand-in chord service and account service, on 127.0.0.1, standard library only.

Speaks the protocol the plug-in uses:
  POST /api/v1/login                 account login: {"email", "password"} -> {"token", "user"}
  POST /api/sessions                 new session from a prompt (optionally seeded with "existingBank")
  POST /api/sessions/<id>            modify the session's current bank as the message says
  GET  /api/packs[?id-only=1]        the chord packs the account owns
  POST /api/telemetry                the start-up usage report -> {"user", "latestVersion"}
Any other GET answers with a small placeholder web page, so the web site address can point here too.

Tests steer it through /_control/... (never recorded):
  GET  /_control/requests            every request received: method, path, headers (in order), body,
                                     and "reply" ({"status", "body"}) once an answer was sent whole
  POST /_control/reset               forget requests, rules, sessions; restore the built-in accounts
  POST /_control/misbehave           {"path", "method"?, "mode", "status"?, "body"?, "delay"?, "size"?,
                                     "times"?, "location"?, "form"?}; modes: status, not-json, slow, hang,
                                     drop, truncate, raw, huge, stall, trickle, redirect. "path" ending
                                     in "*" matches a prefix. redirect: "status" (307 unless given) with
                                     "location" as its Location and no body, after "delay" s (0 unless
                                     given); "form" (see REDIRECT_FORMS) sets where the Location header
                                     stands and how it is written. status: "status" and "body", after
                                     "delay" s (0 unless given).
                                     hang: reads the request and never answers; stall: sends the status,
                                     headers and half the body, then nothing more; trickle: the reply
                                     preceded by "pieces" pieces of "pieceSize" blanks, "delay" s apart.
  POST /_control/release             lets every hung or stalled request end (its connection is closed)
  GET  /_control/silent              {"port"}: a second port on 127.0.0.1 that accepts connections and
                                     never reads or writes a byte (until release, reset or exit)
  POST /_control/accounts            add or replace an account: {"email", "password", "username",
                                     "token", "credits", "verified", "packs"}
  GET  /_control/accounts            the accounts with their current credits
  POST /_control/latest-version      {"latestVersion"}: what the usage report answers
  POST /_control/min-version         {"minVersion"}: older clients get 409

Run: /usr/bin/python3 stand_in_services.py [--port N] [--demo] [--exit-with-parent]
The first line printed is "port N".
"""

import argparse
import hashlib
import json
import math
import os
import random
import re
import secrets
import socket
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

# ----------------------------------------------------------------------------------------------
# Harmony: keys, chord qualities, spelling and voicing

LETTERS = "CDEFGAB"
NATURAL_PC = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]
ACCIDENTALS = {-2: "bb", -1: "b", 0: "", 1: "#", 2: "##"}

# Each quality: (semitones above the root, letter steps above the root) for every chord tone.
QUALITIES = {
    "": [(0, 0), (4, 2), (7, 4)],
    "m": [(0, 0), (3, 2), (7, 4)],
    "dim": [(0, 0), (3, 2), (6, 4)],
    "aug": [(0, 0), (4, 2), (8, 4)],
    "sus2": [(0, 0), (2, 1), (7, 4)],
    "sus4": [(0, 0), (5, 3), (7, 4)],
    "add9": [(0, 0), (4, 2), (7, 4), (14, 1)],
    "madd9": [(0, 0), (3, 2), (7, 4), (14, 1)],
    "6": [(0, 0), (4, 2), (7, 4), (9, 5)],
    "m6": [(0, 0), (3, 2), (7, 4), (9, 5)],
    "7": [(0, 0), (4, 2), (7, 4), (10, 6)],
    "maj7": [(0, 0), (4, 2), (7, 4), (11, 6)],
    "m7": [(0, 0), (3, 2), (7, 4), (10, 6)],
    "m7b5": [(0, 0), (3, 2), (6, 4), (10, 6)],
    "dim7": [(0, 0), (3, 2), (6, 4), (9, 6)],
    "7sus4": [(0, 0), (5, 3), (7, 4), (10, 6)],
    "9": [(0, 0), (4, 2), (7, 4), (10, 6), (14, 1)],
    "maj9": [(0, 0), (4, 2), (7, 4), (11, 6), (14, 1)],
    "m9": [(0, 0), (3, 2), (7, 4), (10, 6), (14, 1)],
    "7b9": [(0, 0), (4, 2), (7, 4), (10, 6), (13, 1)],
    "9sus4": [(0, 0), (5, 3), (7, 4), (10, 6), (14, 1)],
    "m11": [(0, 0), (3, 2), (7, 4), (10, 6), (14, 1), (17, 3)],
    "13": [(0, 0), (4, 2), (7, 4), (10, 6), (14, 1), (21, 5)],
    "maj13": [(0, 0), (4, 2), (7, 4), (11, 6), (14, 1), (21, 5)],
    "maj7#11": [(0, 0), (4, 2), (7, 4), (11, 6), (18, 3)],
}

# Families of qualities by level of colour: 0 triad, 1 sevenths, 2 ninths, 3 elevenths/thirteenths.
FAMILIES = {
    "maj": ["", "maj7", "maj9", "maj13"],
    "min": ["m", "m7", "m9", "m11"],
    "dom": ["", "7", "9", "13"],
    "hdim": ["dim", "m7b5", "m7b5", "m7b5"],
    "dim": ["dim", "dim7", "dim7", "dim7"],
    "sus": ["sus4", "7sus4", "9sus4", "9sus4"],
    "maj6": ["", "6", "maj7", "maj9"],
    "min6": ["m", "m6", "m7", "m9"],
    "alt": ["", "7", "7b9", "7b9"],
    "add": ["sus2", "add9", "maj9", "maj13"],
    "madd": ["m", "madd9", "m9", "m11"],
    "lyd": ["", "maj7", "maj7#11", "maj7#11"],
    "aug": ["aug", "aug", "aug", "aug"],
}
MAX_LEVEL = 3

# The function of a chord ("kind") decides its family within a style.
FAMILY_KIND = {"maj": "M", "maj6": "M", "add": "M", "lyd": "M", "aug": "M", "min": "m", "min6": "m",
               "madd": "m", "hdim": "o", "dim": "o", "dom": "D", "alt": "D", "sus": "D"}

# Diatonic chords of each mode: kind per degree and the degree's offset from the major scale.
MODE_KINDS = {"major": ["M", "m", "m", "M", "D", "m", "o"], "minor": ["m", "o", "M", "m", "D", "M", "D"]}
MODE_ALTER = {"major": [0, 0, 0, 0, 0, 0, 0], "minor": [0, 0, -1, 0, 0, -1, -1]}

# Keys are spelled the way musicians write them (no E# major, no D# minor).
KEY_SPELLING = {
    "major": {0: "C", 1: "Db", 2: "D", 3: "Eb", 4: "E", 5: "F", 6: "F#", 7: "G", 8: "Ab", 9: "A", 10: "Bb", 11: "B"},
    "minor": {0: "C", 1: "C#", 2: "D", 3: "Eb", 4: "E", 5: "F", 6: "F#", 7: "G", 8: "G#", 9: "A", 10: "Bb", 11: "B"},
}


def note_pc(name):
    """Pitch class of a note name such as "F#", "Bb", "E##"."""
    pc = NATURAL_PC[name[0].upper()]
    for ch in name[1:]:
        pc += 1 if ch in "#♯" else -1
    return pc % 12


def spell(letter, pc):
    """The name of pitch class pc written on letter (0 = C ... 6 = B)."""
    letter %= 7
    diff = (pc - NATURAL_PC[LETTERS[letter]] + 6) % 12 - 6
    if diff in ACCIDENTALS:
        return LETTERS[letter] + ACCIDENTALS[diff]
    return sharp_or_flat_name(pc, True)


def sharp_or_flat_name(pc, flats):
    names = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"] if flats else \
        ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
    return names[pc % 12]


class Key:
    def __init__(self, tonic_pc, mode):
        self.mode = mode
        self.tonic_pc = tonic_pc % 12
        name = KEY_SPELLING[mode][self.tonic_pc]
        self.letter = LETTERS.index(name[0])

    def name(self):
        return KEY_SPELLING[self.mode][self.tonic_pc] + " " + self.mode

    def uses_flats(self):
        return "b" in KEY_SPELLING[self.mode][self.tonic_pc] or (self.mode == "major" and self.tonic_pc == 5) \
            or (self.mode == "minor" and self.tonic_pc in (0, 2, 5, 7))


class Chord:
    """A chord of a session: its place in the key (degree and offset from the major scale), its
    function, its quality, its inversion, an optional foreign bass, and notes when they are kept
    as they came (a seed chord nobody has changed yet)."""

    def __init__(self, degree, alter, kind, family, level, inversion=0, bass=None, notes=None, raw_name=None):
        self.degree = degree
        self.alter = alter
        self.kind = kind
        self.family = family
        self.level = level
        self.inversion = inversion
        self.bass = bass  # (semitones, letter steps) of a bass note that is not a chord tone
        self.notes = notes
        self.raw_name = raw_name  # a seed chord that could not be understood: name and notes kept

    def copy(self):
        return Chord(self.degree, self.alter, self.kind, self.family, self.level, self.inversion, self.bass,
                     list(self.notes) if self.notes else None, self.raw_name)

    def quality(self):
        return FAMILIES[self.family][max(0, min(MAX_LEVEL, self.level))]

    def root(self, key):
        letter = key.letter + self.degree
        pc = (key.tonic_pc + MAJOR_SCALE[self.degree] + self.alter) % 12
        return letter, pc

    def tones(self, key):
        """(letter, pc) of every chord tone, root first."""
        letter, pc = self.root(key)
        return [(letter + steps, (pc + semis) % 12) for semis, steps in QUALITIES[self.quality()]]

    def bass_tone(self, key):
        letter, pc = self.root(key)
        if self.bass is not None:
            return letter + self.bass[1], (pc + self.bass[0]) % 12
        tones = self.tones(key)
        return tones[self.inversion % len(tones)]

    def name(self, key):
        if self.raw_name is not None:
            return self.raw_name
        letter, pc = self.root(key)
        text = spell(letter, pc) + self.quality()
        if self.bass is not None or self.inversion:
            text += "/" + spell(*self.bass_tone(key))
        return text


def voice(chord, key, voicing):
    """MIDI notes for a chord: a bass note, then the chord tones above it."""
    if chord.notes:
        return list(chord.notes)

    semis = [s for s, _ in QUALITIES[chord.quality()]]
    _, root_pc = chord.root(key)
    _, bass_pc = chord.bass_tone(key)
    bass = 40 + (bass_pc - 40) % 12  # E2 .. D#3
    pcs = [(root_pc + s) % 12 for s in semis]
    upper_pcs = [p for p in pcs if p != bass_pc] if len(pcs) > 3 else pcs

    if voicing == "spread":
        root_mid = 48 + (root_pc - 48) % 12
        upper = sorted({root_mid + s for s, p in zip(semis, pcs) if p in upper_pcs})
    else:
        low = 55
        upper = sorted(low + (p - low) % 12 for p in set(upper_pcs))
        if voicing == "open" and len(upper) >= 3:
            upper = sorted(n + 12 if i % 2 else n for i, n in enumerate(upper))
        elif voicing == "drop2" and len(upper) >= 3:
            upper[-2] -= 12
            upper = sorted(upper)

    upper = [n + 12 if n <= bass else n for n in upper]
    notes = [bass] + sorted(set(upper))
    return [max(0, min(127, n)) for n in notes[:10]]


# ----------------------------------------------------------------------------------------------
# Styles and progressions

STYLES = {
    # family per kind, base level, voicing
    "pop": ({"M": "maj", "m": "min", "o": "hdim", "D": "dom"}, 0, "close"),
    "jazz": ({"M": "maj", "m": "min", "o": "hdim", "D": "dom"}, 1, "drop2"),
    "neo-soul": ({"M": "maj", "m": "min", "o": "hdim", "D": "dom"}, 2, "spread"),
    "bossa nova": ({"M": "maj6", "m": "min", "o": "hdim", "D": "alt"}, 1, "close"),
    "ambient": ({"M": "add", "m": "madd", "o": "hdim", "D": "sus"}, 1, "open"),
}

STYLE_WORDS = [
    ("neo-soul", ["neo-soul", "neo soul", "neosoul", "r&b", "rnb", "soul"]),
    ("bossa nova", ["bossa", "brazil", "samba"]),
    ("jazz", ["jazz", "swing", "bebop", "ii-v", "lounge"]),
    ("ambient", ["ambient", "dreamy", "cinematic", "ethereal", "atmospheric", "pad"]),
    ("pop", ["pop", "simple", "catchy", "anthem", "rock"]),
]

# Numerals: case gives the kind (upper M, lower m), "o" diminished, "D" dominant function, "b"/"#"
# an offset from the major scale, "+N" extra colour, "/N" inversion, "=family" a fixed family.
PROGRESSIONS = {
    ("pop", "major"): [["I", "VD", "vi", "IV"], ["vi", "IV", "I", "VD"], ["I", "vi", "IV", "VD"],
                       ["I", "VD/1", "vi", "iii", "IV", "I/2", "IV", "VD"], ["I", "IV", "vi", "VD"]],
    ("pop", "minor"): [["i", "bVI", "bIII", "bVIID"], ["i", "iv", "bVI", "VD"], ["i", "bVIID", "bVI", "VD"],
                       ["i", "bIII", "bVIID", "iv"]],
    ("jazz", "major"): [["ii", "VD", "I", "I+1"], ["I", "VID", "ii", "VD"], ["iii", "VID", "ii", "VD+1"],
                        ["I", "ii", "iii", "IID", "ii+1", "VD+2"]],
    ("jazz", "minor"): [["iio", "VD=alt+1", "i", "i+1"], ["i", "iv", "iio", "VD=alt+1"],
                        ["i", "bVI", "iio", "VD=alt+1"]],
    ("neo-soul", "major"): [["I", "iii", "vi+1", "IV"], ["ii+1", "VD+1", "I", "iii"], ["IV", "iii", "ii+1", "I"],
                            ["I", "IV", "iii", "vi+1"]],
    ("neo-soul", "minor"): [["i+1", "iv", "bVIID", "bIII"], ["i", "bVI", "iv+1", "bVIID"],
                            ["iv", "bVIID", "bIII", "i+1"]],
    ("bossa nova", "major"): [["I", "ii", "VD+1", "I"], ["I", "VID+1", "ii", "VD"], ["I", "IVD", "ii", "VD+1"]],
    ("bossa nova", "minor"): [["i=min6", "iio", "VD+1", "i=min6"], ["i=min6", "iv", "iio", "VD+1"]],
    ("ambient", "major"): [["I", "IV=lyd+1", "vi", "IV"], ["vi", "IV", "I", "VD"], ["I", "iii", "IV=lyd+1", "I"]],
    ("ambient", "minor"): [["i", "bVI", "bIII", "bVIID"], ["i", "bVI=lyd+1", "iv", "i"]],
}

NUMERAL_RE = re.compile(r"^(b|#)?(VII|VI|IV|V|III|II|I|vii|vi|iv|v|iii|ii|i)(o)?(D)?(?:=(\w+))?(?:\+(\d))?(?:/(\d))?$")
NUMERALS = ["i", "ii", "iii", "iv", "v", "vi", "vii"]


def chord_from_numeral(token, style):
    m = NUMERAL_RE.match(token)
    if not m:
        raise ValueError(token)
    accidental, numeral, dim, dominant, family, extra, inversion = m.groups()
    degree = NUMERALS.index(numeral.lower())
    alter = {"b": -1, "#": 1, None: 0}[accidental]
    kind = "o" if dim else "D" if dominant else "M" if numeral.isupper() else "m"
    families, base, _ = STYLES[style]
    return Chord(degree, alter, kind, family or families[kind], base + int(extra or 0), int(inversion or 0))


def progression(style, key, count, rng):
    choices = PROGRESSIONS[(style, key.mode)]
    first = rng.randrange(len(choices))
    tokens = []
    index = first
    while len(tokens) < count:
        tokens += choices[index % len(choices)]
        index += 1
    return [chord_from_numeral(t, style) for t in tokens[:count]]


# ----------------------------------------------------------------------------------------------
# Reading prompts and messages

KEY_PATTERNS = [
    re.compile(r"(?<![A-Za-z])([A-Ga-g])\s?(#|♯|b|♭|-sharp| sharp|-flat| flat)?\s*(major|minor|maj|min)\b", re.I),
    re.compile(r"\b(?:in|to|key of|key)\s+(?:the key of\s+)?([A-G])(#|♯|b|♭)?(m|min|minor|maj|major)?(?![A-Za-z0-9#♯♭])"),
]
MINOR_MOODS = ["sad", "dark", "melanchol", "moody", "gloomy", "somber", "sombre", "minor"]


def find_key(text):
    """The key a text names, or None."""
    for pattern in KEY_PATTERNS:
        m = pattern.search(text)
        if not m:
            continue
        letter, accidental, quality = m.group(1), (m.group(2) or "").strip().lower(), (m.group(3) or "").lower()
        pc = NATURAL_PC[letter.upper()]
        if accidental in ("#", "♯", "-sharp", "sharp"):
            pc += 1
        elif accidental in ("b", "♭", "-flat", "flat"):
            pc -= 1
        mode = "minor" if quality in ("m", "min", "minor") else "major"
        return Key(pc, mode)
    return None


def find_style(text, default=None):
    lowered = text.lower()
    best = None
    for style, words in STYLE_WORDS:
        for word in words:
            at = lowered.find(word)
            if at >= 0 and (best is None or at < best[0]):
                best = (at, style)
    return best[1] if best else default


def find_count(text):
    m = re.search(r"\b(\d{1,2})\s+chords?\b", text.lower())
    return max(1, min(16, int(m.group(1)))) if m else 8


def seeded_random(*parts):
    digest = hashlib.sha256("\x1f".join(str(p) for p in parts).encode("utf-8")).digest()
    return random.Random(int.from_bytes(digest[:8], "big"))


CHORD_NAME_RE = re.compile(r"^([A-G])(##|bb|#|b)?(.*?)(?:/([A-G](?:##|bb|#|b)?))?$")
SUFFIX_FAMILY = {}
for _family, _suffixes in FAMILIES.items():
    for _level, _suffix in enumerate(_suffixes):
        SUFFIX_FAMILY.setdefault(_suffix, (_family, _level))


def place_in_key(root_letter, root_pc, key):
    degree = (root_letter - key.letter) % 7
    alter = (root_pc - key.tonic_pc - MAJOR_SCALE[degree] + 6) % 12 - 6
    return degree, alter


def chord_from_seed(name, notes, key):
    """A seed chord understood from its name (or, failing that, its notes), keeping its notes."""
    m = CHORD_NAME_RE.match(name.strip())
    if m and m.group(3) in QUALITIES and m.group(3) in SUFFIX_FAMILY:
        root_letter = LETTERS.index(m.group(1))
        root_pc = note_pc(m.group(1) + (m.group(2) or ""))
        family, level = SUFFIX_FAMILY[m.group(3)]
        degree, alter = place_in_key(root_letter, root_pc, key)
        chord = Chord(degree, alter, FAMILY_KIND[family], family, level, notes=notes or None)
        if m.group(4):
            bass_letter = LETTERS.index(m.group(4)[0])
            bass_pc = note_pc(m.group(4))
            tones = chord.tones(key)
            for index, (letter, pc) in enumerate(tones):
                if pc == bass_pc:
                    chord.inversion = index
                    break
            else:
                chord.bass = ((bass_pc - root_pc) % 12, (bass_letter - root_letter) % 7)
        if not notes:
            chord.notes = None
        return chord

    if notes:
        pcs = {n % 12 for n in notes}
        bass_pc = min(notes) % 12
        for root_pc in [bass_pc] + sorted(pcs - {bass_pc}):
            for suffix, (family, level) in SUFFIX_FAMILY.items():
                if {(root_pc + s) % 12 for s, _ in QUALITIES[suffix]} == pcs:
                    letter = LETTERS.index(sharp_or_flat_name(root_pc, key.uses_flats())[0])
                    degree, alter = place_in_key(letter, root_pc, key)
                    chord = Chord(degree, alter, FAMILY_KIND[family], family, level, notes=list(notes))
                    for index, (_, pc) in enumerate(chord.tones(key)):
                        if pc == bass_pc:
                            chord.inversion = index
                    return chord
    return Chord(0, 0, "M", "maj", 0, notes=list(notes), raw_name=name)


def estimate_key(chords_json):
    """The key of a seed bank: the first chord's root, minor when that chord is minor."""
    for entry in chords_json:
        m = CHORD_NAME_RE.match(str(entry.get("name", "")).strip()) if isinstance(entry, dict) else None
        if m:
            suffix = m.group(3)
            minor = suffix.startswith("m") and not suffix.startswith("maj")
            return Key(note_pc(m.group(1) + (m.group(2) or "")), "minor" if minor else "major")
    return Key(0, "major")


# ----------------------------------------------------------------------------------------------
# Sessions


class Session:
    def __init__(self, owner, key, style):
        self.id = uuid.uuid4().hex
        self.owner = owner
        self.key = key
        self.style = style
        self.voicing = STYLES[style][2]
        self.chords = []
        self.revision = 0

    def bank(self):
        return [{"name": c.name(self.key), "notes": voice(c, self.key, self.voicing)} for c in self.chords]

    def summary(self, what):
        names = " - ".join(c.name(self.key) for c in self.chords)
        return f"{what}\nKey: {self.key.name()}\nStyle: {self.style}\nVoicing: {self.voicing}\nChords: {names}"

    # Each change returns True when it understood something in the message.

    def change_key(self, new_key):
        old = self.key
        shift = (new_key.tonic_pc - old.tonic_pc) % 12
        if shift > 6:
            shift -= 12
        changed = []
        for chord in self.chords:
            c = chord.copy()
            diatonic = c.alter == MODE_ALTER[old.mode][c.degree] and c.kind == MODE_KINDS[old.mode][c.degree]
            if diatonic and old.mode != new_key.mode:
                # The same degree in the new mode: C major's Am becomes C minor's Ab.
                c.alter = MODE_ALTER[new_key.mode][c.degree]
                c.kind = MODE_KINDS[new_key.mode][c.degree]
                c.family = STYLES[self.style][0][c.kind]
            if c.raw_name is not None:
                c.notes = [max(0, min(127, n + shift)) for n in c.notes]
                c.raw_name = transpose_name(c.raw_name, shift, new_key)
            elif c.notes and diatonic and old.mode != new_key.mode:
                c.notes = None
            elif c.notes:
                c.notes = [max(0, min(127, n + shift)) for n in c.notes]
            changed.append(c)
        self.chords = changed
        self.key = new_key

    def change_level(self, step):
        for c in self.chords:
            if c.raw_name is None:
                level = max(0, min(MAX_LEVEL, c.level + step))
                if FAMILIES[c.family][level] != c.quality():
                    c.notes = None
                c.level = level

    def change_style(self, style):
        self.style = style
        families, base, voicing = STYLES[style]
        for c in self.chords:
            if c.raw_name is None:
                c.family = families[c.kind]
                c.level = base
                c.notes = None
        self.voicing = voicing

    def change_voicing(self):
        order = ["close", "drop2", "open", "spread"]
        self.voicing = order[(order.index(self.voicing) + 1) % len(order)]
        for c in self.chords:
            if c.raw_name is None:
                c.notes = None

    def reharmonise(self, message):
        rng = seeded_random(self.id, self.revision, message)
        self.chords = progression(self.style, self.key, max(4, len(self.chords)), rng)

    def apply(self, message, allow_reharmonise):
        text = message.lower()
        understood = False

        style = find_style(message)
        if style and style != self.style:
            self.change_style(style)
            understood = True

        key = find_key(message)
        if key is None:
            if any(w in text for w in ["darker", "sadder", "moodier"]) and self.key.mode == "major":
                key = Key(self.key.tonic_pc + 9, "minor") if "relative" in text else Key(self.key.tonic_pc, "minor")
            elif any(w in text for w in ["brighter", "happier", "uplifting"]) and self.key.mode == "minor":
                key = Key(self.key.tonic_pc, "major")
        if key is not None:
            self.change_key(key)
            understood = True

        if re.search(r"\b(less complex|simpler|simplify|simple|basic|easier|plainer)\b", text):
            self.change_level(-1)
            understood = True
        elif re.search(r"\b(more complex|complex|richer|fancier|extended|spicier|more colou?r|jazzier)\b", text):
            self.change_level(+1)
            understood = True

        if re.search(r"\b(voicings?|revoice|voice leading|spread)\b", text):
            self.change_voicing()
            understood = True

        if not understood and allow_reharmonise:
            self.reharmonise(message)
            understood = True

        self.revision += 1
        return understood


def transpose_name(name, shift, key):
    m = re.match(r"^([A-G](?:##|bb|#|b)?)(.*)$", name)
    if not m:
        return name
    pc = (note_pc(m.group(1)) + shift) % 12
    return sharp_or_flat_name(pc, key.uses_flats()) + m.group(2)


# ----------------------------------------------------------------------------------------------
# Accounts and packs


def default_accounts():
    return {
        "demo@vexlo.test": {"email": "demo@vexlo.test", "password": "demo", "username": "demo",
                            "token": "demo-" + secrets.token_hex(16), "credits": 50, "verified": True,
                            "packs": None},
        "broke@vexlo.test": {"email": "broke@vexlo.test", "password": "broke", "username": "broke",
                             "token": "broke-" + secrets.token_hex(16), "credits": 0, "verified": True,
                             "packs": []},
        "unverified@vexlo.test": {"email": "unverified@vexlo.test", "password": "unverified",
                                  "username": "unverified", "token": "unverified-" + secrets.token_hex(16),
                                  "credits": 0, "verified": False, "packs": []},
    }


PACK_PLAN = [
    ("pack-midnight-soul", "Midnight Soul", "neo-soul", [("Slow Burn", Key(3, "major")), ("After Hours", Key(0, "minor"))]),
    ("pack-bossa-sunset", "Bossa Sunset", "bossa nova", [("Copacabana", Key(2, "major")), ("Saudade", Key(9, "minor"))]),
    ("pack-open-skies", "Open Skies", "ambient", [("Drift", Key(4, "major")), ("Tidal", Key(6, "minor"))]),
    ("pack-city-lights", "City Lights", "jazz", [("Blue Hour", Key(5, "major")), ("Last Call", Key(2, "minor"))]),
    ("pack-summer-anthems", "Summer Anthems", "pop", [("Sunrise", Key(7, "major")), ("Heartbreak", Key(4, "minor"))]),
]


def build_packs(web_base):
    packs = []
    for pack_id, name, style, banks in PACK_PLAN:
        chord_banks = []
        for bank_name, key in banks:
            session = Session("packs", key, style)
            session.chords = progression(style, key, 8, seeded_random(pack_id, bank_name))
            chords = [{"name": c["name"], "notes": c["notes"], "favorited": False, "transpose": 0}
                      for c in session.bank()]
            chord_banks.append({"name": bank_name, "chords": chords})
        packs.append({"packId": pack_id, "name": name, "artist": "Stand-in Studio",
                      "artist_url": f"{web_base}/artists/stand-in-studio", "chord_banks": chord_banks})
    return packs


# ----------------------------------------------------------------------------------------------
# The server


class Services:
    def __init__(self):
        self.lock = threading.Lock()
        self.release = threading.Event()
        self.web_base = ""
        self.reset()

    def reset(self):
        with self.lock:
            self.requests = []
            self.rules = []
            self.sessions = {}
            self.accounts = default_accounts()
            self.latest_version = "1.4.2"
            self.min_version = "1.0.0"
            self.release.set()
            self.release = threading.Event()

    def account_for_token(self, token):
        for account in self.accounts.values():
            if token and account["token"] == token:
                return account
        return None

    def take_rule(self, method, path):
        with self.lock:
            for rule in self.rules:
                pattern = rule.get("path", "*")
                matches = path.startswith(pattern[:-1]) if pattern.endswith("*") else path == pattern
                if matches and rule.get("method", method).upper() == method:
                    if "times" in rule:
                        rule["times"] -= 1
                        if rule["times"] <= 0:
                            self.rules.remove(rule)
                    return dict(rule)
        return None


def version_tuple(text):
    parts = re.findall(r"\d+", text or "")
    return tuple(int(p) for p in parts[:3]) if parts else None


class Reply:
    def __init__(self, status, body=b"", content_type="application/json"):
        self.status = status
        self.body = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        self.content_type = content_type


def error(status, text):
    return Reply(status, {"error": text})


class Handler(BaseHTTPRequestHandler):
    server_version = "VexloStandIn/1.0"
    protocol_version = "HTTP/1.1"
    services = None
    verbose = False

    def log_message(self, format, *args):
        if self.verbose:
            sys.stderr.write("stand-in: " + (format % args) + "\n")

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    # -- plumbing --------------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, reply):
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply.body)
        self.close_connection = True

    # The forms a Location header takes on the wire, all valid HTTP: where it stands among the
    # headers, the letter case of its name, and the blanks around its value.
    REDIRECT_FORMS = {
        "middle": (2, "Location: {}"),     # after Server and Date, where send_header would put it
        "first": (0, "Location: {}"),      # the first header, as some servers write it
        "last": (4, "Location: {}"),
        "no-space": (2, "Location:{}"),
        "lower-case": (4, "location: {}"),
        "upper-case": (2, "LOCATION: {}"),
        "blanks": (4, "Location:\t {} \t"),
        "after-continue": (0, "Location: {}"),  # an interim 100 Continue comes first
    }

    def send_redirect(self, record, status, location, form):
        position, template = self.REDIRECT_FORMS[form]
        lines = ["Server: " + self.version_string(), "Date: " + self.date_time_string(),
                 "Content-Length: 0", "Connection: close"]
        lines.insert(position, template.format(location))
        with self.services.lock:
            record["reply"] = {"status": status, "location": location, "form": form}
        head = "HTTP/1.1 {} {}\r\n".format(status, self.responses.get(status, ("Redirect",))[0])
        if form == "after-continue":
            head = "HTTP/1.1 100 Continue\r\n\r\n" + head
        self.wfile.write((head + "".join(line + "\r\n" for line in lines) + "\r\n").encode("latin-1"))
        self.wfile.flush()
        self.close_connection = True

    def drop(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True

    def dispatch(self, method):
        raw_body = self.read_body()
        path = self.path

        if path.startswith("/_control/"):
            try:
                self.send(self.control(method, path, raw_body))
            except Exception as e:  # the stand-in answers every control call
                self.send(error(400, f"bad control request: {e}"))
            return

        record = {
            "method": method,
            "path": path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": raw_body.decode("utf-8", "replace"),
        }
        with self.services.lock:
            self.services.requests.append(record)

        rule = self.services.take_rule(method, path)
        if rule is None and "?" in path:
            rule = self.services.take_rule(method, urlsplit(path).path)

        mode = rule.get("mode") if rule else None
        if mode == "slow":
            time.sleep(float(rule.get("delay", 2.0)))
        elif mode == "hang":
            self.services.release.wait(float(rule.get("delay", 600)))
            self.drop()
            return
        elif mode == "drop":
            self.drop()
            return
        elif mode == "raw":
            self.wfile.write(rule.get("body", "").encode("latin-1"))
            self.wfile.flush()
            self.drop()
            return
        elif mode == "redirect":
            time.sleep(float(rule.get("delay", 0)))
            self.send_redirect(record, int(rule.get("status", 307)), rule["location"], rule.get("form", "middle"))
            return
        elif mode == "status":
            time.sleep(float(rule.get("delay", 0)))
            body = rule.get("body")
            self.send(Reply(int(rule.get("status", 500)),
                            body.encode("utf-8") if isinstance(body, str) else {"error": "stand-in status"},
                            rule.get("contentType", "application/json")))
            return
        elif mode == "not-json":
            self.send(Reply(int(rule.get("status", 200)), b"<html><body>Service unavailable</body></html>",
                            "text/html"))
            return
        elif mode == "huge":
            self.send_huge(int(rule.get("size", 20 * 1024 * 1024)))
            return
        elif mode == "trickle":
            reply = self.route(method, path, raw_body)
            self.send_trickle(reply, int(rule.get("pieces", 4)), int(rule.get("pieceSize", 4096)),
                              float(rule.get("delay", 0.5)))
            return

        try:
            reply = self.route(method, path, raw_body)
        except Exception as e:
            reply = error(500, f"stand-in failure: {e}")

        if mode == "stall":
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            self.wfile.write(reply.body[: len(reply.body) // 2])
            self.wfile.flush()
            self.services.release.wait(float(rule.get("delay", 600)))
            self.drop()
            return

        if mode == "truncate":
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body) * 2 + 10))
            self.end_headers()
            self.wfile.write(reply.body[: max(1, len(reply.body) // 2)])
            self.wfile.flush()
            # The client sees the status and the first half before the connection ends.
            time.sleep(float(rule.get("delay", 0.3)))
            self.drop()
            return

        # What the client was told, so a test can compare what it shows with the answer itself.
        with self.services.lock:
            record["reply"] = {"status": reply.status, "body": reply.body.decode("utf-8", "replace")}
        self.send(reply)

    def send_trickle(self, reply, pieces, piece_size, delay):
        # Blanks before JSON are still JSON: the reply arrives whole, but only after a while.
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(pieces * piece_size + len(reply.body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        try:
            for _ in range(pieces):
                time.sleep(delay)
                self.wfile.write(b" " * piece_size)
                self.wfile.flush()
            self.wfile.write(reply.body)
        except OSError:
            pass
        self.close_connection = True

    def send_huge(self, size):
        # Valid JSON ({} after blanks) that is larger than any reply the client accepts.
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(size + 2))
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b" " * 65536
        left = size
        try:
            while left > 0:
                n = min(left, len(chunk))
                self.wfile.write(chunk[:n])
                left -= n
            self.wfile.write(b"{}")
        except OSError:
            pass
        self.close_connection = True

    # -- control -----------------------------------------------------------------------------

    def control(self, method, path, raw_body):
        s = self.services
        payload = json.loads(raw_body.decode("utf-8")) if raw_body.strip() else {}
        what = urlsplit(path).path[len("/_control/"):]

        if what == "requests" and method == "GET":
            with s.lock:
                return Reply(200, {"requests": list(s.requests)})
        if what == "reset":
            s.reset()
            return Reply(200, {"ok": True})
        if what == "misbehave":
            with s.lock:
                s.rules.append(payload)
            return Reply(200, {"ok": True})
        if what == "silent":
            return Reply(200, {"port": s.silent.port})
        if what == "release":
            with s.lock:
                s.release.set()
                s.release = threading.Event()
            return Reply(200, {"ok": True})
        if what == "accounts" and method == "GET":
            with s.lock:
                return Reply(200, {"accounts": list(s.accounts.values())})
        if what == "accounts":
            account = {"email": payload["email"], "password": payload.get("password", ""),
                       "username": payload.get("username", payload["email"].split("@")[0]),
                       "token": payload.get("token") or secrets.token_hex(16),
                       "credits": int(payload.get("credits", 10)), "verified": bool(payload.get("verified", True)),
                       "packs": payload.get("packs")}
            with s.lock:
                s.accounts[account["email"]] = account
            return Reply(200, account)
        if what == "latest-version":
            with s.lock:
                s.latest_version = str(payload["latestVersion"])
            return Reply(200, {"ok": True})
        if what == "min-version":
            with s.lock:
                s.min_version = str(payload["minVersion"])
            return Reply(200, {"ok": True})
        return error(404, "no such control")

    # -- the services ------------------------------------------------------------------------

    def route(self, method, path, raw_body):
        parts = urlsplit(path)
        route = parts.path

        if route == "/api/v1/login":
            return self.login(method, raw_body) if method == "POST" else error(405, "POST only")

        if route.startswith("/api/"):
            checked = self.check_client()
            if isinstance(checked, Reply):
                return checked
            account = checked
            if route == "/api/sessions":
                return self.new_session(account, raw_body) if method == "POST" else error(405, "POST only")
            if route.startswith("/api/sessions/"):
                segment = route[len("/api/sessions/"):]
                if "/" in segment:
                    return error(404, "no such path")
                return self.modify(account, unquote(segment), raw_body) if method == "POST" else error(405, "POST only")
            if route == "/api/packs":
                if method != "GET":
                    return error(405, "GET only")
                id_only = parse_qs(parts.query).get("id-only", ["0"])[0] == "1"
                return self.packs(account, id_only)
            if route == "/api/telemetry":
                return self.telemetry(account, raw_body) if method == "POST" else error(405, "POST only")
            return error(404, "no such path")

        if method == "GET":
            return self.web_page(route)
        return error(404, "no such path")

    def check_client(self):
        """The account of the request, or the refusal. Every chord-service request carries the
        install id, a version this service still accepts and a valid bearer token."""
        if not (self.headers.get("X-Vexlo-InstallId") or "").strip():
            return error(400, "missing X-Vexlo-InstallId")
        version = version_tuple(self.headers.get("X-Vexlo-Version"))
        if version is None or version < version_tuple(self.services.min_version):
            return error(409, "client too old")
        if self.command == "POST" and "application/json" not in (self.headers.get("Content-Type") or ""):
            return error(415, "JSON bodies only")
        auth = self.headers.get("Authorization") or ""
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        with self.services.lock:
            account = self.services.account_for_token(token)
        return account if account else error(401, "not signed in")

    def json_body(self, raw_body):
        try:
            value = json.loads(raw_body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def login(self, method, raw_body):
        if not (self.headers.get("X-Vexlo-InstallId") or "").strip():
            return error(400, "missing X-Vexlo-InstallId")
        version = version_tuple(self.headers.get("X-Vexlo-Version"))
        if version is None or version < version_tuple(self.services.min_version):
            return error(409, "client too old")
        body = self.json_body(raw_body)
        if body is None:
            return error(400, "expected a JSON object")
        who, password = str(body.get("email", "")), str(body.get("password", ""))
        with self.services.lock:
            for account in self.services.accounts.values():
                if who.lower() in (account["email"].lower(), account["username"].lower()) \
                        and password == account["password"]:
                    return Reply(200, {"token": account["token"],
                                       "user": {"username": account["username"],
                                                "aiChordsCredits": account["credits"]}})
        return error(404, "Incorrect username or password")

    def charge(self, account):
        """None when the account may generate (one credit is then taken), else the refusal."""
        with self.services.lock:
            if account["credits"] <= 0:
                return error(402 if account["verified"] else 428, "not enough credits")
            account["credits"] -= 1
        return None

    def chord_reply(self, session, success, what):
        return Reply(200, {"id": session.id, "chords": session.bank(),
                           "success": success, "newCreditBalance": self.current_credits(session.owner),
                           "rawResponse": session.summary(what)})

    def current_credits(self, email):
        with self.services.lock:
            return self.services.accounts[email]["credits"] if email in self.services.accounts else 0

    def new_session(self, account, raw_body):
        body = self.json_body(raw_body)
        if body is None:
            return error(400, "expected a JSON object")
        message = str(body.get("message", ""))
        seed = body.get("existingBank")
        seed_chords = seed.get("chords") if isinstance(seed, dict) and isinstance(seed.get("chords"), list) else None

        if seed_chords:
            # The seed's chords are read in the seed's own key; the prompt then works on them as a
            # modify message would (a key, a style, more or less colour, other voicings). A prompt
            # that asks for none of these keeps the seed as it came.
            key = estimate_key(seed_chords)
            session = Session(account["email"], key, "pop")
            for entry in seed_chords:
                entry = entry if isinstance(entry, dict) else {}
                notes = entry.get("notes") if isinstance(entry.get("notes"), list) else []
                notes = [max(0, min(127, int(n))) for n in notes if isinstance(n, (int, float)) and math.isfinite(n)][:10]
                session.chords.append(chord_from_seed(str(entry.get("name", "")), notes, key))
        else:
            key = find_key(message)
            if key is None:
                key = Key(9, "minor") if any(w in message.lower() for w in MINOR_MOODS) else Key(0, "major")
            session = Session(account["email"], key, find_style(message, "pop"))

        if not message.strip() and not seed_chords:
            with self.services.lock:
                self.services.sessions[session.id] = session
            return self.chord_reply(session, False, "The prompt was empty: nothing to generate.")

        refusal = self.charge(account)
        if refusal:
            return refusal

        if seed_chords:
            session.apply(message, allow_reharmonise=False)
            what = f"Started from the {len(seed_chords)} chords of \"{seed.get('name', '')}\"."
        else:
            session.chords = progression(session.style, key, find_count(message), seeded_random(message))
            what = f"Generated {len(session.chords)} chords for \"{message}\"."

        with self.services.lock:
            self.services.sessions[session.id] = session
        return self.chord_reply(session, True, what)

    def modify(self, account, session_id, raw_body):
        with self.services.lock:
            session = self.services.sessions.get(session_id)
        if session is None or session.owner != account["email"]:
            return error(404, "no such session")
        body = self.json_body(raw_body)
        if body is None:
            return error(400, "expected a JSON object")
        message = str(body.get("message", ""))
        if not message.strip():
            return self.chord_reply(session, False, "The message was empty: nothing changed.")

        refusal = self.charge(account)
        if refusal:
            return refusal
        with self.services.lock:
            session.apply(message, allow_reharmonise=True)
        return self.chord_reply(session, True, f"Changed the chords: \"{message}\".")

    def packs(self, account, id_only):
        with self.services.lock:
            catalogue = build_packs(self.services.web_base)
            owned = account.get("packs")
        chosen = [p for p in catalogue if owned is None or p["packId"] in owned]
        if id_only:
            return Reply(200, {"packs": [{"packId": p["packId"]} for p in chosen]})
        return Reply(200, {"packs": chosen})

    def telemetry(self, account, raw_body):
        body = self.json_body(raw_body)
        keys = ["pluginHostDesc", "chordTriggerCount", "chordTriggerDeltaCount", "operatingSystemType",
                "operatingSystemName", "userLanguage", "userRegion", "vexloLanguage", "historySize",
                "vexloPluginVersion"]
        if body is None or any(k not in body for k in keys):
            return error(400, "the report needs its ten fields")
        with self.services.lock:
            return Reply(200, {"user": {"username": account["username"], "aiChordsCredits": account["credits"]},
                               "latestVersion": self.services.latest_version})

    def web_page(self, route):
        title = route.strip("/") or "home"
        page = (f"<!doctype html><html><head><meta charset='utf-8'><title>Stand-in: {title}</title></head>"
                f"<body><h1>Stand-in web site</h1><p>This page stands in for <code>{route}</code> "
                f"while the plug-in talks to the local stand-in services.</p></body></html>")
        return Reply(200, page.encode("utf-8"), "text/html; charset=utf-8")


class SilentListener:
    """Accepts connections and never says a word: a server that hangs before any protocol starts,
    for instance in the middle of a TLS handshake."""

    def __init__(self, services):
        self.services = services
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(64)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.hold, args=(connection,), daemon=True).start()

    def hold(self, connection):
        self.services.release.wait(600)
        try:
            connection.close()
        except OSError:
            pass


def watch_parent():
    parent = os.getppid()
    while True:
        time.sleep(0.5)
        if os.getppid() != parent:
            os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 picks a free one)")
    parser.add_argument("--demo", action="store_true", help="print the addresses and the demo account")
    parser.add_argument("--exit-with-parent", action="store_true", help="stop when the starting process ends")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    args = parser.parse_args()

    services = Services()
    services.silent = SilentListener(services)
    Handler.services = services
    Handler.verbose = args.verbose
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    base = f"http://127.0.0.1:{port}"
    services.web_base = base

    print(f"port {port}", flush=True)
    if args.demo:
        demo = services.accounts["demo@vexlo.test"]
        print(f"VEXLO_CHORD_SERVICE_URL={base}/api", flush=True)
        print(f"VEXLO_ACCOUNT_SERVICE_URL={base}", flush=True)
        print(f"VEXLO_WEB_SITE_URL={base}", flush=True)
        print(f"Demo account: e-mail {demo['email']}  password {demo['password']}  "
              f"({demo['credits']} credits, owns every stand-in pack)", flush=True)

    if args.exit_with_parent:
        threading.Thread(target=watch_parent, daemon=True).start()

    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        services.release.set()
        server.server_close()


if __name__ == "__main__":
    main()
