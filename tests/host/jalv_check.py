#!/usr/bin/python3
"""Runs the built LV2 bundle in jalv against a private JACK server with the dummy backend.

A prepared data.json (HOME in a temporary folder) holds a chord bank in its history; jalv loads a
saved plug-in state that selects that bank. jack_midiseq plays trigger key 60 in a loop into the
plug-in and jack_midi_dump records what comes out. The check passes when a strike of the key gives
the chord's three notes in ascending strum order and its release gives their three note-offs.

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
PERIOD = 480  # 10 ms, the strum spacing below: one chord note per period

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
    """jack_midi_dump lines: '<time>: 90 3c 5a' -> [(0x90, 60, 90), ...]"""
    events = []
    for line in text.splitlines():
        m = re.match(r"^\s*-?\d+:\s+((?:[0-9a-fA-F]{2}\s*)+)", line)
        if m:
            values = [int(b, 16) for b in m.group(1).split()]
            if len(values) == 3:
                events.append(tuple(values))
    return events


def find_cycle(events):
    """The first strike of the key and what follows it, or None."""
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

            # Key 60 held for half of a one-second loop.
            start("seq", ["jack_midiseq", "vexlo-seq", str(RATE), "0", "60", str(RATE // 2)])
            wait_for(lambda: "vexlo-seq:out" in ports(env), 15, "jack_midiseq's port")

            plugin_ports = [p for p in ports(env) if p.startswith("vexlo:")]
            midi_in = [p for p in plugin_ports if re.search(r"(in|In)", p.split(":", 1)[1])]
            midi_out = [p for p in plugin_ports if re.search(r"(out|Out)", p.split(":", 1)[1])]
            if len(midi_in) != 1 or len(midi_out) != 1:
                raise RuntimeError(f"unexpected plug-in ports: {plugin_ports}")

            subprocess.run(["jack_connect", midi_out[0], "vexlo-dump:input"], env=env, check=True, timeout=10)
            subprocess.run(["jack_connect", "vexlo-seq:out", midi_in[0]], env=env, check=True, timeout=10)

            cycle = None
            while cycle is None and time.monotonic() < deadline:
                time.sleep(0.5)
                logs["dump"].flush()
                logs["dump"].seek(0)
                events = parse_dump(logs["dump"].read())
                cycle = find_cycle(events)
                # Two full loops without the chord: it will not come.
                if cycle is None and len(events) > 4 * len(EXPECTED):
                    break

            if cycle != EXPECTED:
                logs["dump"].seek(0)
                print("FAIL: the chord did not come out of jalv as expected")
                print(f"  expected: {EXPECTED}\n  got: {cycle}\n  dump:\n{logs['dump'].read()[-3000:]}")
                return 1

            print("ok jalv: key 60 strummed its chord and released it", [f"{s:02X} {n:02X} {v:02X}" for s, n, v in cycle])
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
