#!/usr/bin/python3
"""Benchmark through the console host: a 4-note chord with a 20 ms strum struck every 5 blocks
(48 kHz, 512-sample blocks) against the same plug-in with no bank selected and, with --reference,
against a minimal JUCE MIDI effect that plays the same notes (tests/host/minimal).

Writes a data.json holding the bank into a fresh temporary HOME, then runs
vexlo_host --bench. Quote figures from an optimised build (see the README's Performance section).
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

DATA = {
    "version": 1,
    "velocityLevel": 90,
    "strumDelayMs": 20,
    "strumHumanize": 0.0,
    "velocityHumanize": 0,
    "strumDirection": 1,
    "lang": "en",
    "chordBankHistory": [
        {"statusCode": 0, "credits": 5, "rawResponse": "",
         "chords": {"name": "Bench", "sessionId": "bench",
                    "chords": [{"name": "Cmaj7", "notes": [60, 64, 67, 71], "favorited": False, "transpose": 0},
                               {"name": "Dm7", "notes": [62, 65, 69, 72], "favorited": False, "transpose": 0}],
                    "triggerMap": {"60": 0, "62": 1}}},
    ],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--blocks", type=int, default=20000)
    parser.add_argument("--reference", help="the minimal JUCE MIDI effect's VST3 bundle, timed in the same rounds")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        env["HOME"] = home
        for name in ("XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            env.pop(name, None)
        folder = pathlib.Path(home, ".config", "dorv-vexlo")
        folder.mkdir(parents=True)
        (folder / "data.json").write_text(json.dumps(DATA, indent=2), encoding="utf-8")
        cmd = [args.host, "--format", "VST3", "--plugin", args.vst3, "--rate", "48000", "--block", "512",
               "--state", "0000000000000001", "--bench", str(args.blocks)]
        if args.reference:
            cmd += ["--reference", args.reference]
        proc = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=600)
        sys.stdout.write("".join(l + "\n" for l in proc.stdout.splitlines() if l.startswith("bench")))
        if proc.returncode != 0:
            sys.stderr.write(proc.stderr[-2000:])
        return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
