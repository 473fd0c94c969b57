#!/usr/bin/env python3
"""Our headless publisher against the ffmpeg command-line tool on one scripted bad link.

The link lies between the publisher and the stand-in site's own media server:
a relay that passes what the publisher sends at full speed, at half the video
limit, or not at all (silent: it reads nothing and closes nothing). Both run
the same script from their first frame on the wire:

    full 10 s, half 20 s, full 15 s, silent 5 s, full 15 s

and the relay notes when each video frame reaches the server's side, with its
timestamp. From that, for each publisher alike:
  - time queued above 700 ms: how long frames kept reaching the server more than
    700 ms later than the run's most prompt frame (per connection);
  - frames dropped: 16 a second captured, less the frames that reached the server;
  - seconds without video: the sum of the gaps of more than half a second
    between frames reaching the server;
  - recovery after each change: from the change (for the silence, from the
    link's return) until frames flow again, at least 12 a second, each less
    than 700 ms late.

    bench/link_vs_ffmpeg.py [--build DIR] [--limit 80000] [--site-log FILE]

Needs a Release build of orbel-broadcast and orbel-devsite (made in
build-release/ when --build is not given), ffmpeg and ffprobe.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish_vs_ffmpeg import (FPS, PRESET, X264_PARAMS, AUDIO_BITS, ROOT, _ChunkReader,  # noqa: E402
                               run_measured, synthetic_grain)

SCRIPT = [("full", 10), ("half", 20), ("full", 15), ("silent", 5), ("full", 15)]
LATE_MS = 700
GAP_S = 0.5
RECEIVE_BUFFER_BYTES = 4096  # the relay's side towards the publisher keeps little, as a real link's would
PUMP_S = 0.005


class ScriptedLink:
    """The relay: client to server under the script's cap, server to client as it comes."""

    def __init__(self):
        self.upstream_port = None
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER_BYTES)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.rate = None  # bytes per second, None for no cap
        self.silent = False
        self.frames = []  # (arrival s, timestamp ms, link number) of pictures that reached the server
        self.stream_name = None
        self.links = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def set(self, rate, silent):
        with self.lock:
            self.rate, self.silent = rate, silent

    def take_frames(self):
        with self.lock:
            frames, self.frames = self.frames, []
        return frames

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.upstream_port))
            except OSError:
                client.close()
                continue
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.links += 1
                number = self.links
            threading.Thread(target=self._down, args=(server, client), daemon=True).start()
            threading.Thread(target=self._up, args=(client, server, _Notes(self, number)), daemon=True).start()

    def _down(self, source, sink):
        try:
            while True:
                with self.lock:
                    silent = self.silent
                if silent:
                    time.sleep(PUMP_S)
                    continue
                source.settimeout(PUMP_S)
                try:
                    data = source.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        _close(source, sink)

    def _up(self, source, sink, notes):
        tokens, last = 0.0, time.monotonic()
        try:
            while True:
                time.sleep(PUMP_S)
                now = time.monotonic()
                with self.lock:
                    rate, silent = self.rate, self.silent
                elapsed, last = now - last, now
                if silent:
                    continue
                if rate is None:
                    allowed = 65536
                else:
                    tokens = min(max(1500.0, rate * 0.05), tokens + rate * elapsed)
                    allowed = int(tokens)
                if allowed <= 0:
                    continue
                source.setblocking(False)
                try:
                    data = source.recv(allowed)
                except BlockingIOError:
                    continue
                if not data:
                    break
                if rate is not None:
                    tokens -= len(data)
                source.setblocking(True)
                sink.sendall(data)
                notes.feed(data, time.monotonic())
        except OSError:
            pass
        _close(source, sink)


class _Notes(_ChunkReader):
    """The chunk reader of publish_vs_ffmpeg, noting the link each frame came by
    and the stream name the publisher asked for."""

    def __init__(self, link, number):
        super().__init__(self)
        self.link = link
        self.number = number
        self.lock = link.lock
        self.frames = self

    def append(self, frame):
        self.link.frames.append(frame + (self.number,))

    def feed(self, data, now):
        marker = b"\x02\x00\x07publish\x00"
        at = data.find(marker)
        if at >= 0 and self.link.stream_name is None:
            i = at + len(marker) + 8 + 1  # the transaction number, then null
            if len(data) > i + 3 and data[i] == 2:
                n = int.from_bytes(data[i + 1:i + 3], "big")
                self.link.stream_name = data[i + 3:i + 3 + n].decode(errors="replace")
        super().feed(data, now)


def _close(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def play_script(link, limit, first_frame, changes):
    """Waits for the first frame on the wire, then plays the script; notes when each step began."""
    while not first_frame():
        time.sleep(0.01)
    for kind, seconds in SCRIPT:
        link.set(limit // 2 if kind == "half" else None, kind == "silent")
        changes.append((kind, time.monotonic()))
        time.sleep(seconds)
    link.set(None, False)


def figures(frames, changes):
    frames = sorted(frames)
    start = changes[0][1]
    end = start + sum(s for _, s in SCRIPT)
    frames = [f for f in frames if start <= f[0] <= end]
    least = {}
    for arrival, ts, number in frames:
        least[number] = min(least.get(number, 1e18), arrival * 1000.0 - ts)
    late = [(arrival, arrival * 1000.0 - ts - least[number]) for arrival, ts, number in frames]
    above = 0.0
    bounds = [at for _, at in changes] + [end]
    above_per_step = [0.0] * len(changes)
    for (a0, l0), (a1, _) in zip(late, late[1:]):
        # A gap is time without video, counted below, not time late.
        if l0 > LATE_MS and a1 - a0 <= GAP_S:
            above += a1 - a0
            step = max(i for i in range(len(changes)) if bounds[i] <= a0)
            above_per_step[step] += a1 - a0
    gaps = 0.0
    points = [start] + [a for a, _ in late] + [end]
    for a0, a1 in zip(points, points[1:]):
        if a1 - a0 > GAP_S:
            gaps += a1 - a0
    recoveries = []
    for i, (kind, at) in enumerate(changes[1:], start=1):
        if kind == "silent":
            continue  # nothing flows until the link is back: counted from there
        label = "link back after silence" if changes[i - 1][0] == "silent" else "link %s" % kind
        recoveries.append((label, recovery(late, at)))
    return {"above_s": above, "above_per_step": above_per_step, "dropped": FPS * (end - start) - len(frames), "received": len(frames),
            "gaps_s": gaps, "recoveries": recoveries}


def recovery(late, since, window_s=2.0):
    """Seconds from since until frames flow: a window of window_s in which at
    least 12 a second arrive, each less than LATE_MS late."""
    times = [a for a, _ in late if a >= since]
    for t in times:
        window = [l for a, l in late if t <= a < t + window_s]
        if len(window) >= 12 * window_s and all(l < LATE_MS for l in window):
            return t - since
    return None


def run(argv, env, link, limit, seconds):
    changes = []
    link.take_frames()
    with link.lock:
        links_before = link.links
    player = threading.Thread(target=play_script, daemon=True,
                              args=(link, limit, lambda: bool(link.frames) and link.links > links_before, changes))
    player.start()
    code, out, err, cpu, _ = run_measured(argv, env, timeout=seconds + 90)
    ended = time.monotonic()
    # A publisher that gave up before the script's end: the rest of it is time without video.
    player.join(seconds + 5)
    link.set(None, False)
    if len(changes) < len(SCRIPT):
        sys.exit("link_vs_ffmpeg: %s never got a frame through (exit %d)\n%s" % (argv[0], code, err[-2000:]))
    result = figures(link.take_frames(), changes)
    result["cpu"] = cpu
    result["out"] = out
    finish = changes[0][1] + seconds
    result["ended"] = None if ended >= finish else (ended - changes[0][1], code, err.strip()[-300:])
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=None)
    parser.add_argument("--limit", type=int, default=80000)
    parser.add_argument("--site-log", default=None, help="where the stand-in site's log goes")
    args = parser.parse_args()
    build = args.build
    if build is None:
        build = os.path.join(ROOT, "build-release")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DORBEL_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "orbel-broadcast", "orbel-devsite"], check=True)
    if not shutil.which("ffmpeg"):
        sys.exit("link_vs_ffmpeg: ffmpeg is not installed (tools/install-deps)")

    seconds = sum(s for _, s in SCRIPT)
    work = tempfile.mkdtemp(prefix="orbel-link-")
    link = ScriptedLink()
    with open(os.path.join(ROOT, "config", "devsite", "local.json")) as f:
        config = json.load(f)
    config.update(http_port=0, rtmp_port=0, media_server="rtmp://127.0.0.1:%d" % link.port,
                  recordings_dir=os.path.join(work, "recordings"))
    with open(os.path.join(work, "devsite.json"), "w") as f:
        json.dump(config, f)
    site = subprocess.Popen([os.path.join(build, "devsite", "orbel-devsite"), "--config",
                             os.path.join(work, "devsite.json")],
                            stdout=subprocess.PIPE, stderr=open(args.site_log or os.devnull, "w"),
                            text=True)
    try:
        ports = json.loads(site.stdout.readline())
        # The site goes on writing: what it writes must not fill the pipe and stop it.
        threading.Thread(target=lambda: site.stdout.read(), daemon=True).start()
        link.upstream_port = ports["rtmp"]
        with open(os.path.join(ROOT, "config", "deployment", "local.json")) as f:
            deployment = f.read().replace("127.0.0.1:8380", "127.0.0.1:%d" % ports["http"])
        settings = os.path.join(work, "deployment.json")
        with open(settings, "w") as f:
            f.write(deployment)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"))
        ours = run([os.path.join(build, "app", "orbel-broadcast"), "--settings", settings, "--headless",
                    "--login", "demo", "--password", "demo12345", "--seconds", str(seconds + 3),
                    "--limit", str(args.limit), "--quality", "0"], env, link, args.limit, seconds)
        if not link.stream_name:
            sys.exit("link_vs_ffmpeg: our publisher's stream name was not seen")
        bits = args.limit * 8
        grain = synthetic_grain()
        picture = "testsrc=size=360x240:rate=%d" % FPS + (",noise=c0s=%d:c0f=t+u" % (2 * grain) if grain else "")
        peer = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                    "-re", "-f", "lavfi", "-i", picture,
                    "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025",
                    "-t", str(seconds + 3), "-map", "0:v", "-map", "1:a",
                    "-c:v", "libx264", "-preset", PRESET, "-tune", "zerolatency", "-profile:v", "baseline",
                    "-x264-params", X264_PARAMS, "-pix_fmt", "yuv420p", "-g", str(FPS), "-keyint_min", str(FPS), "-sc_threshold", "0",
                    "-b:v", str(bits), "-maxrate", str(bits), "-bufsize", str(bits),
                    "-c:a", "aac", "-ac", "1", "-ar", "11025", "-b:a", str(AUDIO_BITS),
                    "-f", "flv", "rtmp://127.0.0.1:%d/live/%s" % (link.port, link.stream_name)],
                   None, link, args.limit, seconds)
    finally:
        site.terminate()
        site.wait(10)
        shutil.rmtree(work, ignore_errors=True)

    print("\nlink: %s; video limit %d B/s (half: %d B/s on the link), 360x240 %d fps, grain +-%d, x264 %s %s, "
          "the stand-in media server on loopback" % (", ".join("%s %d s" % s for s in SCRIPT), args.limit,
                                                     args.limit // 2, FPS, synthetic_grain(), PRESET, X264_PARAMS))
    print("%-34s | %-12s | %-12s" % ("", "ours", "ffmpeg"))
    print("%-34s | %-12.1f | %-12.1f" % ("time more than 700 ms late, s", ours["above_s"], peer["above_s"]))
    for i, (kind, length) in enumerate(SCRIPT):
        print("%-34s | %-12.1f | %-12.1f" % ("  of which in step %d (%s %d s)" % (i + 1, kind, length),
                                             ours["above_per_step"][i], peer["above_per_step"][i]))
    print("%-34s | %-12d | %-12d" % ("frames dropped (of %d)" % (FPS * seconds), ours["dropped"], peer["dropped"]))
    print("%-34s | %-12.1f | %-12.1f" % ("seconds without video at server", ours["gaps_s"], peer["gaps_s"]))
    for (kind, mine), (_, theirs) in zip(ours["recoveries"], peer["recoveries"]):
        def cell(v):
            return "%.1f s" % v if v is not None else "never"
        print("%-34s | %-12s | %-12s" % ("recovery, " + kind, cell(mine), cell(theirs)))
    print("%-34s | %-12.2f | %-12.2f" % ("cpu s", ours["cpu"], peer["cpu"]))
    for who, r in (("ours", ours), ("ffmpeg", peer)):
        if r["ended"]:
            print("%s ended %.1f s into the script (exit %d): %s" % ((who,) + r["ended"]))
    print("\nours, per second (second video_bytes audio_bytes fps dropped queued_ms p50 p95 limit):")
    print("\n".join(line for line in ours["out"].splitlines() if line[:1].isdigit()))


if __name__ == "__main__":
    main()
