#!/usr/bin/python3
"""Runs the console host against the built VST3 and LV2 bundles, one case file at a time.

A case is a JSON file: {"name", "args": [host arguments], "formats": ["VST3", "LV2"],
"dataJson": optional object written as the user's data.json, "expect": [output lines]}.
Each case runs with HOME in a fresh temporary folder, so the user's own data is never touched.
Only the host's "block ..." and "state: ..." lines are compared.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile


def run_case(host, bundles, case):
    failures = []
    for fmt in case.get("formats", ["VST3", "LV2"]):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ)
            env["HOME"] = home
            env.pop("XDG_CONFIG_HOME", None)
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            env.pop("DISPLAY", None)
            if "dataJson" in case:
                folder = pathlib.Path(home, ".config", "dorv-vexlo")
                folder.mkdir(parents=True)
                text = json.dumps(case["dataJson"], indent=2).replace("\n", "\r\n")
                (folder / "data.json").write_bytes(text.encode("utf-8"))
            cmd = [host, "--format", fmt, "--plugin", bundles[fmt]] + case.get("args", [])
            proc = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=120)
            got = [l for l in proc.stdout.splitlines() if l.startswith("block ") or l.startswith("state: ")]
            if proc.returncode != 0 or got != case["expect"]:
                failures.append(
                    f"{case['name']} [{fmt}]: exit {proc.returncode}\n  command: {' '.join(cmd)}\n"
                    f"  expected: {case['expect']}\n  got:      {got}\n  stderr: {proc.stderr[-2000:]}"
                )
            else:
                print(f"ok {case['name']} [{fmt}]")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--lv2", required=True)
    parser.add_argument("--cases", required=True)
    args = parser.parse_args()

    bundles = {"VST3": args.vst3, "LV2": args.lv2}
    failures = []
    files = sorted(pathlib.Path(args.cases).glob("*.json"))
    for path in files:
        failures += run_case(args.host, bundles, json.loads(path.read_text(encoding="utf-8")))

    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(files)} case files, {len(failures)} failures")
    return 1 if failures or not files else 0


if __name__ == "__main__":
    sys.exit(main())
