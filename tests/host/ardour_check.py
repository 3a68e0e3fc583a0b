#!/usr/bin/python3
"""Plays the built VST3 and LV2 bundles in a real DAW: Ardour 7 (Debian's), headless through its
Lua session tool ardour7-lua, on the None (Dummy) backend at 48 kHz.

One session holds a MIDI track per format: a MIDI region with trigger keys 60 and 61 and a key
without a chord (72), then a probe, the plug-in and a second probe (tests/host/ardour_probe.lua:
it keeps every MIDI event with the absolute sample it falls on). The plug-in's state selects
history bank 0 of a prepared data.json (strum 20 ms, no jitter): the LV2 gets it from a preset,
the VST3 from the saved session (Ardour 7.3 deadlocks loading a JUCE plug-in's VST3 preset). The
latest bank has other chords and a plug-in without state plays none, so bank 0's notes coming
out prove the state.

1. Create the session with 256-sample buffers and save it; write the VST3's state into it.
2. Load it, play it in real time, bounce each track with processing (Ardour renders in
   8192-sample chunks, into a MIDI region read back through Lua), save it again: the states
   saved now are the ones the plug-ins gave.
3. Load it with 1024-sample buffers and play it again; while the last chord sounds deactivate the
   plug-ins, let its key's release pass, reactivate them.

Every chord note must go out at its key's sample plus i times the strum, and a chord's note-offs
and the pass-through note at their keys' samples, to 0.1 ms, in playback and in the bounce;
after the deactivation every note-on must have its note-off before the transport stops.
Each run is bounded in time; the HOME, XDG folders and plug-in paths are private, and every
service address points at a closed loopback port.
"""
import argparse
import base64
import json
import os
import pathlib
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

ARDOUR_LUA = "ardour7-lua"
ARDOUR_LIBS = pathlib.Path("/usr/lib/ardour7")
RATE = 48000
TEMPO = 1200  # a MIDI region's tick (1/1920 beat) is then 1.25 samples
SAMPLES_PER_TICK = RATE * 60 / TEMPO / 1920
STRUM_MS = 20
VELOCITY = 90
NOTE_OFF_VELOCITY = 100
TOLERANCE = RATE / 10000  # 0.1 ms in samples
RUN_TIMEOUT_S = 40

BANKS = [
    # History bank 0, the one the preset selects.
    {"name": "Kept", "chords": [[55, 48, 52], [57, 50, 53]]},
    # The latest bank: what a state that does not come through would fall back to.
    {"name": "Latest", "chords": [[84, 88, 91], [86, 89, 93]]},
]
DATA_JSON = {
    "version": 1,
    "velocityLevel": VELOCITY,
    "strumDelayMs": STRUM_MS,
    "strumHumanize": 0.0,
    "velocityHumanize": 0,
    "strumDirection": 1,  # ascending
    "lang": "en",
    "chordBankHistory": [
        {"statusCode": 0, "credits": 3, "rawResponse": "",
         "chords": {"name": bank["name"], "sessionId": f"s{i}",
                    "chords": [{"name": f"c{j}", "notes": notes, "favorited": False, "transpose": 0}
                               for j, notes in enumerate(bank["chords"])],
                    "triggerMap": {str(60 + j): j for j in range(len(bank["chords"]))}}}
        for i, bank in enumerate(BANKS)
    ],
}
# History entry 0: the bank reference as eight little-endian bytes, kind 1 in the top byte.
PLUGIN_STATE = (1 << 56).to_bytes(8, "little")
PRESET = "Kept"

# The region: (key, on sample, off sample, velocity). Every sample is a multiple of 5, so a whole
# number of ticks; none falls on a buffer boundary of 256 or 1024.
KEYS = [
    (60, 48000, 72000, 100),    # 1.0 s
    (72, 84435, 90005, 100),    # a key without a chord: passes through
    (61, 96735, 120105, 100),   # 2.0153 s
    (60, 144010, 187205, 100),  # the chord sounding when the plug-ins are deactivated
]
REGION_END = 225600
PLAY_END = 230400
DEACTIVATE_AT = 158400   # 3.3 s: the last chord sounds in full
REACTIVATE_AT = 201600   # 4.2 s: its key's release went by


def ticks(samples):
    """A time the region can hold exactly, in ticks."""
    value = samples / SAMPLES_PER_TICK
    if value != int(value):
        raise RuntimeError(f"{samples} samples is not a whole number of ticks")
    return int(value)


def expected_events(keys=KEYS):
    """The plug-in's output as (sample, status, note, velocity), worked out from the keys alone."""
    events = []
    for key, on, off, _velocity in keys:
        chord_index = key - 60
        if 0 <= chord_index < len(BANKS[0]["chords"]):
            notes = sorted(BANKS[0]["chords"][chord_index])
        else:
            notes = [key]
        for i, note in enumerate(notes):
            events.append((on + i * STRUM_MS * RATE // 1000, 0x90, note, VELOCITY))
        for note in notes:
            events.append((off, 0x80, note, NOTE_OFF_VELOCITY))
    return sorted(events)


def key_events(keys=KEYS):
    """What the region plays into the plug-in (Ardour's note-off velocity is 64)."""
    events = []
    for key, on, off, velocity in keys:
        events += [(on, 0x90, key, velocity), (off, 0x80, key, 64)]
    return sorted(events)


def match(expected, got):
    """Pairs each expected event with the nearest unused event of the same bytes.
    Returns (pairs [(expected, got or None)], unmatched got)."""
    left = list(got)
    pairs = []
    for e in expected:
        same = [g for g in left if g[1:] == e[1:]]
        best = min(same, key=lambda g: abs(g[0] - e[0]), default=None)
        if best is not None:
            left.remove(best)
        pairs.append((e, best))
    return pairs, left


def describe(event):
    sample, status, note, velocity = event
    kind = "on " if status & 0xF0 == 0x90 else "off"
    return f"{kind} {note:3d} vel {velocity:3d} at {sample / RATE * 1000:9.3f} ms"


def compare(label, expected, got, report):
    """Tables every event with its error in the report; returns one failure for the label when any
    event is out of place by more than 0.1 ms, missing or unexpected."""
    pairs, extra = match(expected, got)
    late, missing = [], []
    report.append(f"  {label}:")
    for e, g in pairs:
        if g is None:
            missing.append(e)
            report.append(f"    {describe(e)}   got nothing")
            continue
        error_ms = (g[0] - e[0]) / RATE * 1000
        flag = "" if abs(g[0] - e[0]) <= TOLERANCE else "   <-- off"
        report.append(f"    {describe(e)}   got {g[0] / RATE * 1000:9.3f} ms ({error_ms:+8.3f} ms){flag}")
        if flag:
            late.append(error_ms)
    for g in extra:
        report.append(f"    unexpected {describe(g)}")
    problems = []
    if late:
        problems.append(f"{len(late)} of {len(pairs)} events off by more than 0.1 ms "
                        f"(from {min(late):+.3f} to {max(late):+.3f} ms)")
    if missing:
        problems.append(f"{len(missing)} missing (the first: {describe(missing[0])})")
    if extra:
        problems.append(f"{len(extra)} unexpected (the first: {describe(extra[0])})")
    return [f"{label}: " + ", ".join(problems)] if problems else []


def check_bank(label, events):
    """Which bank the note-ons come from: the one the saved state selects, or what the plug-in falls
    back to when the state does not come through (the latest bank; none, and the keys pass)."""
    notes = {e[2] for e in events if e[1] & 0xF0 == 0x90}
    heard = [bank["name"] for bank in BANKS if notes & {n for chord in bank["chords"] for n in chord}]
    if heard == [BANKS[0]["name"]]:
        return []
    if not heard and notes & {60, 61}:
        heard = ["none (the trigger keys passed through)"]
    return [f"{label}: the plug-in played bank {', '.join(heard) or 'none'}, not {BANKS[0]['name']}: "
            "its state did not come back from the session"]


def juce_base64(data: bytes) -> str:
    """The text form JUCE's MemoryBlock gives its bytes, which the plug-in's LV2 state holds."""
    chars = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(chars[(bits >> (6 * i)) & 63] for i in range(count))


def write_lv2_preset(folder: pathlib.Path, uri: str):
    folder.mkdir(parents=True)
    (folder / "manifest.ttl").write_text(
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        f"<state.ttl> a pset:Preset ;\n    lv2:appliesTo <{uri}> ;\n    rdfs:seeAlso <state.ttl> .\n")
    (folder / "state.ttl").write_text(
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        f"<> a pset:Preset ;\n    lv2:appliesTo <{uri}> ;\n    rdfs:label \"{PRESET}\" ;\n"
        f"    state:state [ <{uri}:StateString> \"{juce_base64(PLUGIN_STATE)}\" ] .\n")


def vst3_state(class_id: str) -> bytes:
    """The plug-in's state as Ardour keeps a VST3's: a .vstpreset stream (header, the component
    state chunk, the chunk list)."""
    header_size = 4 + 4 + 32 + 8
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", header_size, len(PLUGIN_STATE))
    header = b"VST3" + struct.pack("<i", 1) + class_id.encode("ascii") + struct.pack("<q", header_size + len(PLUGIN_STATE))
    return header + PLUGIN_STATE + chunk_list


def set_vst3_state(session_file: pathlib.Path, class_id: str):
    """Writes the state into the saved session, in place of the one the new plug-in saved."""
    text = session_file.read_text()
    chunk = base64.b64encode(vst3_state(class_id)).decode("ascii")
    pattern = re.compile(r'(<Processor [^>]*type="vst3" unique-id="' + class_id + r'"[^>]*>.*?<chunk>)[^<]*(</chunk>)',
                         re.S)
    text, count = pattern.subn(lambda m: m.group(1) + chunk + m.group(2), text)
    if count != 1:
        raise RuntimeError(f"found {count} VST3 states of the plug-in in the saved session, not 1")
    session_file.write_text(text)


def scan_vst3(bundle: pathlib.Path, env) -> dict:
    """Ardour's own scanner writes the cache that ardour7-lua reads; returns the scanned info."""
    scan_env = dict(env, LD_LIBRARY_PATH=str(ARDOUR_LIBS))
    proc = subprocess.run([str(ARDOUR_LIBS / "ardour-vst3-scanner"), "-f", str(bundle)], env=scan_env,
                          capture_output=True, text=True, timeout=60)
    caches = list(pathlib.Path(env["XDG_CACHE_HOME"]).rglob("*.v3i"))
    if proc.returncode != 0 or len(caches) != 1:
        raise RuntimeError(f"ardour-vst3-scanner failed (exit {proc.returncode}, caches {caches}):\n"
                           f"{proc.stdout[-2000:]}\n{proc.stderr[-2000:]}")
    text = caches[0].read_text(errors="replace")
    uid = re.search(r'uid="([0-9A-Fa-f]{32})"', text)
    name = re.search(r'name="([^"]*)"', text)
    vendor = re.search(r'vendor="([^"]*)"', text)
    if not (uid and name and vendor):
        raise RuntimeError(f"unexpected scanner cache:\n{text[:2000]}")
    return {"uid": uid.group(1), "name": name.group(1), "vendor": vendor.group(1)}


def closed_port() -> int:
    """A loopback port nobody listens on: bound once by the system's choice, then released."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lua_params(params) -> str:
    def value(v):
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, (int, float)):
            return repr(v)
        if isinstance(v, str):
            return v[1:] if v.startswith("=") else json.dumps(v)
        if isinstance(v, list):
            return "{ " + ", ".join(value(x) for x in v) + " }"
        if isinstance(v, dict):
            return "{ " + ", ".join(f"{k} = {value(x)}" for k, x in v.items()) + " }"
        if v is None:
            return "nil"
        raise TypeError(v)
    return "P = " + value(params) + "\n"


def run_ardour(script: pathlib.Path, params, env, temp: pathlib.Path, name: str):
    """Runs one ardour7-lua pass; returns its output lines, or raises with its log."""
    path = temp / f"{name}.lua"
    path.write_text(lua_params(params) + script.read_text())
    try:
        proc = subprocess.run([ARDOUR_LUA, str(path)], env=env, capture_output=True, text=True,
                              timeout=RUN_TIMEOUT_S, stdin=subprocess.DEVNULL, cwd=temp)
    except subprocess.TimeoutExpired as error:
        out = (error.stdout or b"").decode(errors="replace") if isinstance(error.stdout, bytes) else (error.stdout or "")
        raise RuntimeError(f"ardour7-lua ({name}) did not finish in {RUN_TIMEOUT_S} s:\n{out[-3000:]}")
    (temp / f"{name}.log").write_text(proc.stdout + "\n--- stderr ---\n" + proc.stderr)
    lines = proc.stdout.splitlines()
    if "DONE" not in lines:
        raise RuntimeError(f"ardour7-lua ({name}) stopped early (exit {proc.returncode}):\n"
                           f"{proc.stdout[-4000:]}\n{proc.stderr[-2000:]}")
    return lines


def probe_events(lines, track, side, rolling_only=True):
    events = []
    for line in lines:
        parts = line.split()
        if len(parts) == 8 and parts[0] == "PROBE" and parts[1] == track and parts[2] == side:
            sample, rolling, status, d1, d2 = (int(x) for x in parts[3:])
            if status & 0xE0 == 0x80 and (rolling or not rolling_only):  # note-on and note-off only
                # A note-on of velocity 0 is a note-off.
                if status & 0xF0 == 0x90 and d2 == 0:
                    status, d2 = 0x80 | (status & 0x0F), 64
                events.append((sample, status, d1, d2))
    return sorted(events)


def bounce_events(lines, track):
    events = []
    for line in lines:
        parts = line.split()
        if len(parts) == 7 and parts[0] == "BOUNCE" and parts[1] == track:
            ticks, length, channel, note, velocity = (int(x) for x in parts[2:])
            on = round(ticks * SAMPLES_PER_TICK, 3)
            off = round((ticks + length) * SAMPLES_PER_TICK, 3)
            events.append((on, 0x90 | channel, note, velocity))
            # The region keeps no note-off velocity of its own: compare the time only.
            events.append((off, 0x80 | channel, note, NOTE_OFF_VELOCITY))
    return sorted(events)


def value_of(lines, key):
    for line in lines:
        parts = line.split()
        if parts and parts[0] == key:
            return int(parts[1])
    raise RuntimeError(f"no {key} line in the output")


def check_playback(label, lines, track, report, keys=KEYS):
    """The probe before the plug-in must see the region's keys at their samples (else the measuring
    itself is off); the probe after it, the expected output."""
    failures = []
    got_in = probe_events(lines, track, "in")
    if got_in != key_events(keys):
        failures.append(f"{label}: Ardour fed the plug-in {got_in}, not the region's keys {key_events(keys)}: "
                        "the measuring is off")
    got = probe_events(lines, track, "out")
    return failures + check_bank(label, got) + compare(label, expected_events(keys), got, report)


def check_deactivation(label, lines, track, report):
    """The last chord's notes went out before the deactivation; each must end while the transport
    still rolls, after the reactivation (the key's release went by while the plug-in slept)."""
    failures = []
    deactivated = value_of(lines, "DEACTIVATED")
    reactivated = value_of(lines, "REACTIVATED")
    last_key, last_on, last_off, _ = KEYS[-1]
    report.append(f"  {label}: deactivated at {deactivated / RATE * 1000:.1f} ms, reactivated at "
                  f"{reactivated / RATE * 1000:.1f} ms, the key's release at {last_off / RATE * 1000:.1f} ms")
    if not (last_on + 3 * STRUM_MS * RATE // 1000 < deactivated < last_off < reactivated):
        return [f"{label}: the deactivation did not fall while the chord sounded "
                f"({deactivated} .. {reactivated}, chord {last_on} .. {last_off})"]

    got = probe_events(lines, track, "out")
    failures += check_bank(label, got)
    # What the earlier keys play ends well before the last key: split half way.
    split = (KEYS[-2][2] + last_on) // 2
    before = [e for e in got if e[0] < split]
    failures += compare(f"{label}, the keys before", expected_events(KEYS[:-1]), before, report)

    chord_ons = [e for e in expected_events([KEYS[-1]]) if e[1] == 0x90]
    after = [e for e in got if e[0] >= split]
    failures += compare(f"{label}, the chord's note-ons", chord_ons, [e for e in after if e[1] == 0x90], report)

    # Ardour passes the key's own release through the inactive insert: that is not the plug-in's.
    ends = [e for e in after if e[1] == 0x80 and not (e[2] == last_key and deactivated <= e[0] <= reactivated)]
    for _, _, note, _ in chord_ons:
        off = [e for e in ends if e[2] == note]
        if not off:
            failures.append(f"{label}: note {note}, struck at {last_on / RATE * 1000:.3f} ms, was never ended "
                            f"before the transport stopped at {PLAY_END / RATE * 1000:.0f} ms")
            report.append(f"    note {note}: no note-off")
        else:
            report.append(f"    note {note}: note-off at {off[0][0] / RATE * 1000:.3f} ms")
            if off[0][0] < reactivated - 4096 or off[0][3] != NOTE_OFF_VELOCITY:
                failures.append(f"{label}: note {note} ended by {describe(off[0])}, "
                                f"not by the plug-in after its reactivation")

    # And nothing at all is left on when the transport stops.
    sounding = {}
    for _, status, note, _ in got:
        sounding[note] = sounding.get(note, 0) + (1 if status & 0xF0 == 0x90 else -1)
    stuck = sorted(note for note, count in sounding.items() if count > 0)
    if stuck:
        failures.append(f"{label}: notes {stuck} still sound when the transport stops")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vst3", required=True, help="the DorvVexlo.vst3 bundle folder")
    parser.add_argument("--lv2", required=True, help="the DorvVexlo.lv2 bundle folder")
    parser.add_argument("--uri", required=True, help="the LV2 plug-in's URI")
    parser.add_argument("--keep", help="keep the run's folder here (for a person to look at)")
    args = parser.parse_args()

    if shutil.which(ARDOUR_LUA) is None or not (ARDOUR_LIBS / "ardour-vst3-scanner").exists():
        print(f"FAIL: Ardour 7 is not installed ({ARDOUR_LUA}, {ARDOUR_LIBS}/ardour-vst3-scanner): run scripts/setup")
        return 1

    here = pathlib.Path(__file__).resolve().parent
    temp_holder = tempfile.TemporaryDirectory(prefix="vexlo-ardour-")
    temp = pathlib.Path(args.keep).resolve() if args.keep else pathlib.Path(temp_holder.name)
    if args.keep:
        shutil.rmtree(temp, ignore_errors=True)
        temp.mkdir(parents=True)

    home = temp / "home"
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "JACK_DEFAULT_SERVER")
           and not k.startswith("XDG_") and not k.startswith("VEXLO_")}
    port = closed_port()
    env.update({
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local" / "share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_RUNTIME_DIR": str(temp / "runtime"),
        "LV2_PATH": str(temp / "lv2"),
        "VEXLO_CHORD_SERVICE_URL": f"http://127.0.0.1:{port}/api",
        "VEXLO_ACCOUNT_SERVICE_URL": f"http://127.0.0.1:{port}",
        "VEXLO_WEB_SITE_URL": f"http://127.0.0.1:{port}",
        "VEXLO_COMMUNITY_INVITE_URL": f"http://127.0.0.1:{port}/invite",
        "VEXLO_SURVEY_FORM_URL": f"http://127.0.0.1:{port}/survey",
    })
    for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "LV2_PATH"):
        pathlib.Path(env[folder]).mkdir(parents=True, exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)

    config = home / ".config" / "dorv-vexlo"
    config.mkdir(parents=True)
    (config / "data.json").write_bytes(json.dumps(DATA_JSON, indent=2).replace("\n", "\r\n").encode())
    scripts = home / ".config" / "ardour7" / "scripts"
    scripts.mkdir(parents=True)
    shutil.copy(here / "ardour_probe.lua", scripts / "_vexlo_probe.lua")

    vst3 = home / ".vst3" / "DorvVexlo.vst3"
    vst3.parent.mkdir(parents=True)
    shutil.copytree(pathlib.Path(args.vst3).resolve(), vst3, symlinks=True)
    # Ardour only trusts a scanner cache strictly newer (in whole seconds) than the module it
    # describes, and a fresh build may be from the same second as the scan.
    an_hour_ago = time.time() - 3600
    for path in [vst3, *vst3.rglob("*")]:
        os.utime(path, (an_hour_ago, an_hour_ago), follow_symlinks=False)
    lv2 = pathlib.Path(env["LV2_PATH"])
    shutil.copytree(pathlib.Path(args.lv2).resolve(), lv2 / "DorvVexlo.lv2", symlinks=True)
    write_lv2_preset(lv2 / "vexlo-kept.lv2", args.uri)

    failures = []
    report = []
    try:
        info = scan_vst3(vst3, env)

        script = here / "ardour_session.lua"
        formats = [{"track": "VST3", "type": "=ARDOUR.PluginType.VST3", "id": info["name"], "preset": False},
                   {"track": "LV2", "type": "=ARDOUR.PluginType.LV2", "id": args.uri, "preset": True}]
        notes = [[ticks(on), ticks(off - on), key, velocity] for key, on, off, velocity in KEYS]
        common = {"dir": str(temp / "session"), "name": "vexlo", "rate": RATE, "tempo": TEMPO,
                  "formats": formats, "preset": PRESET, "notes": notes, "region_end": REGION_END,
                  "play_end": PLAY_END, "probe_capacity": 1024}

        run_ardour(script, dict(common, mode="create", block=256, save=True), env, temp, "create")
        set_vst3_state(temp / "session" / "vexlo.ardour", info["uid"])
        first = run_ardour(script, dict(common, mode="load", block=256, play=True, bounce=True, save=True),
                           env, temp, "play")
        second = run_ardour(script, dict(common, mode="load", block=1024, play=True,
                                         deactivate_at=DEACTIVATE_AT, reactivate_at=REACTIVATE_AT),
                            env, temp, "reload")
        for lines, block in ((first, 256), (second, 1024)):
            if value_of(lines, "BLOCK") != block:
                failures.append(f"Ardour ran with {value_of(lines, 'BLOCK')}-sample buffers, not {block}")

        for fmt in ("VST3", "LV2"):
            failures += check_playback(f"{fmt}, playback at 256 samples", first, fmt, report)
            bounced = bounce_events(first, fmt)
            failures += check_bank(f"{fmt}, bounce", bounced)
            failures += compare(f"{fmt}, bounce with processing", expected_events(), bounced, report)
            failures += check_deactivation(f"{fmt}, reloaded session, playback at 1024 samples", second, fmt,
                                           report)
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        failures.append(str(error))

    print("Ardour 7 (ardour7-lua, None/Dummy backend, 48 kHz), times of the plug-in's MIDI output:")
    print("\n".join(report))
    if failures:
        for failure in failures:
            print("FAIL " + failure)
        return 1
    print("ok ardour: playback at 256 and 1024 samples and the bounce on time to 0.1 ms (VST3 and LV2), "
          "the bank kept by the saved session, nothing left sounding after a deactivation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
