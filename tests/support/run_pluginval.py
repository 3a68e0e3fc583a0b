#!/usr/bin/python3
"""Runs pluginval on the built VST3 and LV2 bundles and fails when either does not pass.

JUCE's LV2 host finds plug-ins only by URI and only in ~/.lv2 and the system folders, so each run
gets a fresh HOME whose .lv2 folder links the built bundle; the user's own plug-in folders and
data.json are never touched. With --skip-gui-tests no display is given to pluginval at all.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time


def validate(args, fmt, target, home):
    cmd = [args.pluginval, "--strictness-level", str(args.strictness), "--timeout-ms", "60000"]
    if args.skip_gui_tests:
        cmd.append("--skip-gui-tests")
    cmd += ["--validate", target]

    env = dict(os.environ)
    env["HOME"] = home
    env.pop("XDG_CONFIG_HOME", None)
    if args.skip_gui_tests:
        env.pop("DISPLAY", None)

    started = time.monotonic()
    try:
        proc = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=args.timeout)
        output, code = proc.stdout + proc.stderr, proc.returncode
    except subprocess.TimeoutExpired as e:
        output = (e.stdout or b"").decode(errors="replace") + (e.stderr or b"").decode(errors="replace")
        code = None
    seconds = time.monotonic() - started

    # pluginval can exit 0 after printing a failure from a test that ended early; trust both. The
    # editor tests must have run exactly when asked for: a plug-in that lost its editor, or a
    # pluginval that found no display, would otherwise pass them silently.
    sections = [l.split(" / ", 1)[1].rstrip(".") for l in output.splitlines()
                if l.startswith("Starting tests in: ") and " / " in l]
    editor_ran = "Editor" in sections and "Open editor whilst processing" in sections
    passed = (code == 0 and "SUCCESS" in output and "*** FAILED" not in output
              and editor_ran != args.skip_gui_tests)
    print(f"pluginval [{fmt}] ran: {', '.join(sections)}")
    if passed:
        print(f"ok pluginval [{fmt}] strictness {args.strictness}"
              f"{' without GUI tests' if args.skip_gui_tests else ' with editor tests'}: {seconds:.1f} s")
    else:
        print(output[-20000:])
        if editor_ran == args.skip_gui_tests:
            print(f"FAIL pluginval [{fmt}]: the editor tests {'ran' if editor_ran else 'did not run'}")
        print(f"FAIL pluginval [{fmt}]: " + ("timed out" if code is None else f"exit {code}")
              + f" after {seconds:.1f} s\n  command: {' '.join(cmd)}")
    return passed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pluginval", required=True)
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--lv2", required=True)
    parser.add_argument("--uri", required=True, help="the LV2 plug-in's URI")
    parser.add_argument("--strictness", type=int, default=10)
    parser.add_argument("--skip-gui-tests", action="store_true")
    parser.add_argument("--timeout", type=float, default=400, help="seconds per format")
    args = parser.parse_args()

    for bundle in (args.vst3, args.lv2):
        if not pathlib.Path(bundle).is_dir():
            print(f"FAIL no bundle at {bundle}")
            return 1
    if not args.skip_gui_tests and not os.environ.get("DISPLAY"):
        print("FAIL the editor tests need a display (run under tests/support/with-display)")
        return 1

    ok = True
    with tempfile.TemporaryDirectory() as home:
        ok &= validate(args, "VST3", str(pathlib.Path(args.vst3).resolve()), home)

    with tempfile.TemporaryDirectory() as home:
        lv2 = pathlib.Path(home, ".lv2")
        lv2.mkdir()
        (lv2 / pathlib.Path(args.lv2).name).symlink_to(pathlib.Path(args.lv2).resolve())
        ok &= validate(args, "LV2", args.uri, home)

    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
