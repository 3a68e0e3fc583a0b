#!/usr/bin/python3
"""The whole product as a person uses it: the Standalone on a virtual display against the stand-in
services, driven with xdotool (mouse clicks and typed keys), checked by screenshots, data.json, the
keyring and the requests the stand-in received; then the VST3 in the console host opens its editor
from that data.json.

Run inside tests/support/with-display and tests/support/with-keyring (ctest does).
Screenshots of every page go to --out.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")

WINDOW_W, WINDOW_H = 830, 733
PAGE = (0x1A, 0x1A, 0x1A)
RED = (0xFF, 0x62, 0x62)
BLUE = (0xA9, 0xC1, 0xFF)
FORM_X, FORM_Y = 153, 31  # the login form in the window

failures = []
remaining = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw).stdout


# -- screenshots -------------------------------------------------------------------------------

class Shot:
    """A screenshot of the whole screen, with the editor's origin found in it."""

    def __init__(self, path_png):
        ppm = path_png[:-4] + ".ppm"
        run("import", "-window", "root", path_png)
        # 8 bits a sample (this ImageMagick writes 16 by default); /usr/bin: another convert may
        # come first on PATH.
        run("/usr/bin/convert", path_png, "-depth", "8", "ppm:" + ppm)
        with open(ppm, "rb") as f:
            data = f.read()
        os.remove(ppm)
        # P6 <w> <h> <max>\n<bytes>
        parts = data.split(maxsplit=4)
        assert parts[3] == b"255", "8-bit samples expected"
        self.w, self.h = int(parts[1]), int(parts[2])
        self.pixels = parts[4]

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.pixels[i:i + 3])


def crop(png, origin, name):
    """The editor's own area of a screenshot, for the README."""
    out = os.path.join(os.path.dirname(png), name)
    run("/usr/bin/convert", png, "-crop", f"{WINDOW_W}x{WINDOW_H}+{origin[0]}+{origin[1]}", "+repage", out)


def near(a, b, tol=12):
    return max(abs(p - q) for p, q in zip(a, b)) <= tol


def count_near(shot, origin, box, colour, tol=40):
    ox, oy = origin
    x, y, w, h = box
    return sum(1 for yy in range(y, y + h) for xx in range(x, x + w) if near(shot.at(ox + xx, oy + yy), colour, tol))


class App:
    def __init__(self, command, env, title, log=None):
        self.log = open(log, "w") if log else subprocess.DEVNULL
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        deadline = time.time() + 30
        while time.time() < deadline and self.window is None:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                                 capture_output=True, text=True).stdout.split()
            self.window = out[-1] if out else None
            time.sleep(0.2)
        if self.window is None:
            raise RuntimeError(f"no window named {title}")
        time.sleep(1.0)
        geometry = run("xdotool", "getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in geometry.split())
        self.x, self.y = int(values["X"]), int(values["Y"])
        self.offset = None

    @property
    def origin(self):
        """The editor's top-left corner now: the window manager may move the window after it
        first appears, so it is taken from the window's current place."""
        if self.offset is None:
            return None
        geometry = run("xdotool", "getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in geometry.split())
        return int(values["X"]) + self.offset[0], int(values["Y"]) + self.offset[1]

    def locate(self, shot):
        found = self.find_origin(shot)
        if found is not None:
            self.offset = (found[0] - self.x, found[1] - self.y)
        return found

    def find_origin(self, shot):
        """The editor's top-left corner on the screen: the first point from the window's corner
        from which a run of the page colour at least as wide as the window starts."""
        for dy in range(0, 120):
            for dx in range(0, 40):
                x, y = self.x + dx, self.y + dy
                if x + WINDOW_W > shot.w or y + 10 > shot.h:
                    continue
                if all(near(shot.at(x + i, y + 2), PAGE, 3) for i in range(0, 100)) and \
                        near(shot.at(x + 2, y), PAGE, 3):
                    return x, y
        return None

    def click(self, x, y):
        ox, oy = self.origin
        run("xdotool", "mousemove", "--sync", str(ox + x), str(oy + y))
        time.sleep(0.1)
        run("xdotool", "click", "1")
        time.sleep(0.2)

    def type(self, text):
        run("xdotool", "type", "--delay", "20", text)
        time.sleep(0.2)

    def key(self, name):
        run("xdotool", "key", name)
        time.sleep(0.2)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


# -- the services, the keyring, data.json ----------------------------------------------------------

class Services:
    def __init__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "stand_in_services.py"),
                                         "--exit-with-parent"], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.base = f"http://127.0.0.1:{self.port}"

    def control(self, what, body=None):
        import urllib.request
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + "/_control/" + what, data=data,
                                         method="POST" if data is not None or what == "reset" else "GET")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read().decode())

    def requests(self):
        return self.control("requests")["requests"]

    def stop(self):
        self.process.terminate()
        self.process.wait()


# Main view geometry (window coordinates).
INPUT_KEYBOARD = (35, 414, 760, 60)
OUTPUT_KEYBOARD = (35, 237, 760, 60)
BANK_NAME = (25 + 190, 374 + 8, 400, 25)
MODIFY_MESSAGE = (25 + 190, 533 + 6, 400, 25)  # the modify bar's red message, centred on the bar
STRIP_POINT = (25 + 20 + 30, 533 + 37 + 3)     # inside the modify bar's input strip
STRIP = (0x3F, 0x3F, 0x3F)
STRIP_DARKENED = (0x0D, 0x0D, 0x0D)            # under the overlay's black at opacity 0xCC
TOAST = (265, 10, 300, 40)
YELLOW = (0xF9, 0xCC, 0x04)
WHITE_KEY_WIDTH = 16      # JUCE's default key width
LOWEST_VISIBLE_KEY = 23   # B0, the keyboards' first key

# The keyboards as JUCE's MidiKeyboardComponent lays them out: a key's place within its octave in
# white-key widths (black keys 0.7 of a white key wide, offset by JUCE's fixed fractions), the view
# scrolled so that LOWEST_VISIBLE_KEY starts at the keyboard's left edge, a 12 px scroll button over
# each end. White keys are drawn the keyboard's full height, black keys 0.9 of JUCE's 0.7 of it.
BLACK_WIDTH_RATIO = 0.7
KEY_PLACE = [0.0, 1 - BLACK_WIDTH_RATIO * 0.6, 1.0, 2 - BLACK_WIDTH_RATIO * 0.4, 2.0, 3.0,
             4 - BLACK_WIDTH_RATIO * 0.7, 4.0, 5 - BLACK_WIDTH_RATIO * 0.5, 5.0, 6 - BLACK_WIDTH_RATIO * 0.3, 6.0]
SCROLL_BUTTON_WIDTH = 12
KEY_LIT = (0x42, 0x6B, 0xFF)
KEY_REST = {False: (0xFF, 0xFF, 0xFF), True: (0x00, 0x00, 0x00)}  # keyed by is_black(note)


def under_veil(colour):
    """A colour as it shows under a notice: the overlay is black at alpha 0xCC, so what lies beneath
    keeps (255 - 0xCC) / 255 of each channel."""
    return tuple(round(c * (255 - 0xCC) / 255) for c in colour)


def is_black(note):
    return note % 12 in (1, 3, 6, 8, 10)


def key_sample_box(keyboard, note):
    """Where a key shows its own face on a keyboard (window coordinates, x y w h): a white key below
    the black keys (a C's label takes part of it), a black key inside its outline."""
    def start(n):
        return WHITE_KEY_WIDTH * (7 * (n // 12) + KEY_PLACE[n % 12])
    x = keyboard[0] + start(note) - start(LOWEST_VISIBLE_KEY)
    if is_black(note):
        width = WHITE_KEY_WIDTH * BLACK_WIDTH_RATIO
        return int(x + 3), keyboard[1] + 4, int(width) - 5, int(keyboard[3] * 0.7 * 0.9) - 8
    black_bottom = int(keyboard[3] * 0.7 * 0.9) + 1
    return int(x + 4), keyboard[1] + black_bottom + 2, WHITE_KEY_WIDTH - 8, keyboard[3] - black_bottom - 6


def readable_keys(keyboard):
    """The notes whose sample box the scroll buttons leave in view."""
    left, right = keyboard[0] + SCROLL_BUTTON_WIDTH, keyboard[0] + keyboard[2] - SCROLL_BUTTON_WIDTH
    notes = []
    for note in range(LOWEST_VISIBLE_KEY, 128):
        x, _, w, _ = key_sample_box(keyboard, note)
        if x >= left and x + w <= right:
            notes.append(note)
    return notes


def read_keyboard(shot, origin, keyboard):
    """(lit notes, unreadable notes) of a keyboard in a screenshot: each key's sample box is lit when
    more of it is the lit blue than the key's rest colour, and at least a fifth of it is either."""
    lit, unreadable = set(), set()
    for note in readable_keys(keyboard):
        box = key_sample_box(keyboard, note)
        pixels = region(shot, origin, box)
        blue = sum(1 for p in pixels if near(p, KEY_LIT, 40))
        rest = sum(1 for p in pixels if near(p, KEY_REST[is_black(note)], 40))
        if max(blue, rest) * 5 < len(pixels):
            unreadable.add(note)
        elif blue > rest:
            lit.add(note)
    return lit, unreadable


def first_chord_of_generated_bank(services):
    """The notes of chord 0 (the chord on trigger key 60) of the bank the stand-in answered the
    prompt with, as the stand-in logged its answer."""
    for request in reversed(services.requests()):
        if request["method"] == "POST" and request["path"] == "/api/sessions" and \
                request.get("reply", {}).get("status") == 200:
            return json.loads(request["reply"]["body"])["chords"][0]["notes"]
    return None


def white_key_centre(note):
    """The x of a white key's centre on a keyboard starting at LOWEST_VISIBLE_KEY (a white key)."""
    whites = sum(1 for n in range(LOWEST_VISIBLE_KEY, note) if n % 12 in (0, 2, 4, 5, 7, 9, 11))
    return INPUT_KEYBOARD[0] + whites * WHITE_KEY_WIDTH + WHITE_KEY_WIDTH // 2


def region(shot, origin, box):
    ox, oy = origin
    x, y, w, h = box
    return [shot.at(ox + xx, oy + yy) for yy in range(y, y + h) for xx in range(x, x + w)]


def differing(a, b, tol=40):
    return sum(1 for p, q in zip(a, b) if not near(p, q, tol))


def main_view_steps(app, args, services, data_json, first_shot):
    """On the real main view: see the bank's name, play trigger key 60 with the mouse and see the
    chord on the output keyboard, modify the bank, pick the first bank again in the chord library."""
    shot = first_shot
    first_name = region(shot, app.origin, BANK_NAME)
    background = max(set(first_name), key=first_name.count)
    ink = sum(1 for p in first_name if not near(p, background, 40))
    check(ink > 30, f"the main view shows the bank's name ({ink} pixels of text)")

    idle = region(shot, app.origin, OUTPUT_KEYBOARD)
    idle_lit, idle_unreadable = read_keyboard(shot, app.origin, OUTPUT_KEYBOARD)
    check(not idle_lit and not idle_unreadable,
          f"before the press every output key reads unlit (lit {sorted(idle_lit)}, unreadable {sorted(idle_unreadable)})")
    chord = first_chord_of_generated_bank(services)
    x, y = white_key_centre(60), INPUT_KEYBOARD[1] + INPUT_KEYBOARD[3] - 10
    ox, oy = app.origin
    run("xdotool", "mousemove", "--sync", str(ox + x), str(oy + y))
    time.sleep(0.2)
    run("xdotool", "mousedown", "1")
    time.sleep(0.8)
    held = Shot(os.path.join(args.out, "05-main-view-chord-held.png"))
    crop(os.path.join(args.out, "05-main-view-chord-held.png"), app.origin, "editor-main-view-chord-held.png")
    run("xdotool", "mouseup", "1")
    # Exactly the notes of the stand-in's chord 0, not key 60 alone (a key without a chord plays its
    # own note), not a chord short of a note.
    expected = set(chord or [])
    lit, unreadable = read_keyboard(held, app.origin, OUTPUT_KEYBOARD)
    check(chord is not None and expected != {60} and expected <= set(readable_keys(OUTPUT_KEYBOARD))
          and not unreadable and lit == expected,
          f"holding trigger key 60 lights exactly chord 0's notes {sorted(expected)} on the output keyboard "
          f"(lit {sorted(lit)}, unreadable {sorted(unreadable)})")
    time.sleep(0.8)
    released = Shot(os.path.join(args.out, "05b-main-view-released.png"))
    check(differing(idle, region(released, app.origin, OUTPUT_KEYBOARD)) < 20,
          "releasing the key clears the output keyboard")

    # The modify bar's field, then Return. The stand-in takes its time, and meanwhile a second
    # prompt and Return are typed under the generating notice: they must reach nothing.
    services.control("misbehave", {"path": "/api/sessions/*", "mode": "slow", "delay": 3, "times": 1})
    app.click(25 + 20 + 200, 533 + 37 + 15)
    app.type("more complex chords")
    app.key("Return")
    time.sleep(0.5)
    app.type("change the voicings")
    app.key("Return")
    under = Shot(os.path.join(args.out, "06a-generating-notice.png"))
    check(near(under.at(app.origin[0] + STRIP_POINT[0], app.origin[1] + STRIP_POINT[1]), STRIP_DARKENED, 8),
          "the generating notice still covers the main view after a second Return")
    # A message under the notice shows its red through the veil's black, darkened.
    veiled = count_near(under, app.origin, MODIFY_MESSAGE, under_veil(RED), 8)
    check(veiled == 0, f"no message under the notice ({veiled} pixels of the veiled red {under_veil(RED)})")
    check(wait_for(lambda: len(json.load(open(data_json)).get("chordBankHistory", [])) >= 2, 20),
          "the modify added a second history entry")
    toast = []
    def toast_shown():
        shot = Shot(os.path.join(args.out, "06b-toast.png"))
        toast.append(count_near(shot, app.origin, TOAST, YELLOW))
        return toast[-1] > 6000
    check(wait_for(toast_shown, 3), f"the toast \"Chords generated!\" follows the request ({toast[-1]} yellow pixels)")
    after = Shot(os.path.join(args.out, "06c-after-the-modify.png"))
    check(count_near(after, app.origin, MODIFY_MESSAGE, RED) == 0, "no message after the request")
    check(near(after.at(app.origin[0] + STRIP_POINT[0], app.origin[1] + STRIP_POINT[1]), STRIP, 8),
          "the notice has gone")
    modifies = [r for r in services.requests() if r["path"].startswith("/api/sessions/")]
    check(len(modifies) == 1 and "more complex chords" in modifies[0]["body"],
          f"one modify request reached the stand-in, the first prompt's ({len(modifies)})")
    time.sleep(4.0)  # the toast goes after 3.5 s
    modified = Shot(os.path.join(args.out, "06-main-view-modified.png"))
    check(differing(first_name, region(modified, app.origin, BANK_NAME)) > 20,
          "the main view shows the modified bank's name")

    # The chord library: its button at the input panel's top right; it opens on the packs, so the
    # "Generated Chords" tab first, then the first history row.
    app.click(785, 374 + 8 + 12)
    time.sleep(1.0)
    Shot(os.path.join(args.out, "07-chord-library-packs.png"))
    app.click(20 + 100, 65 + 42)
    time.sleep(1.0)
    Shot(os.path.join(args.out, "07-chord-library.png"))
    crop(os.path.join(args.out, "07-chord-library.png"), app.origin, "editor-chord-library.png")
    app.click(200, 163 + 15)
    time.sleep(1.0)
    picked = Shot(os.path.join(args.out, "08-main-view-first-bank-again.png"))
    check(differing(first_name, region(picked, app.origin, BANK_NAME)) < 10,
          "picking the first bank in the chord library shows its name again")


def keyring_token():
    out = subprocess.run(["secret-tool", "lookup", "service", "dorv-vexlo"], capture_output=True, text=True)
    return out.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--standalone", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    if os.environ.get("VEXLO_SECRET_SERVICE") != "1":
        print("no private keyring (run inside tests/support/with-keyring)")
        return 1
    os.makedirs(args.out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vexlo-e2e-")
    services = Services()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               VEXLO_CHORD_SERVICE_URL=services.base + "/api", VEXLO_ACCOUNT_SERVICE_URL=services.base,
               VEXLO_WEB_SITE_URL=services.base, VEXLO_SURVEY_FORM_URL=services.base + "/survey",
               VEXLO_COMMUNITY_INVITE_URL=services.base + "/invite")
    data_json = os.path.join(home, ".config", "dorv-vexlo", "data.json")
    # No sound card here: ALSA's default device discards what it is given, so the Standalone has an
    # audio device whose callback runs the plug-in's processBlock.
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
    app = None
    try:
        standalone_log = os.path.join(home, "standalone.log")
        app = App([args.standalone], env, "DorvVexlo", standalone_log)
        time.sleep(1.0)  # the window manager's frame
        geometry = run("xdotool", "getwindowgeometry", "--shell", app.window)
        values = dict(line.split("=", 1) for line in geometry.split())
        app.x, app.y = int(values["X"]), int(values["Y"])
        shot = Shot(os.path.join(args.out, "00-start.png"))
        app.locate(shot)
        check(app.origin is not None, "the Standalone shows the editor's page colour")
        if app.origin is None:
            return 1

        # -- the login form, a wrong password first
        shot = Shot(os.path.join(args.out, "01-login-form.png"))
        crop(os.path.join(args.out, "01-login-form.png"), app.origin, "editor-login-form.png")
        check(near(shot.at(app.origin[0] + FORM_X + 10, app.origin[1] + 335), (0, 0, 0), 6),
              "the first page is the login form (black form at (153, 31))")
        app.click(FORM_X + 200, FORM_Y + 317)  # e-mail field
        app.type("demo@vexlo.test")
        app.click(FORM_X + 200, FORM_Y + 397)  # password field
        app.type("wrong-password")
        app.key("Return")
        wait_for(lambda: any(r["path"] == "/api/v1/login" for r in services.requests()), 10)
        time.sleep(1.0)
        shot = Shot(os.path.join(args.out, "02-login-failed.png"))
        check(count_near(shot, app.origin, (FORM_X + 159, FORM_Y + 420, 250, 30), RED) > 30,
              "a wrong password shows the red message")

        # The password field keeps the text: select it and type the right one.
        app.click(FORM_X + 200, FORM_Y + 397)
        app.key("ctrl+a")
        app.type("demo")
        app.click(FORM_X + 262, FORM_Y + 532)  # "Login"
        check(wait_for(lambda: keyring_token() != "", 10), "the keyring holds a token after the login")
        time.sleep(1.0)
        shot = Shot(os.path.join(args.out, "03-prompt-page.png"))
        crop(os.path.join(args.out, "03-prompt-page.png"), app.origin, "editor-prompt-page.png")
        check(count_near(shot, app.origin, (25, 118, 400, 20), BLUE) > 40,
              "a new user lands on the prompt page (blue title)")
        logins = [r for r in services.requests() if r["path"] == "/api/v1/login"]
        check(len(logins) == 2, f"two login requests reached the service ({len(logins)})")
        check(all("demo@vexlo.test" in r["body"] for r in logins), "each login carried the typed e-mail")

        # -- generate a bank from the prompt page
        app.click(400, 250)
        app.type("Jazz chords in C major")
        app.key("Return")
        check(wait_for(lambda: os.path.exists(data_json) and
                       len(json.load(open(data_json)).get("chordBankHistory", [])) >= 1, 20),
              "data.json holds the generated bank")
        time.sleep(1.5)
        shot = Shot(os.path.join(args.out, "04-main-view.png"))
        check(not near(shot.at(app.origin[0] + 40, app.origin[1] + 128), BLUE, 40),
              "the window left the prompt page for the main view")

        main_view_steps(app, args, services, data_json, shot)

        history = json.load(open(data_json)).get("chordBankHistory", [])
        check(len(history) == 2, f"data.json holds both history entries ({len(history)})")
        check("apiToken" not in open(data_json).read(), "data.json holds no token")
        check("wrong-password" not in open(data_json).read() and "wrong-password" not in open(standalone_log).read(),
              "the typed password is neither in data.json nor in the Standalone's output")
        check("demo" not in json.dumps([r.get("headers") for r in services.requests()]).replace("demo-", ""),
              "no request header carries the password")

        # -- log out
        # The settings button at the top right opens the menu; "Logout" is its seventh item.
        app.click(775, 34)
        time.sleep(1.5)
        Shot(os.path.join(args.out, "09-settings-menu.png"))
        for _ in range(7):
            app.key("Down")
        app.key("Return")
        check(wait_for(lambda: keyring_token() == "", 10), "after the logout the keyring holds no token")
        time.sleep(1.0)
        shot = Shot(os.path.join(args.out, "06-logged-out.png"))
        check(near(shot.at(app.origin[0] + FORM_X + 10, app.origin[1] + 335), (0, 0, 0), 6),
              "the logout shows the login form")

        paths = [r["method"] + " " + r["path"].split("?")[0] for r in services.requests()]
        for expected in ["POST /api/v1/login", "POST /api/sessions", "GET /api/packs"]:
            check(expected in paths, f"the stand-in received {expected}")
        app.close()
        app = None

        # -- the VST3 in the console host opens its editor from that data.json. Signed out now, so
        # sign in again through the keyring as the login would have left it.
        token = None
        for account in services.control("accounts")["accounts"]:
            if account["email"] == "demo@vexlo.test":
                token = account["token"]
        subprocess.run(["secret-tool", "store", "--label=DorvVexlo", "xdg:schema", "com.dorv.vexlo.SignInToken",
                        "service", "dorv-vexlo"],
                       input=token, text=True, check=True, env=env)
        host = subprocess.Popen([args.host, "--format", "VST3", "--plugin", args.vst3, "--blocks", "2",
                                 "--editor-seconds", "6"], env=env, stdout=subprocess.PIPE, text=True)
        window = None
        deadline = time.time() + 20
        while window is None and time.time() < deadline:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "vexlo_host editor"],
                                 capture_output=True, text=True).stdout.split()
            window = out[-1] if out else None
            time.sleep(0.2)
        check(window is not None, "the console host opened the plug-in's editor")
        if window is not None:
            time.sleep(2.0)
            geometry = run("xdotool", "getwindowgeometry", "--shell", window)
            values = dict(line.split("=", 1) for line in geometry.split())
            # The host's window has a native title bar: its client area is the editor.
            origin = (int(values["X"]), int(values["Y"]))
            shot = Shot(os.path.join(args.out, "10-vst3-host-editor.png"))
            # The window manager's frame may shift the client a little: a band around the bar.
            bar = count_near(shot, origin, (-20, 600, 870, 160), BLUE, 12)
            check(bar > 25000, f"the VST3's editor opens on the main view (its start-new-session bar: {bar} pixels)")
        out, _ = host.communicate(timeout=30)
        print("console host: " + " | ".join(line for line in out.splitlines() if not line.startswith("block")))
        check(host.returncode == 0 and "editor closed" in out, "the console host closed the editor cleanly")
    finally:
        if app is not None:
            app.close()
        services.stop()
        shutil.rmtree(home, ignore_errors=True)

    # A check not made is no pass: each one left for later fails the run.
    for item in remaining:
        print("NOT YET  " + item)
    print(f"{len(failures)} failed, {len(remaining)} not made" if failures or remaining else "all checks passed")
    return 1 if failures or remaining else 0


if __name__ == "__main__":
    sys.exit(main())
