#!/usr/bin/env python3
"""scripts/run as a new user meets it: its options are checked before anything is built,
its build shows progress on one line, and every way of stopping it stops all it started
and removes its files. The set-up, build and run are replaced by a stub (LUMETRA_RUN_STUB),
so no build happens here. With the simulated cameras' launcher and the engine view given
(--with-cameras, --engine-view), also: the launcher passes stop signals on to its program,
and the engine view's screen fits 80 columns, even for a run shorter than a refresh.

With a build folder and the stream probe given (--build, --probe): a real headless run,
in a network of the test's own standing in for the machine, whose streams the project's
own VRPN and Orbicast clients reach on that network's loopback; stopped, it leaves no
relay behind.

usage: run_script_test.py SOURCE_DIR [--with-cameras PATH --engine-view PATH]
                                     [--build FOLDER --probe PATH]
"""
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(sys.argv[1])
RUN = os.path.join(ROOT, "scripts", "run")
TIMEOUT = float(os.environ.get("RUN_SCRIPT_TEST_TIMEOUT", "60"))
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    check(False, "timed out waiting for " + what)
    return False


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


STUB = r"""#!/usr/bin/env bash
# build TARGETS...: ninja-like progress, then waits when STUB_BUILD_WAIT names a file.
# run FOLDER MODE ...: a grandchild that ignores every stop signal, and pids in STUB_PIDS.
echo "$*" >> "$STUB_LOG"
if [ "$1" = run ] && [ -n "${STUB_RUN_FROM:-}" ]; then
  # The real run, with the programs of the build folder given.
  echo "$$ $$ $2" > "$STUB_PIDS"
  shift 3
  run=()
  for a in "$@"; do run+=("${a/#$STUB_ROOT\/build\/plain/$STUB_RUN_FROM}"); done
  exec "${run[@]}"
fi
if [ "$1" = build ]; then
  for i in 1 2 3; do echo "[$i/3] Building CXX object x$i.o"; done
  echo "x1.cpp:1: warning: noise"
  [ -n "${STUB_BUILD_FAILS:-}" ] && { echo "x2.cpp:2: error: the fault"; exit 1; }
  if [ -n "${STUB_BUILD_WAIT:-}" ]; then sleep 1000 & echo $! > "$STUB_BUILD_WAIT"; wait; fi
  exit 0
fi
[ -n "${STUB_RUN_ENDS:-}" ] && exit 0
( trap '' TERM INT HUP; exec sleep 1000 ) &
echo "$$ $! $2" > "$STUB_PIDS"
wait
"""


def environment(work, **extra):
    env = dict(os.environ)
    env.update(LUMETRA_RUN_STUB=os.path.join(work, "stub"), STUB_LOG=os.path.join(work, "log"),
               STUB_PIDS=os.path.join(work, "pids"), DISPLAY=":99")
    env.pop("LUMETRA_RUN_CHECK_ONLY", None)
    env.update(extra)
    return env


def options(work):
    """Bad options are named, exit 2, with no shell error and before any build."""
    cases = [
        # args, status, text expected on stdout+stderr
        (["--cameras", "99999999999999999999"], 2, "scripts/run: --cameras takes a whole number from 3 to 64"),
        (["--cameras", "2"], 2, "not '2' (see scripts/run --help)"),
        (["--cameras"], 2, "--cameras needs a value"),
        (["--cameras", "-5"], 2, "not '-5'"),
        (["--bogus"], 2, "unknown option '--bogus'"),
        (["--headless", "--seconds", "1e3"], 2, "see scripts/run --headless --help"),
        (["--headless", "--seconds", "-1"], 2, "--seconds takes"),
        (["--headless", "--seconds", "99999999999"], 2, "--seconds takes"),
        (["--monitor", "--rate", "99999999999999999999"], 2, "scripts/run --monitor: --rate takes a whole number from 30 to 250"),
        (["--monitor", "--type", "colour"], 2, "see scripts/run --monitor --help"),
        (["--monitor", "--headless"], 2, "--headless goes first"),
        (["--headless", "--cameras", "4", "--bogus"], 2, "scripts/run --headless: unknown option '--bogus'"),
        (["no-such-project.lmp"], 2, "no readable project file 'no-such-project.lmp'"),
        (["--headless", "project.lmp"], 2, "scripts/run --headless: unknown option 'project.lmp'"),
    ]
    env = environment(work)
    for args, status, text in cases:
        open(env["STUB_LOG"], "w").close()
        result = subprocess.run([RUN] + args, env=env, capture_output=True, text=True, timeout=TIMEOUT)
        out = result.stdout + result.stderr
        check(result.returncode == status, f"{args}: status {result.returncode}, not {status}: {out}")
        check(text in out, f"{args}: '{text}' not in: {out}")
        for shell_error in ("line ", "integer", "syntax error", "unbound variable"):
            check(shell_error not in out, f"{args}: a shell error: {out}")
        check(os.path.getsize(env["STUB_LOG"]) == 0, f"{args}: built or ran before the options were checked")

    # What good values mean, without building: leading zeros are decimal, fractions of a second are fine.
    good = [
        (["--cameras", "010"], "mode=application cameras=10 seconds=0"),
        (["--headless", "--cameras", "0003", "--seconds", "0.5"], "mode=engine cameras=3 seconds=0.5"),
        (["--headless", "--seconds", "0"], "mode=engine cameras=8 seconds=0"),
        (["--monitor", "--cameras", "01", "--sync", "--type", "mjpeg"], "monitor=--cameras 1 --sync --type mjpeg"),
        (["--monitor", "--help"], "mode=monitor cameras=8 seconds=0 help=1"),
    ]
    # A project is named from where the run starts, not from the tree the script moves to.
    project = os.path.join(work, "saved.lmp")
    open(project, "w").close()
    good.append((["--cameras", "4", "saved.lmp"], f"cameras=4 seconds=0 help=0 monitor= project={project}"))
    for args, text in good:
        result = subprocess.run([RUN] + args, env=dict(env, LUMETRA_RUN_CHECK_ONLY="1"), capture_output=True,
                                text=True, timeout=TIMEOUT, cwd=work)
        check(result.returncode == 0 and text in result.stdout, f"{args}: {result.returncode} {result.stdout}{result.stderr}")
    for args in (["--help"], ["--headless", "--help"]):
        result = subprocess.run([RUN] + args, env=env, capture_output=True, text=True, timeout=TIMEOUT)
        check(result.returncode == 0 and "usage: scripts/run" in result.stdout and "(default 8)" in result.stdout,
              f"{args}: {result.stdout}")
        check("010 is 10" in result.stdout, f"{args}: leading zeros undocumented")
    result = subprocess.run([RUN, "--headless", "--help"], env=env, capture_output=True, text=True, timeout=TIMEOUT)
    check("(0.5)" in result.stdout and "0 runs until" in result.stdout, "--seconds 0 and 0.5 undocumented")


def stopping(work):
    """TERM, HUP and INT, to the script or to its group: all it started ends, its folder goes."""
    for name in ("TERM", "HUP", "INT"):
        for target in ("script", "group"):
            number = getattr(signal, "SIG" + name)
            env = environment(work)
            for f in (env["STUB_PIDS"],):
                if os.path.exists(f):
                    os.remove(f)
            script = subprocess.Popen([RUN, "--headless"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            def started():
                return os.path.exists(env["STUB_PIDS"]) and len(open(env["STUB_PIDS"]).read().split()) == 3

            if not wait_for(started, f"{name} to {target}: the run"):
                script.kill()
                continue
            stub, grandchild, folder = open(env["STUB_PIDS"]).read().split()
            check(os.path.isdir(folder), "the run's folder exists while it runs")
            if target == "script":
                os.kill(script.pid, number)
            else:
                os.killpg(script.pid, number)
            try:
                status = script.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                script.kill()
                status = None
            what = f"{name} to the {target}"
            check(status == 128 + number, f"{what}: status {status}, not {128 + number}")
            check(wait_for(lambda: not alive(int(stub)) and not alive(int(grandchild)), what + ": children gone"),
                  f"{what}: left processes behind")
            check(not os.path.exists(folder), f"{what}: left {folder}")


def signal_between_build_and_run(work):
    """TERM after the build, before the run's programs start (here while the script makes
    its folder): the run is not started, and the script exits 143 leaving no folder."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    made = os.path.join(work, "made")
    with open(os.path.join(bin_dir, "mktemp"), "w") as f:
        f.write(f'#!/bin/sh\nkill -TERM "$PPID"\nd=$({shutil.which("mktemp")} "$@") || exit 1\n'
                f'echo "$d" >> {made}\necho "$d"\n')
    os.chmod(os.path.join(bin_dir, "mktemp"), 0o755)
    env = environment(work, PATH=bin_dir + os.pathsep + os.environ["PATH"])
    open(env["STUB_LOG"], "w").close()
    script = subprocess.Popen([RUN, "--headless"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        status = script.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(script.pid, signal.SIGKILL)
        script.wait()
        status = None
    check(status == 143, f"TERM between the build and the run: status {status}, not 143")
    runs = [line for line in open(env["STUB_LOG"]) if line.startswith("run ")]
    check(not runs, f"the run started after the signal: {runs}")
    folders = open(made).read().split() if os.path.exists(made) else []
    check(len(folders) == 1 and not os.path.exists(folders[0]), f"the run's folder: {folders}")
    if os.path.exists(env["STUB_PIDS"]):
        for pid in open(env["STUB_PIDS"]).read().split()[:2]:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ValueError, ProcessLookupError):
                pass


def build_output(work):
    """The compilers' output is kept back while the build goes well, and shown when it fails."""
    env = environment(work)
    good = subprocess.run([RUN, "--headless"], env=dict(env, STUB_RUN_ENDS="1"),
                          capture_output=True, text=True, timeout=TIMEOUT)
    check(good.returncode == 0, f"a good build and run: status {good.returncode}")
    check("warning: noise" not in good.stdout + good.stderr, f"warnings shown for a good build: {good.stderr}")
    bad = subprocess.run([RUN, "--headless"], env=dict(env, STUB_BUILD_FAILS="1"), capture_output=True, text=True,
                         timeout=TIMEOUT)
    check(bad.returncode == 1, f"a failed build: status {bad.returncode}, not 1")
    check("error: the fault" in bad.stderr and "the build failed" in bad.stderr, f"failure not shown: {bad.stderr}")


def demo_runtime_folder(work):
    """The demo's session gets a runtime folder of its own when the user has none, so the
    toolkit has nothing to warn of; one the user has is kept."""
    for given in ("", os.path.join(work, "users-runtime")):
        env = environment(work, STUB_RUN_ENDS="1")
        env.pop("XDG_RUNTIME_DIR", None)
        if given:
            env["XDG_RUNTIME_DIR"] = given
        open(env["STUB_LOG"], "w").close()
        result = subprocess.run([RUN, "--demo"], env=env, capture_output=True, text=True, timeout=TIMEOUT)
        check(result.returncode == 0, f"the demo with runtime '{given}': status {result.returncode}")
        runs = [line.split() for line in open(env["STUB_LOG"]) if line.startswith("run ")]
        check(len(runs) == 1, f"the demo's run: {runs}")
        if len(runs) != 1:
            continue
        folder = runs[0][1]
        expected = given or os.path.join(folder, "runtime")
        check(f"XDG_RUNTIME_DIR={expected}" in runs[0], f"the demo's runtime folder: {runs[0]}")


def ctrl_c_during_build(work):
    """In a terminal: the build's progress on one refreshed line, and Ctrl-C exits 130."""
    wait_file = os.path.join(work, "build-waiting")
    if os.path.exists(wait_file):
        os.remove(wait_file)
    env = environment(work, STUB_BUILD_WAIT=wait_file, TERM="xterm", COLUMNS="80")
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(RUN, [RUN, "--headless"], env)
    output = b""

    def read_some():
        nonlocal output
        if select.select([fd], [], [], 0.01)[0]:
            try:
                output += os.read(fd, 4096)
            except OSError:
                pass
        # Ctrl-C flushes what the terminal has not shown yet, so the last progress comes first.
        return os.path.exists(wait_file) and os.path.getsize(wait_file) > 0 and b"[3/3]" in output

    if wait_for(read_some, "the build to start"):
        os.write(fd, b"\x03")
    deadline = time.monotonic() + TIMEOUT
    status = None
    while time.monotonic() < deadline:
        read_some()
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(raw)
            break
    else:
        os.kill(pid, signal.SIGKILL)
    read_some()
    os.close(fd)
    text = output.decode(errors="replace")
    check(status == 130, f"Ctrl-C during the build: status {status}, not 130: {text!r}")
    check("\r\x1b[K[3/3] Building CXX object x3.o" in text, f"no refreshed progress line: {text!r}")
    check("[1/3] Building CXX object x1.o\r\n" not in text, f"progress scrolls line by line: {text!r}")
    check(text.index("building") < text.index("[1/3]"), f"nothing said before the build: {text!r}")
    sleeper = open(wait_file).read().strip()
    check(wait_for(lambda: not alive(int(sleeper)), "the build's processes to end"), "the build was left running")


def wrapped(command):
    return command if os.getuid() == 0 else ["unshare", "--user", "--map-root-user", "--net"] + command


def launcher_passes_signals_on(with_cameras, work):
    """lumetra_with_cameras passes TERM on to its program and waits for it; a signal held while the cameras
    come up is not lost, and the program starts with the signal dispositions the launcher found."""
    ready = os.path.join(work, "program-ready")
    program = ["sh", "-c", f"trap 'exit 7' TERM; echo $$ > {ready}; while :; do sleep 0.05; done"]
    launcher = subprocess.Popen(wrapped([with_cameras, "--cameras", "1", "--"] + program), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
    if not wait_for(lambda: os.path.getsize(ready) if os.path.exists(ready) else launcher.poll() is not None,
                    "the launcher's program"):
        launcher.kill()
        return
    if launcher.poll() == 77:
        print("skipped: no private network")
        return
    launcher.send_signal(signal.SIGTERM)
    status = launcher.wait(timeout=TIMEOUT)
    check(status == 7, f"the launcher's status {status}, not the program's 7: {launcher.stdout.read()}")

    # TERM while the cameras come up is held, then reaches the program as soon as it runs
    # (it ends by the signal or by its trap): none is lost in between.
    os.remove(ready)
    launcher = subprocess.Popen(wrapped([with_cameras, "--cameras", "1", "--"] + program), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
    if wait_for(lambda: holds_term(launcher.pid) or launcher.poll() is not None, "the launcher to hold TERM"):
        launcher.send_signal(signal.SIGTERM)
    try:
        status = launcher.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        launcher.kill()
        status = launcher.wait()
        if os.path.exists(ready):  # the program the lost signal left running
            os.kill(int(open(ready).read()), signal.SIGKILL)
    check(status in (7, 128 + signal.SIGTERM), f"TERM during bring-up: status {status}, not 7 or 143")

    # An INT the launcher was started to ignore (a background job) stays ignored for its program.
    probe = "import signal, sys; sys.exit(5 if signal.getsignal(signal.SIGINT) == signal.SIG_IGN else 6)"
    result = subprocess.run(wrapped([with_cameras, "--cameras", "1", "--", sys.executable, "-c", probe]),
                            capture_output=True, text=True, timeout=TIMEOUT,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
    check(result.returncode == 5, f"the program's INT: status {result.returncode}, not 5 (ignored): {result.stdout}")


def holds_term(pid):
    """True while the process blocks TERM (the launcher bringing its cameras up)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            blocked = next(line for line in f if line.startswith("SigBlk:")).split()[1]
    except (FileNotFoundError, StopIteration):
        return False
    return bool(int(blocked, 16) & (1 << (signal.SIGTERM - 1)))


def engine_view_screen(with_cameras, engine_view, work):
    """A run shorter than a refresh still shows a screen, and every line fits 80 columns."""
    folder = os.path.join(work, "files")
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run(wrapped([with_cameras, "--cameras", "3", "--moving-bodies", folder, "--", engine_view,
                                     folder, "3", "--seconds", "0.5"]), capture_output=True, text=True, timeout=TIMEOUT * 3)
    if result.returncode == 77:
        print("skipped: no private network")
        return
    check(result.returncode == 0, f"engine view: status {result.returncode}: {result.stdout}{result.stderr}")
    lines = result.stdout.splitlines()
    check(any(line.startswith("trackable") for line in lines), f"no screen after --seconds 0.5: {result.stdout}")
    check(any("3 cameras" in line and "cameras send" in line for line in lines), f"no camera rate: {result.stdout}")
    for line in lines:
        check(len(line) <= 80, f"wider than 80 columns: {line!r}")
    for line in lines:
        if line.startswith("Body") and "not tracked" not in line:
            check(" 0/" not in line[10:16], f"untracked body shown with figures: {line!r}")


def in_own_network(args):
    """Runs this test again in a network namespace of its own with loopback up, as a user
    other than root (so scripts/run makes its private network as a new user does); the
    fixed streaming ports then collide with nothing on the machine. None when that cannot be had."""
    inner = ("ip link set lo up && exec unshare --user --map-user=1000 --map-group=1000 "
             '"$0" "$@"')
    can = subprocess.run(["unshare", "--user", "--map-root-user", "--net", "sh", "-c", inner, "true"],
                         capture_output=True, timeout=TIMEOUT)
    if can.returncode != 0:
        print("skipped: no network namespace of the test's own:", can.stderr.decode(errors="replace").strip())
        return 0
    command = ["unshare", "--user", "--map-root-user", "--net", "sh", "-c", inner, sys.executable,
               os.path.abspath(__file__), ROOT] + args
    try:
        return subprocess.run(command, env=dict(os.environ, RUN_SCRIPT_TEST_INSIDE="1"),
                              timeout=TIMEOUT * 4).returncode
    except (OSError, subprocess.TimeoutExpired) as e:
        check(False, f"the run in a network of its own: {e}")
        return 1


def refused(port):
    with socket.socket() as s:
        try:
            s.connect(("127.0.0.1", port))
            return False
        except ConnectionRefusedError:
            return True


def streams_reachable(build, probe, work):
    """The streams of a headless run reach clients on the loopback; stopping the run ends the relay."""
    screen = os.path.join(work, "screen")
    env = environment(work, STUB_RUN_FROM=os.path.abspath(build), STUB_ROOT=ROOT)
    if os.path.exists(env["STUB_PIDS"]):
        os.remove(env["STUB_PIDS"])
    with open(screen, "w") as out:
        script = subprocess.Popen([RUN, "--headless", "--cameras", "3"], env=env, stdout=out,
                                  stderr=subprocess.STDOUT, start_new_session=True)
    try:
        wait_for(lambda: os.path.exists(env["STUB_PIDS"]) and os.path.getsize(env["STUB_PIDS"]) > 0, "the run")
        result = subprocess.run([probe, "Body 1", "--wait-ms", str(int(TIMEOUT * 1000))], capture_output=True,
                                text=True, timeout=TIMEOUT * 2)
        check(result.returncode == 0, f"clients on the loopback got no poses or frames: {result.stdout}{result.stderr}"
              f"\nthe run: {open(screen, errors='replace').read()[-3000:]}")
        text = open(screen, errors="replace").read()
        check("on this machine: VRPN <trackable name>@tcp://127.0.0.1:3883" in text,
              f"the screen does not say how to connect: {text[-2000:]}")
    finally:
        os.kill(script.pid, signal.SIGTERM)
        try:
            status = script.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(script.pid, signal.SIGKILL)
            status = script.wait()
    check(status == 143, f"TERM: status {status}, not 143")
    if not os.path.exists(env["STUB_PIDS"]):
        return
    relay = int(open(env["STUB_PIDS"]).read().split()[0])
    check(wait_for(lambda: not alive(relay), "the relay to end"), "the relay was left running")
    for port in (3883, 4994):
        check(refused(port), f"port {port} still open after the run")
    for port in (1510, 1511):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                check(False, f"UDP port {port} still held after the run")


def main():
    with tempfile.TemporaryDirectory() as work:
        stub = os.path.join(work, "stub")
        with open(stub, "w") as f:
            f.write(STUB)
        os.chmod(stub, 0o755)
        args = sys.argv[2:]
        tools = dict(zip(args[0::2], args[1::2]))
        if "--probe" in tools:
            if not os.environ.get("RUN_SCRIPT_TEST_INSIDE"):
                status = in_own_network(args)
                if status != 0:
                    check(False, f"the run in a network of its own: status {status}")
                print("FAILED" if failures else "passed", len(failures))
                return 1 if failures else 0
            streams_reachable(tools["--build"], tools["--probe"], work)
        elif "--with-cameras" in tools:
            launcher_passes_signals_on(tools["--with-cameras"], work)
            if "--engine-view" in tools:
                engine_view_screen(tools["--with-cameras"], tools["--engine-view"], work)
        else:
            options(work)
            stopping(work)
            signal_between_build_and_run(work)
            build_output(work)
            demo_runtime_folder(work)
            ctrl_c_during_build(work)
    print("FAILED" if failures else "passed", len(failures))
    return 1 if failures else 0


sys.exit(main())
