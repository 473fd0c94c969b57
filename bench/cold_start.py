#!/usr/bin/env python3
"""Cold start: process start to the login screen's first frame, side by side
with a bare Qt Quick window that shows one text 500 ms after its start.

Starts the real binary in a window under a private Xvfb, against the stand-in
site (as tools/run does), again and again, and prints the median and the worst
of each, and where our time goes: process start to the start timer, and the
start timer to the first frame (500 ms of it are the timer's own). The
application prints both moments on its debug output under the logging category
orbel.startup; the bare window prints the first.

    bench/cold_start.py [--build DIR] [--runs 15] [--size 960x640]

Needs a build with orbel-broadcast, orbel-devsite and bench_bare_window (the
default build/ tree), and Xvfb.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FRAME = re.compile(r"login screen first frame at (\d+) ms")
TIMER = re.compile(r"start timer started at (\d+) ms")


class Xvfb:
    def __init__(self, work):
        path = os.path.join(work, "display")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(fd), "-screen", "0", "1280x1024x24", "-nolisten",
                                      "tcp"], pass_fds=(fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(fd)
        deadline = time.time() + 10
        number = ""
        while not number.endswith("\n") and time.time() < deadline:
            time.sleep(0.05)
            with open(path) as f:
                number = f.read()
        if not number.strip():
            self.stop()
            sys.exit("cold_start: Xvfb did not start")
        self.display = ":" + number.strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Site:
    """The stand-in site on free ports, and deployment settings that point at it."""

    def __init__(self, build, work):
        with open(os.path.join(ROOT, "config", "devsite", "local.json")) as f:
            config = json.load(f)
        config.update(http_port=0, rtmp_port=0)
        path = os.path.join(work, "devsite.json")
        with open(path, "w") as f:
            json.dump(config, f)
        self.proc = subprocess.Popen([os.path.join(build, "devsite", "orbel-devsite"), "--config", path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = json.loads(self.proc.stdout.readline())["http"]
        with open(os.path.join(ROOT, "config", "deployment", "local.json")) as f:
            deployment = f.read().replace("127.0.0.1:8380", "127.0.0.1:%d" % port)
        self.settings = os.path.join(work, "deployment.json")
        with open(self.settings, "w") as f:
            f.write(deployment)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def one_start(argv, env):
    """Milliseconds from process start to the first frame, and to the start timer (or None)."""
    start_ms = time.time() * 1000
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    frame = timer = None
    try:
        deadline = time.time() + 20
        for line in proc.stderr:
            m = TIMER.search(line)
            if m:
                timer = int(m.group(1)) - start_ms
            m = FRAME.search(line)
            if m:
                frame = int(m.group(1)) - start_ms
                break
            if time.time() > deadline:
                break
    finally:
        proc.kill()
        proc.wait(10)
    if frame is None:
        sys.exit("cold_start: %s showed no first frame" % os.path.basename(argv[0]))
    return frame, timer


def figures(values):
    return "median %6.1f   worst %6.1f" % (statistics.median(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--size", default="960x640")
    args = parser.parse_args()
    if not shutil.which("Xvfb"):
        sys.exit("cold_start: Xvfb is not installed (tools/install-deps)")
    ours = os.path.join(args.build, "app", "orbel-broadcast")
    bare = os.path.join(args.build, "bench", "bench_bare_window")
    for binary in (ours, bare):
        if not os.path.exists(binary):
            sys.exit("cold_start: %s is not built" % binary)

    work = tempfile.mkdtemp(prefix="orbel-cold-")
    xvfb = Xvfb(work)
    site = Site(args.build, work)
    try:
        env = dict(os.environ, DISPLAY=xvfb.display, QT_LOGGING_RULES="orbel.startup.debug=true",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env[name] = os.path.join(work, name.lower())
            os.makedirs(env[name], mode=0o700, exist_ok=True)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("QT_QUICK_BACKEND", None)
        # One start of each first, so that both find the files in the page cache.
        one_start([ours, "--settings", site.settings, "--size", args.size], env)
        one_start([bare], env)
        ours_frames, ours_timers, bare_frames = [], [], []
        for _ in range(args.runs):
            frame, timer = one_start([ours, "--settings", site.settings, "--size", args.size], env)
            ours_frames.append(frame)
            if timer is not None:
                ours_timers.append(timer)
            bare_frames.append(one_start([bare], env)[0])
    finally:
        site.stop()
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)

    print("cold start, process start to the login screen's first frame, ms (%d runs, %s)" % (args.runs,
                                                                                          args.size))
    print("  orbel-broadcast      %s" % figures(ours_frames))
    print("  bare Qt Quick window %s" % figures(bare_frames))
    print("  target                600.0 (the 500 ms start timer plus 100)")
    if ours_timers:
        after = [f - t for f, t in zip(ours_frames, ours_timers)]
        print("where our time goes:")
        print("  process start to the start timer  %s" % figures(ours_timers))
        print("  start timer to the first frame    %s" % figures(after))


if __name__ == "__main__":
    main()
