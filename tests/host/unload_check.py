#!/usr/bin/python3
"""A host closes a project while the plug-in's requests hang: the console host loads the VST3 with a
signed-in data.json, lets the start-up report and pack sync reach a stand-in service that never
answers, deletes the instance and unloads the module. The plug-in must end its requests and their
threads while the instance is deleted (within about a second), leave no thread behind once the
module is gone, and the host must exit cleanly.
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
import urllib.request

SUPPORT = pathlib.Path(__file__).resolve().parent.parent / "support"


def control(port, what, body=None):
    data = json.dumps(body).encode("utf-8") if body is not None else None
    request = urllib.request.Request(f"http://127.0.0.1:{port}/_control/{what}", data=data,
                                     method="POST" if data is not None else "GET",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.loads(reply.read().decode("utf-8"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3", required=True)
    args = parser.parse_args()

    stand_in = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "stand_in_services.py"), "--exit-with-parent"],
                                stdout=subprocess.PIPE, text=True)
    try:
        port = int(stand_in.stdout.readline().split()[1])
        control(port, "misbehave", {"path": "*", "mode": "hang"})

        with tempfile.TemporaryDirectory() as home:
            folder = pathlib.Path(home, ".config", "dorv-vexlo")
            folder.mkdir(parents=True)
            (folder / "data.json").write_text(json.dumps({"apiToken": "token-unload", "lang": "en"}), "utf-8")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR")}
            env["HOME"] = home
            env["VEXLO_CHORD_SERVICE_URL"] = f"http://127.0.0.1:{port}/api"

            command = [args.host, "--format", "VST3", "--plugin", args.vst3, "--blocks", "1",
                       "--run-ms", "4500", "--unload", "--linger-ms", "2500"]
            started = time.monotonic()
            proc = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
            took = time.monotonic() - started

        paths = sorted(r["path"] for r in control(port, "requests")["requests"])
    finally:
        stand_in.kill()

    out = proc.stdout
    failures = []
    if proc.returncode != 0 or "exit" not in out.split():
        failures.append(f"the host did not exit cleanly: exit {proc.returncode}")
    if paths != ["/api/packs?id-only=1", "/api/telemetry"]:
        failures.append(f"the hung requests were not both in flight: {paths}")

    deleted = re.search(r"deleted in (\d+) ms", out)
    if not deleted or int(deleted.group(1)) > 1500:
        failures.append("deleting the instance did not end within about a second")
    threads = re.search(r"threads before (\d+) after (\d+)", out)
    if not threads or threads.group(1) != threads.group(2):
        failures.append("threads were left behind after unloading")
    if took > 30:
        failures.append(f"the host took {took:.1f} s")

    print(out, end="")
    if failures:
        for failure in failures:
            print("FAIL " + failure)
        print("stderr: " + proc.stderr[-3000:])
        return 1
    print(f"ok: unloaded with requests in flight ({took:.1f} s in all)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
