#!/usr/bin/env python3
"""The windowed application live with its preview under Xvfb against the
headless publisher in one run, each 30 s live with the same synthetic source
under the same bandwidth rule (the stand-in site serves its test file at full
speed, so both run at the rule's upper bound): CPU seconds and peak memory of
each process, and the window's frame times while live (interval between frames
and drawing cost, median and 99th percentile, and each frame's CPU time).

The headless run goes live when the window does, as another member of the
stand-in site, so that both live through the same half minute of the machine:
on a shared machine the speed drifts from one half minute to the next by more
than the difference measured. --apart runs them one after the other instead.

    bench/window_vs_headless.py [--build DIR] [--seconds 30] [--backend auto|opengl|software] [--threads]
                                [--apart] [--shot FILE.png] [--perf FILE]

Needs Xvfb and xdotool (Debian's xvfb and xdotool). ORBEL_WINDOW_LOG=FILE keeps the
window's log there. A person drives the window
here as a user would: the login form, then the start button.
"""
import argparse
import json
import os
import re
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLK_TCK = os.sysconf("SC_CLK_TCK")
# The headless run's member, made up for each run.
PEER = ("peer", secrets.token_urlsafe(12))


def start_site(build, run):
    with open(os.path.join(ROOT, "config/devsite/local.json")) as f:
        config = json.load(f)
    config["http_port"] = 0
    config["rtmp_port"] = 0
    # The headless run's member has a broadcast of its own beside the window's.
    config["users"].append({"login": PEER[0], "password": PEER[1], "nick": "Peer",
                            "broadcast": dict(config["users"][0]["broadcast"], title="Peer")})
    path = os.path.join(run, "devsite.json")
    with open(path, "w") as f:
        json.dump(config, f)
    site = subprocess.Popen([os.path.join(build, "devsite/orbel-devsite"), "--config", path],
                            stdout=subprocess.PIPE, stderr=open(os.path.join(run, "devsite.log"), "w"), text=True)
    ports = json.loads(site.stdout.readline())
    with open(os.path.join(ROOT, "config/deployment/local.json")) as f:
        deployment = f.read().replace("127.0.0.1:8380", "127.0.0.1:%d" % ports["http"])
    settings = os.path.join(run, "deployment.json")
    with open(settings, "w") as f:
        f.write(deployment)
    return site, settings


def start_xvfb(run):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = os.read(r, 16).decode().strip()
    os.close(r)
    return xvfb, ":" + display


def cpu_seconds(pid):
    return cpu_seconds_of("/proc/%d/stat" % pid)


def cpu_seconds_of(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def peak_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)) / 1024


def thread_seconds(pid):
    # Summed by thread name, numbered names (llvmpipe-0, -1, ...) together.
    seconds = {}
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            path = "/proc/%d/task/%s/stat" % (pid, task)
            with open(path) as f:
                name = re.sub(r"-\d+$", "-N", f.read().split("(", 1)[1].rsplit(")", 1)[0])
            seconds[name] = seconds.get(name, 0) + cpu_seconds_of(path)
    except (FileNotFoundError, ProcessLookupError, IndexError):
        pass  # a thread or the process ended while being read
    return seconds


def fresh_env(run, name):
    # Nothing remembered from an earlier run, and no keyring to wait for.
    home = os.path.join(run, name)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    for var in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        env[var] = os.path.join(home, var.lower())
        os.makedirs(env[var], mode=0o700)
    return env


def find_window(display):
    for _ in range(100):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "orbel"],
                               env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    raise RuntimeError("the window did not show")


def xdo(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True,
                          capture_output=True, text=True).stdout.strip()


def windowed(build, settings, run, seconds, shot, backend, threads, perf, on_live):
    xvfb, display = start_xvfb(run)
    frames = os.path.join(run, "frames.txt")
    env = dict(fresh_env(run, "window"), DISPLAY=display, QT_QPA_PLATFORM="xcb", ORBEL_FRAME_TIMES=frames)
    env.pop("QT_QUICK_BACKEND", None)
    env.pop("QSG_RHI_BACKEND", None)
    if backend == "opengl":
        env["QSG_RHI_BACKEND"] = "opengl"
    elif backend == "software":
        env["QT_QUICK_BACKEND"] = "software"
    app = subprocess.Popen([os.path.join(build, "app/orbel-broadcast"), "--settings", settings, "--size", "960x640"],
                           env=env, stdout=subprocess.DEVNULL, stderr=open(os.environ.get("ORBEL_WINDOW_LOG", os.path.join(run, "window.log")), "w"))
    try:
        window = find_window(display)
        time.sleep(2.5)  # the login screen after its 500 ms start
        for x, y, text in ((480, 135, "demo"), (480, 232, "demo12345")):
            xdo(display, "mousemove", "--window", window, str(x), str(y), "click", "1")
            time.sleep(0.3)
            xdo(display, "key", "--window", window, "ctrl+a")
            xdo(display, "type", "--delay", "30", "--window", window, text)
            time.sleep(0.3)
        if shot:
            subprocess.run(["import", "-display", display, "-window", "root", "-crop", "960x640+0+0",
                            shot.replace(".png", "-typed.png")])
        xdo(display, "mousemove", "--window", window, "480", "345", "click", "1")
        time.sleep(3)  # the broadcast screen, the publisher connected
        xdo(display, "mousemove", "--window", window, "480", "320", "click", "1")
        live_from = time.monotonic() * 1000
        cpu_before_live = cpu_seconds(app.pid)
        threads_before_live = thread_seconds(app.pid) if threads else {}
        on_live()
        recorder = None
        if perf:
            recorder = subprocess.Popen(["perf", "record", "-q", "--call-graph", os.environ.get("ORBEL_PERF_CALLS", "fp"), "-o", perf, "-p", str(app.pid)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        if recorder:
            recorder.send_signal(signal.SIGINT)
            recorder.wait()
        live_to = time.monotonic() * 1000
        cpu = cpu_seconds(app.pid)
        peak = peak_mib(app.pid)
        per_thread = thread_seconds(app.pid) if threads else {}
        if shot:
            subprocess.run(["import", "-display", display, "-window", "root", "-crop", "960x640+0+0", shot])
        time.sleep(1.5)  # the frame times reach their file at most a second late
    except subprocess.CalledProcessError:
        sys.stderr.write(open(os.path.join(run, "window.log")).read()[-3000:])
        raise
    finally:
        app.kill()
        app.wait()
        xvfb.kill()
        xvfb.wait()
    intervals, costs, frame_cpu, last = [], [], [], None
    with open(frames) as f:
        for line in f:
            end_ms, cost_ms, cpu_ms = map(float, line.split())
            if live_from <= end_ms <= live_to:
                if last is not None:
                    intervals.append(end_ms - last)
                costs.append(cost_ms)
                frame_cpu.append(cpu_ms)
                last = end_ms
    return cpu, peak, intervals, costs, frame_cpu, per_thread, cpu_before_live, threads_before_live


def headless(build, settings, run, seconds, threads):
    cmd = [os.path.join(build, "app/orbel-broadcast"), "--settings", settings, "--headless", "--login", PEER[0],
           "--password", PEER[1], "--seconds", str(seconds)]
    env = fresh_env(run, "headless")
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # Its CPU seconds when the server accepts the stream: what it spent before going live.
    before_live, threads_before_live = [], {}

    def watch():
        for line in proc.stdout:
            if line.startswith("# publish_start_ms") and not before_live:
                try:
                    before_live.append(cpu_seconds(proc.pid))
                    if threads:
                        threads_before_live.update(thread_seconds(proc.pid))
                except OSError:
                    pass

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    per_thread = {}
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG if threads else 0)
        if pid:
            break
        # The last reading before the process ends.
        per_thread = thread_seconds(proc.pid) or per_thread
        time.sleep(0.2)
    watcher.join(5)
    return (usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), per_thread,
            before_live[0] if before_live else float("nan"), threads_before_live)


def pct(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--shot", help="a screenshot of the window at the end of its live run")
    parser.add_argument("--backend", default="auto", choices=("auto", "opengl", "software"),
                        help="the window's scene graph: as the application chooses (software where GL would be "
                             "a rasteriser, as under Xvfb), OpenGL forced (Mesa's llvmpipe here), or software")
    parser.add_argument("--threads", action="store_true", help="both processes' CPU seconds per thread, in all and while live")
    parser.add_argument("--apart", action="store_true", help="the headless run after the window's, not beside it")
    parser.add_argument("--perf", metavar="FILE", help="perf record -g of the window while live, into FILE")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit("needs %s" % tool)
    load_before = os.getloadavg()[0]
    run = tempfile.mkdtemp()
    os.chmod(run, 0o700)
    site, settings = start_site(args.build, run)
    peer = {}
    peer_thread = threading.Thread(
        target=lambda: peer.update(result=headless(args.build, settings, run, args.seconds, args.threads)),
        daemon=True)
    try:
        w_cpu, w_peak, intervals, costs, frame_cpu, w_threads, w_before, w_threads_before = windowed(
            args.build, settings, run, args.seconds, args.shot, args.backend, args.threads, args.perf,
            on_live=(lambda: None) if args.apart else peer_thread.start)
        if args.apart:
            peer_thread.start()
        peer_thread.join()
        if "result" not in peer:
            sys.exit("the headless run did not finish (its error is printed above)")
        h_cpu, h_peak, h_code, h_threads, h_before, h_threads_before = peer["result"]
    finally:
        site.kill()
        site.wait()
        shutil.rmtree(run, ignore_errors=True)
    # Other work on the machine shows in both processes' figures alike, but
    # not evenly: compare runs made under a like load.
    print("load average (1 min) before and after: %.2f %.2f" % (load_before, os.getloadavg()[0]))
    if args.threads:
        # In all, and while live alone: from the start button (the window) or
        # the server's acceptance (the headless run) to the end.
        print("%-28s %8s %12s %14s %12s" % ("CPU seconds per thread:", "window", "headless", "live: window", "headless"))
        for name in sorted(set(w_threads) | set(h_threads), key=lambda n: -w_threads.get(n, 0)):
            w, h = w_threads.get(name, 0), h_threads.get(name, 0)
            if w >= 0.005 or h >= 0.005:
                print("  %-26s %8.2f %12.2f %14.2f %12.2f" % (name, w, h, w - w_threads_before.get(name, 0),
                                                             h - h_threads_before.get(name, 0)))
    print("%-28s %12s %12s %8s" % ("", "window", "headless", "ratio"))
    print("%-28s %12.2f %12.2f %8.2f" % ("CPU seconds", w_cpu, h_cpu, w_cpu / h_cpu))
    print("%-28s %12.2f %12.2f" % ("  of which before live", w_before, h_before))
    # The window's start and its login form, typed as a person would, cost what
    # the headless run has no counterpart for: the 30 s live compared alone.
    print("%-28s %12.2f %12.2f %8.2f" % ("  of which live", w_cpu - w_before, h_cpu - h_before,
                                        (w_cpu - w_before) / (h_cpu - h_before)))
    print("%-28s %12.1f %12.1f %8.2f" % ("peak memory MiB", w_peak, h_peak, w_peak / h_peak))
    print("frames drawn while live: %d in %d s (headless run exit code %d)" % (len(costs), args.seconds, h_code))
    print("frame interval ms: median %.1f  p99 %.1f  max %.1f" %
          (statistics.median(intervals) if intervals else float("nan"), pct(intervals, 99),
           max(intervals) if intervals else float("nan")))
    print("frame drawing ms:  median %.2f  p99 %.2f  max %.2f" %
          (statistics.median(costs) if costs else float("nan"), pct(costs, 99),
           max(costs) if costs else float("nan")))
    # What each frame cost its thread, from synchronizing the scene to handing
    # the picture to the window system, and those costs summed over the run.
    print("frame CPU ms:      median %.2f  p99 %.2f  max %.2f  (%.2f s in all)" %
          (statistics.median(frame_cpu) if frame_cpu else float("nan"), pct(frame_cpu, 99),
           max(frame_cpu) if frame_cpu else float("nan"), sum(frame_cpu) / 1000))


if __name__ == "__main__":
    main()
