#!/usr/bin/env python3
"""Our headless publisher against the ffmpeg command-line tool, side by side.

Both publish a synthetic 360x240 16 fps picture (a moving test picture with a
counter or clock burnt in, and the same grain on its luma, as a camera's sensor
would give) and a tone, H.264 (libx264,
the same preset and settings, baseline, zero latency, a key frame every 16 frames) with
AAC at 11025 Hz mono, to one private nginx RTMP instance, for the same number
of seconds and at each video limit. nginx records every publish; ffprobe reads
the recordings, so both rates are measured the same way. A relay in front of
nginx notes when each frame reaches it (RtmpTap). The CPU seconds and
peak memory are the publishing process's own (wait4's rusage).

    bench/publish_vs_ffmpeg.py [--build DIR] [--seconds 30] [--limits 10000,50000,80000,120000]

Needs a Release build of orbel-broadcast and orbel-devsite (made in
build-release/ when --build is not given), nginx with its RTMP module, ffmpeg
and ffprobe (tools/install-deps installs them).
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FPS = 16
FRAME_MS = 1000.0 / FPS
# The encoder's own x264 settings (EncoderSettings.h, H264Encoder::X264_PARAMS);
# scene cuts are off on both sides through -sc_threshold.
PRESET = "superfast"
X264_PARAMS = "partitions=none"
AUDIO_BITS = 32000  # the encoder's AAC rate


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def find_rtmp_module():
    for path in ("/usr/lib/nginx/modules/ngx_rtmp_module.so",
                 "/usr/lib/x86_64-linux-gnu/nginx/modules/ngx_rtmp_module.so"):
        if os.path.exists(path):
            return path
    out = subprocess.run(["dpkg", "-L", "libnginx-mod-rtmp"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.endswith("ngx_rtmp_module.so"):
            return line.strip()
    sys.exit("publish_vs_ffmpeg: libnginx-mod-rtmp is not installed (tools/install-deps)")


def run_measured(argv, env=None, timeout=None):
    """Runs a process to its end; returns (exit code, stdout, stderr, cpu seconds, peak KiB)."""
    out = tempfile.TemporaryFile()
    err = tempfile.TemporaryFile()
    p = subprocess.Popen(argv, stdout=out, stderr=err, env=env)
    deadline = time.monotonic() + timeout if timeout else None
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if deadline and time.monotonic() > deadline:
            p.kill()
        time.sleep(0.02)
    p.returncode = os.waitstatus_to_exitcode(status)
    out.seek(0)
    err.seek(0)
    return (p.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"),
            usage.ru_utime + usage.ru_stime, usage.ru_maxrss)


def video_packets(path):
    """(pts in s, size in bytes) of each video packet of a recording."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                          "packet=pts_time,size", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout
    packets = []
    for line in out.splitlines():
        fields = line.split(",")
        if len(fields) >= 2 and fields[0] not in ("", "N/A"):
            packets.append((float(fields[0]), int(fields[1])))
    return packets


def probe_streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out).get("streams", [])


def rate_figures(path, limit):
    """Video rate over the run, the highest whole second after the first two, and
    the check of both against the limit; the last, partial second is left out."""
    packets = video_packets(path)
    if len(packets) < 2 * FPS:
        return None
    # Seconds start half a frame before a frame's time: a camera stamps its
    # frames when taken, a millisecond or so off the schedule, and a key frame
    # due at a second's edge must not count in the second before.
    first = packets[0][0] - 0.5 / FPS
    seconds = {}
    for pts, size in packets:
        seconds[int(pts - first)] = seconds.get(int(pts - first), 0) + size
    whole = sorted(seconds)[:-1]
    span = packets[-1][0] - first + 1.0 / FPS
    total = sum(size for _, size in packets)
    rate = total / span
    later = [seconds[s] for s in whole if s >= 2]
    peak = max(later) if later else 0
    streams = probe_streams(path)
    video = next((s for s in streams if s.get("codec_type") == "video"), {})
    audio = next((s for s in streams if s.get("codec_type") == "audio"), {})
    return {
        "rate": rate,
        "rate_ratio": rate / limit,
        "peak_ratio": peak / limit,
        "ok": abs(rate / limit - 1) <= 0.05 and peak <= 1.15 * limit,
        "frames": len(packets),
        "video": "%s %s %sx%s" % (video.get("codec_name"), video.get("profile"), video.get("width"),
                                  video.get("height")),
        "audio": "%s %s Hz %s ch" % (audio.get("codec_name"), audio.get("sample_rate"), audio.get("channels")),
    }


class RtmpTap:
    """A relay in front of nginx that reads the publisher's side of the RTMP
    chunk stream and notes when each video frame arrives, with its timestamp.

    Neither publisher's stream carries its capture clock, but both send
    frames stamped from their first capture and pace them by it. So arrival
    minus timestamp is the frame's capture-to-socket latency plus a constant
    of the run; above the run's least one it is how much later than the most
    prompt frame each frame reached the wire, measured alike for both."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.frames = []  # (arrival in s, timestamp in ms) of the current run's pictures
        threading.Thread(target=self._accept, daemon=True).start()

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
            server = socket.create_connection(("127.0.0.1", self.upstream_port))
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._pump, args=(server, client, None), daemon=True).start()
            threading.Thread(target=self._pump, args=(client, server, _ChunkReader(self)), daemon=True).start()

    def _pump(self, source, sink, reader):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                now = time.monotonic()
                sink.sendall(data)
                if reader:
                    reader.feed(data, now)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class _ChunkReader:
    """The client's half of RTMP: the handshake, then chunks of messages."""

    def __init__(self, tap):
        self.tap = tap
        self.buf = bytearray()
        self.skip = 1537 + 1536  # C0 C1, then C2
        self.chunk_size = 128
        self.streams = {}

    def feed(self, data, now):
        self.buf += data
        if self.skip:
            n = min(self.skip, len(self.buf))
            del self.buf[:n]
            self.skip -= n
        while self.buf and self._chunk(now):
            pass

    def _chunk(self, now):
        b = self.buf
        fmt, csid, i = b[0] >> 6, b[0] & 0x3F, 1
        if csid == 0:
            if len(b) < 2:
                return False
            csid, i = 64 + b[1], 2
        elif csid == 1:
            if len(b) < 3:
                return False
            csid, i = 64 + b[1] + 256 * b[2], 3
        size = (11, 7, 3, 0)[fmt]
        if len(b) < i + size:
            return False
        st = self.streams.setdefault(csid, {"ts": 0, "delta": 0, "len": 0, "type": 0, "ext": False,
                                            "body": bytearray()})
        t = int.from_bytes(b[i:i + 3], "big") if fmt <= 2 else None
        j = i + size
        ext = t == 0xFFFFFF if fmt <= 2 else st["ext"]
        if ext:
            if len(b) < j + 4:
                return False
            t_ext = int.from_bytes(b[j:j + 4], "big")
            j += 4
            if fmt <= 2:
                t = t_ext
        starting = not st["body"]
        length, typ = st["len"], st["type"]
        if fmt <= 1:
            length, typ = int.from_bytes(b[i + 3:i + 6], "big"), b[i + 6]
        n = min(self.chunk_size, length - len(st["body"]))
        if len(b) < j + n:
            return False
        if fmt == 0:
            st["ts"], st["delta"] = t, 0
        elif fmt in (1, 2):
            st["delta"] = t
            st["ts"] += t
        elif starting:
            st["ts"] += st["delta"]
        st["ext"], st["len"], st["type"] = ext, length, typ
        st["body"] += b[j:j + n]
        del b[:j + n]
        if len(st["body"]) >= length:
            body, st["body"] = st["body"], bytearray()
            if typ == 1 and len(body) >= 4:
                self.chunk_size = int.from_bytes(body[:4], "big") & 0x7FFFFFFF
            elif typ == 9 and len(body) > 1 and body[1] == 1:
                with self.tap.lock:
                    self.tap.frames.append((now, st["ts"] & 0xFFFFFFFF))
        return True


def lag_figures(frames):
    """Median and 95th percentile of each frame's lateness on the wire, in ms,
    above the most prompt frame of the run (see RtmpTap)."""
    if len(frames) < 2 * FPS:
        return None
    lags = [arrival * 1000.0 - ts for arrival, ts in frames[FPS:]]  # the first second settles
    least = min(lags)
    lags = sorted(lag - least for lag in lags)
    return lags[len(lags) // 2], lags[min(len(lags) - 1, int(0.95 * (len(lags) - 1) + 0.5))]


class Nginx:
    def __init__(self, work):
        self.dir = os.path.join(work, "nginx")
        self.records = os.path.join(self.dir, "records")
        for sub in ("conf", "logs", "records"):
            os.makedirs(os.path.join(self.dir, sub))
        # The worker runs as nobody: it must reach the folder and write records.
        for path in (work, self.dir):
            os.chmod(path, 0o755)
        os.chmod(self.records, 0o777)
        self.port = free_port()
        with open(os.path.join(self.dir, "conf", "nginx.conf"), "w") as conf:
            conf.write("load_module %s;\ndaemon off;\nworker_processes 1;\npid logs/nginx.pid;\n"
                       "error_log logs/error.log info;\nevents { worker_connections 64; }\n"
                       "rtmp { server { listen 127.0.0.1:%d; chunk_size 4096;\n"
                       "  application live { live on; record all; record_path %s; record_unique on; }\n"
                       "} }\n" % (find_rtmp_module(), self.port, self.records))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.proc = subprocess.Popen([nginx, "-c", "conf/nginx.conf", "-p", self.dir + "/", "-e", "logs/error.log"])
        if not wait_for_port(self.port):
            sys.exit("publish_vs_ffmpeg: nginx did not start")

    def recording(self, peer, seconds=10):
        """The newest finished recording, the peer's or ours."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = sorted((os.path.getmtime(os.path.join(self.records, f)), f)
                           for f in os.listdir(self.records) if f.startswith("peer") == peer and f.endswith(".flv"))
            if found and time.time() - found[-1][0] > 1.0:
                return os.path.join(self.records, found[-1][1])
            time.sleep(0.2)
        return None

    def stop(self):
        self.proc.send_signal(signal.SIGQUIT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Site:
    """The stand-in site, sending publishers to nginx."""

    def __init__(self, build, work, nginx_port):
        with open(os.path.join(ROOT, "config", "devsite", "local.json")) as f:
            config = json.load(f)
        config.update(http_port=0, rtmp_port=0, media_server="rtmp://127.0.0.1:%d" % nginx_port)
        path = os.path.join(work, "devsite.json")
        with open(path, "w") as f:
            json.dump(config, f)
        self.proc = subprocess.Popen([os.path.join(build, "devsite", "orbel-devsite"), "--config", path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ports = json.loads(self.proc.stdout.readline())
        self.http_port = ports["http"]
        with open(os.path.join(ROOT, "config", "deployment", "local.json")) as f:
            deployment = f.read().replace("127.0.0.1:8380", "127.0.0.1:%d" % self.http_port)
        self.settings = os.path.join(work, "deployment.json")
        with open(self.settings, "w") as f:
            f.write(deployment)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def run_ours(build, site, work, seconds, limit):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
               XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    argv = [os.path.join(build, "app", "orbel-broadcast"), "--settings", site.settings, "--headless", "--login",
            "demo", "--password", "demo12345", "--seconds", str(seconds), "--limit", str(limit), "--quality", "0"]
    code, out, err, cpu, peak = run_measured(argv, env, timeout=seconds + 60)
    if code != 0:
        sys.exit("publish_vs_ffmpeg: orbel-broadcast exited %d\n%s%s" % (code, out, err[-2000:]))
    figures = {"cpu": cpu, "peak_kib": peak, "publish_start_ms": None, "latency": None, "dropped": 0}
    m = re.search(r"^# publish_start_ms ([0-9.]+)", out, re.M)
    if m:
        figures["publish_start_ms"] = float(m.group(1))
    m = re.search(r"^# latency_run_ms p50 ([0-9.]+) p95 ([0-9.]+)", out, re.M)
    if m:
        figures["latency"] = (float(m.group(1)), float(m.group(2)))
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].isdigit():
            figures["dropped"] += int(fields[4])
    return figures


def synthetic_grain():
    with open(os.path.join(ROOT, "config", "deployment", "local.json")) as f:
        return int(json.load(f).get("synthetic_grain", 0))


def run_ffmpeg(port, seconds, limit, name):
    bits = limit * 8
    grain = synthetic_grain()
    # The noise filter's uniform noise spans the strength: +-grain on the luma.
    picture = "testsrc=size=360x240:rate=%d" % FPS
    if grain:
        picture += ",noise=c0s=%d:c0f=t+u" % (2 * grain)
    argv = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
            "-re", "-f", "lavfi", "-i", picture,
            "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025",
            "-t", str(seconds), "-map", "0:v", "-map", "1:a",
            "-c:v", "libx264", "-preset", PRESET, "-tune", "zerolatency", "-profile:v", "baseline",
            "-x264-params", X264_PARAMS, "-pix_fmt", "yuv420p", "-g", str(FPS), "-keyint_min", str(FPS), "-sc_threshold", "0",
            "-b:v", str(bits), "-maxrate", str(bits), "-bufsize", str(bits),
            "-c:a", "aac", "-ac", "1", "-ar", "11025", "-b:a", str(AUDIO_BITS),
            "-f", "flv", "rtmp://127.0.0.1:%d/live/%s" % (port, name)]
    code, out, err, cpu, peak = run_measured(argv, timeout=seconds + 60)
    if code != 0:
        sys.exit("publish_vs_ffmpeg: ffmpeg exited %d\n%s" % (code, err[-2000:]))
    return {"cpu": cpu, "peak_kib": peak}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=None)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--limits", default="10000,50000,80000,120000")
    args = parser.parse_args()
    limits = [int(x) for x in args.limits.split(",")]
    build = args.build
    if build is None:
        build = os.path.join(ROOT, "build-release")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DORBEL_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "orbel-broadcast", "orbel-devsite"], check=True)
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            sys.exit("publish_vs_ffmpeg: %s is not installed (tools/install-deps)" % tool)

    # Both sides are measured alike, but a busy machine moves both: say how busy it was.
    load_before = os.getloadavg()
    work = tempfile.mkdtemp(prefix="orbel-bench-")
    nginx = Nginx(work)
    tap = RtmpTap(nginx.port)
    site = Site(build, work, tap.port)
    rows = []
    try:
        for limit in limits:
            tap.take_frames()
            ours = run_ours(build, site, work, args.seconds, limit)
            ours["lag"] = lag_figures(tap.take_frames())
            ours_rec = nginx.recording(peer=False)
            ours["rec"] = rate_figures(ours_rec, limit) if ours_rec else None
            peer_name = "peer%d" % limit
            peer = run_ffmpeg(tap.port, args.seconds, limit, peer_name)
            peer["lag"] = lag_figures(tap.take_frames())
            peer_rec = nginx.recording(peer=True)
            peer["rec"] = rate_figures(peer_rec, limit) if peer_rec else None
            rows.append((limit, ours, peer))
            for f in os.listdir(nginx.records):
                os.remove(os.path.join(nginx.records, f))
    finally:
        site.stop()
        nginx.stop()
        shutil.rmtree(work, ignore_errors=True)

    load_after = os.getloadavg()
    print("\n%d s per run, 360x240 %d fps, grain +-%d, x264 preset %s with %s, AAC 11025 Hz mono %d b/s, "
          "nginx RTMP on loopback" % (args.seconds, FPS, synthetic_grain(), PRESET, X264_PARAMS, AUDIO_BITS))
    print("load average (1, 5, 15 min): %.2f %.2f %.2f before, %.2f %.2f %.2f after, on %d cores" %
          (load_before + load_after + (os.cpu_count(),)))
    print("%-7s | %-31s | %-31s | %s" % ("limit", "ours: cpu s  peak MiB", "ffmpeg: cpu s  peak MiB", "cpu ratio"))
    for limit, ours, peer in rows:
        print("%-7d | %10.2f  %10.1f        | %10.2f  %10.1f         | %.2f" %
              (limit, ours["cpu"], ours["peak_kib"] / 1024, peer["cpu"], peer["peak_kib"] / 1024,
               ours["cpu"] / peer["cpu"] if peer["cpu"] else float("nan")))
    print("\n%-7s | %-40s | %-40s" % ("limit", "ours: rate/limit  peak s/limit  ok", "ffmpeg: rate/limit  peak s/limit  ok"))
    for limit, ours, peer in rows:
        def cell(rec):
            if not rec:
                return "no recording"
            return "%6.3f  %6.3f  %-3s (%d frames)" % (rec["rate_ratio"], rec["peak_ratio"],
                                                     "yes" if rec["ok"] else "NO", rec["frames"])
        print("%-7d | %-40s | %-40s" % (limit, cell(ours["rec"]), cell(peer["rec"])))
    print("\nours, per limit: capture-to-socket latency p50 / p95 (ms, and / %.1f ms), frames dropped, "
          "start_publish -> NetStream.Publish.Start" % FRAME_MS)
    for limit, ours, _ in rows:
        lat = ours["latency"]
        print("%-7d | %s | dropped %d | publish start %s" % (
            limit, "%.2f / %.2f ms (%.3f / %.3f)" % (lat[0], lat[1], lat[0] / FRAME_MS, lat[1] / FRAME_MS)
            if lat else "n/a", ours["dropped"],
            "%.2f ms" % ours["publish_start_ms"] if ours["publish_start_ms"] is not None else "n/a"))
    print("\nlateness on the wire above the run's most prompt frame, p50 / p95 in ms (and / %.1f ms), "
          "both measured by the relay in front of nginx" % FRAME_MS)
    print("%-7s | %-32s | %-32s" % ("limit", "ours", "ffmpeg"))
    for limit, ours, peer in rows:
        def lag_cell(lag):
            return "%.2f / %.2f (%.3f / %.3f)" % (lag[0], lag[1], lag[0] / FRAME_MS, lag[1] / FRAME_MS) \
                if lag else "n/a"
        print("%-7d | %-32s | %-32s" % (limit, lag_cell(ours["lag"]), lag_cell(peer["lag"])))
    for limit, ours, peer in rows:
        for who, figures in (("ours", ours), ("ffmpeg", peer)):
            if figures["rec"]:
                print("recording %s %d: %s; %s" % (who, limit, figures["rec"]["video"], figures["rec"]["audio"]))


if __name__ == "__main__":
    main()
