#!/usr/bin/env python3
"""The tools' programs as a user who forgets an option's value meets them: the option is
named with "needs a value" and the status is 2, never an "unknown option" or a start; an
unknown option names itself, also with 2.

usage: option_values_test.py NAME=PATH...   (the programs built: stream_ports, with_cameras,
                                             engine_view, stream_probe, ethernet_sim)
"""
import subprocess
import sys

programs = dict(argument.split("=", 1) for argument in sys.argv[1:])
CASES = [
    # program, arguments, text the error must hold
    ("stream_ports", ["--port"], "--port needs a value"),
    ("stream_ports", ["--bogus", "--", "true"], "'--bogus'"),
    ("with_cameras", ["--cameras"], "--cameras needs a value"),
    ("with_cameras", ["--still-body"], "--still-body needs a value"),
    ("with_cameras", ["--moving-bodies"], "--moving-bodies needs a value"),
    ("engine_view", ["folder", "4", "--seconds"], "--seconds needs a value"),
    ("stream_probe", ["Body", "--wait-ms"], "--wait-ms needs a value"),
    ("ethernet_sim", ["--demo", "--cameras"], "--cameras needs a value"),
    ("ethernet_sim", ["--demo", "--seconds"], "--seconds needs a value"),
    ("ethernet_sim", ["--demo", "--bogus"], "'--bogus'"),
]
failures = 0
ran = 0
for name, arguments, text in CASES:
    if name not in programs:
        continue
    ran += 1
    result = subprocess.run([programs[name]] + arguments, capture_output=True, text=True, timeout=60,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 2 or text not in result.stderr:
        failures += 1
        print(f"FAIL: {name} {' '.join(arguments)}: status {result.returncode}, said {result.stderr.strip()!r}")
print(f"{ran - failures} passed, {failures} failed")
sys.exit(1 if failures or ran == 0 else 0)
