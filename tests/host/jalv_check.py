#!/usr/bin/python3
"""Runs the built LV2 bundle in jalv against a private JACK server with the dummy backend.

A prepared data.json (HOME in a temporary folder) holds a chord bank in its history; jalv loads a
saved plug-in state that selects that bank. jack_midiseq plays trigger key 60 in a loop into the
plug-in and jack_midi_dump records both what goes in and what comes out, at absolute frames. The
check passes when a strike of the key gives the chord's three notes in ascending strum order, the
first at the key's own frame and each next one 480 frames (10 ms) later, and its release gives
their three note-offs at the release's frame. JACK's period (256 frames) is not a divisor of the
strum, and the sequencer's loop starts wherever its client happens to start, so an engine that
quantised to periods would be caught.

Every process is started here and stopped here; the whole check is bounded in time.
"""
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

DEADLINE_S = 90
RATE = 48000
PERIOD = 256
STRUM = 480  # 10 ms, the strum spacing below, in frames

DATA_JSON = {
    "version": 1,
    "velocityLevel": 90,
    "strumDelayMs": 10,
    "strumHumanize": 0.0,
    "velocityHumanize": 0,
    "strumDirection": 1,
    "lang": "en",
    "chordBankHistory": [
        {"statusCode": 0, "credits": 3, "rawResponse": "",
         "chords": {"name": "Loop", "sessionId": "s1",
                    "chords": [{"name": "C", "notes": [67, 60, 64], "favorited": False, "transpose": 0}],
                    "triggerMap": {"60": 0}}},
    ],
}

# The chord for one strike and one release of key 60, as status, note, velocity.
EXPECTED = [(0x90, 60, 90), (0x90, 64, 90), (0x90, 67, 90), (0x80, 67, 100), (0x80, 60, 100), (0x80, 64, 100)]


def juce_base64(data: bytes) -> str:
    """The text form JUCE's MemoryBlock gives its bytes, which the plug-in's LV2 state holds."""
    chars = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(chars[(bits >> (6 * i)) & 63] for i in range(count))


def state_ttl(uri: str, plugin_state: bytes) -> str:
    return (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        f"<> a pset:Preset ;\n    lv2:appliesTo <{uri}> ;\n"
        f"    state:state [ <{uri}:StateString> \"{juce_base64(plugin_state)}\" ] .\n"
    )


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise TimeoutError(f"timed out waiting for {what}")


def ports(env):
    out = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=10).stdout
    return out.splitlines()


def parse_dump(text):
    """jack_midi_dump lines: '<time>: 90 3c 5a' -> [(0x90, 60, 90), ...], [time, ...]"""
    events, times = [], []
    for line in text.splitlines():
        m = re.match(r"^\s*(-?\d+):\s+((?:[0-9a-fA-F]{2}\s*)+)", line)
        if m:
            values = [int(b, 16) for b in m.group(2).split()]
            if len(values) == 3:
                events.append(tuple(values))
                times.append(int(m.group(1)))
    return events, times


def check_times(events, times):
    """The first strike of the key by the sequencer, the chord it struck and the release after it:
    the chord's notes at the key's frame plus 0, 480 and 960, the note-offs at the release's frame.
    The sequencer's own messages carry its velocity, never the plug-in's 90 and 100."""
    key_on = next((i for i, e in enumerate(events) if e[:2] == (0x90, 60) and e[2] not in (0, 90)), None)
    if key_on is None:
        return "the sequencer's key never showed in the dump"
    key_off = next((i for i in range(key_on + 1, len(events))
                    if events[i][:2] in ((0x80, 60), (0x90, 60)) and events[i][2] not in (90, 100)), None)
    if key_off is None:
        return "the key's release never showed in the dump"
    struck, released = times[key_on], times[key_off]
    expected = [((0x90, 60, 90), struck), ((0x90, 64, 90), struck + STRUM), ((0x90, 67, 90), struck + 2 * STRUM),
                ((0x80, 67, 100), released), ((0x80, 60, 100), released), ((0x80, 64, 100), released)]
    got = [(e, t) for e, t in zip(events, times) if e in [x for x, _ in expected] and t >= struck][:len(expected)]
    if got != expected:
        return f"expected {expected}, got {got}"
    return None


def find_cycle(events):
    """The first strike of the key and what follows it (the plug-in's messages only), or None."""
    events = [e for e in events if e[2] in (90, 100)]
    for i, event in enumerate(events):
        if event == EXPECTED[0] and len(events) >= i + len(EXPECTED):
            return events[i:i + len(EXPECTED)]
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lv2", required=True, help="the DorvVexlo.lv2 bundle folder")
    parser.add_argument("--uri", required=True)
    args = parser.parse_args()

    bundle = pathlib.Path(args.lv2).resolve()
    started = []
    deadline = time.monotonic() + DEADLINE_S

    with tempfile.TemporaryDirectory() as temp:
        home = pathlib.Path(temp, "home")
        config = home / ".config" / "dorv-vexlo"
        config.mkdir(parents=True)
        (config / "data.json").write_bytes(json.dumps(DATA_JSON, indent=2).replace("\n", "\r\n").encode())

        preset = pathlib.Path(temp, "preset")
        preset.mkdir()
        # History entry 0: the bank reference as eight little-endian bytes, kind 1 in the top byte.
        (preset / "state.ttl").write_text(state_ttl(args.uri, (1 << 56).to_bytes(8, "little")))
        (preset / "manifest.ttl").write_text(
            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
            f"<state.ttl> a pset:Preset ;\n    lv2:appliesTo <{args.uri}> ;\n    rdfs:seeAlso <state.ttl> .\n")

        env = dict(os.environ)
        env.update({"HOME": str(home), "JACK_DEFAULT_SERVER": f"vexlo-check-{os.getpid()}",
                    "JACK_NO_AUDIO_RESERVATION": "1", "LV2_PATH": str(bundle.parent)})
        for name in ("XDG_CONFIG_HOME", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)

        logs = {}

        def start(name, cmd, **kw):
            log = open(pathlib.Path(temp, name + ".log"), "w+")
            logs[name] = log
            proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, **kw)
            started.append((name, proc))
            return proc

        try:
            start("jackd", ["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)])
            subprocess.run(["jack_wait", "-w", "-t", "15"], env=env, check=True, capture_output=True, timeout=20)

            # jalv reads commands from its standard input and quits at its end: keep it open.
            jalv = start("jalv", ["jalv", "-n", "vexlo", "-x", "-l", str(preset), args.uri], stdin=subprocess.PIPE)
            wait_for(lambda: any(p.startswith("vexlo:") for p in ports(env)) or jalv.poll() is not None,
                     30, "jalv's ports")
            if jalv.poll() is not None:
                raise RuntimeError("jalv exited early")

            start("dump", ["jack_midi_dump", "-a", "vexlo-dump"])
            wait_for(lambda: "vexlo-dump:input" in ports(env), 15, "jack_midi_dump's port")

            # Key 60 held for half of a one-second loop, struck 100 frames into it (the loop's 48000
            # frames are no multiple of the period, so each loop strikes at another place in a period).
            start("seq", ["jack_midiseq", "vexlo-seq", str(RATE), "100", "60", str(RATE // 2)])
            wait_for(lambda: "vexlo-seq:out" in ports(env), 15, "jack_midiseq's port")

            plugin_ports = [p for p in ports(env) if p.startswith("vexlo:")]
            midi_in = [p for p in plugin_ports if re.search(r"(in|In)", p.split(":", 1)[1])]
            midi_out = [p for p in plugin_ports if re.search(r"(out|Out)", p.split(":", 1)[1])]
            if len(midi_in) != 1 or len(midi_out) != 1:
                raise RuntimeError(f"unexpected plug-in ports: {plugin_ports}")

            subprocess.run(["jack_connect", midi_out[0], "vexlo-dump:input"], env=env, check=True, timeout=10)
            subprocess.run(["jack_connect", "vexlo-seq:out", midi_in[0]], env=env, check=True, timeout=10)
            subprocess.run(["jack_connect", "vexlo-seq:out", "vexlo-dump:input"], env=env, check=True, timeout=10)

            cycle = None
            while cycle is None and time.monotonic() < deadline:
                time.sleep(0.5)
                logs["dump"].flush()
                logs["dump"].seek(0)
                events, times = parse_dump(logs["dump"].read())
                cycle = find_cycle(events)
                # Two full loops without the chord: it will not come.
                if cycle is None and len(events) > 4 * len(EXPECTED):
                    break

            if cycle != EXPECTED:
                logs["dump"].seek(0)
                print("FAIL: the chord did not come out of jalv as expected")
                print(f"  expected: {EXPECTED}\n  got: {cycle}\n  dump:\n{logs['dump'].read()[-3000:]}")
                return 1

            wrong = check_times(events, times)
            if wrong is not None:
                logs["dump"].seek(0)
                print(f"FAIL: the chord's frames are wrong: {wrong}\n  dump:\n{logs['dump'].read()[-3000:]}")
                return 1

            print("ok jalv: key 60 strummed its chord at its own frame, 480 frames apart, and released it",
                  [f"{s:02X} {n:02X} {v:02X}" for s, n, v in cycle])
            return 0
        except (RuntimeError, TimeoutError, subprocess.SubprocessError) as error:
            print(f"FAIL: {error}")
            for name, log in logs.items():
                log.flush()
                log.seek(0)
                print(f"--- {name} ---\n{log.read()[-2000:]}")
            return 1
        finally:
            for name, proc in reversed(started):
                if proc.poll() is None:
                    if proc.stdin:
                        proc.stdin.close()
                    proc.terminate()
                    try:
                        proc.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait(timeout=5)
            for log in logs.values():
                log.close()


if __name__ == "__main__":
    sys.exit(main())
