#!/usr/bin/python3
"""Waits until a window manager manages the display in $DISPLAY; exits 1 when none does in time.

A window manager reparents every top-level window into its frame, including those already mapped
when it starts. A probe window that gets a parent other than the root therefore shows that the
manager has got through its start-up and handles windows. (Testing SubstructureRedirect by taking
it would race with the manager's own start-up, which gives up when another client holds it.)

Usage: wait_for_wm.py [--timeout SECONDS] [--pid PID]   (PID: the window manager, to stop early
when it has exited)
"""
import argparse
import os
import sys
import time

from Xlib import X, display, error


def alive(pid):
    if pid is None:
        return True
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[-1].split()[0] != "Z"  # exited, not yet reaped
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--pid", type=int)
    args = parser.parse_args()

    deadline = time.monotonic() + args.timeout
    try:
        disp = display.Display()
    except (error.DisplayError, error.ConnectionClosedError) as e:
        print(f"cannot open the display {os.environ.get('DISPLAY')}: {e}", file=sys.stderr)
        return 1

    root = disp.screen().root
    probe = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
    probe.set_wm_name("window-manager probe")
    probe.map()
    disp.sync()
    framed = False
    while not framed and time.monotonic() < deadline and alive(args.pid):
        framed = probe.query_tree().parent.id != root.id
        if not framed:
            time.sleep(0.05)
    probe.destroy()
    disp.sync()
    return 0 if framed and alive(args.pid) else 1


if __name__ == "__main__":
    sys.exit(main())
