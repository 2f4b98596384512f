#!/usr/bin/env python3
"""Nimbra and CopyQ side by side on one private Xvfb desktop, in one run.

A separate X11 client (xclip) makes the same copies for both programs; the script reads
their CPU time and resident memory from /proc and prints each figure with the ratio
Nimbra / CopyQ. Run by hand, not part of the test suite:

    bench/peer/side_by_side.py --nimbra build/app/nimbra [--idle 60]

CopyQ, xclip and xdotool come from Debian's packages and are installed when missing.
"""

import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WIDTH, HEIGHT = 3840, 2160


def log(message):
    print(message, file=sys.stderr, flush=True)


def ensure_packages():
    missing = [p for p, tool in (("copyq", "copyq"), ("xclip", "xclip"), ("xdotool", "xdotool"))
               if shutil.which(tool) is None]
    if missing:
        log(f"installing {' '.join(missing)}")
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                       check=True, env=env)


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def photo_like(seed):
    # Soft light and shade with a few levels of sensor noise: hardly a run repeats.
    rng = random.Random(seed)
    span = WIDTH * 3
    shade = bytes((64 + (i // 3) * 96 // (WIDTH + HEIGHT) + (i % 3) * 24) for i in range(span + HEIGHT))
    low_bits = bytes(b & 7 for b in range(256))
    rows = []
    for y in range(HEIGHT):
        noise = rng.randbytes(span).translate(low_bits)
        row = int.from_bytes(shade[y // 4:y // 4 + span], "big") ^ int.from_bytes(noise, "big")
        rows.append(row.to_bytes(span, "big"))
    return png(WIDTH, HEIGHT, rows)


def screenshot_like(seed):
    # Windows of flat colour with lines of small glyph-like marks.
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for window in range(6):
            shade = (40 * ((window + y // 540 + seed) % 5) + 60) & 0xFF
            line = bytearray(bytes([shade, shade, (shade + 30) & 0xFF]) * 640)
            if y % 24 < 14 and (y // 24) % 5 != 4:
                for x in range(40, 600, 9):
                    line[x * 3:x * 3 + 9] = b"\x14\x14\x14" * 3
            row += line
        rows.append(bytes(row))
    return png(WIDTH, HEIGHT, rows)


def cpu_seconds(pids):
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def resident_mb(pids):
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next((int(line.split()[1]) / 1024 for line in f if line.startswith("VmRSS:")), 0.0)
        except OSError:
            pass
    return total


class Desktop:
    def __init__(self):
        self.display = ":%d" % random.randrange(200, 400)
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        deadline = time.time() + 10
        while subprocess.run(["xdpyinfo"] if shutil.which("xdpyinfo") else ["xprop", "-root"], env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            if time.time() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)
        self.copier = None

    def copy(self, data, mime):
        # One owner at a time, as when the user copies in one application after another.
        if self.copier:
            self.copier.kill()
            self.copier.wait()
        self.copier = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", mime, "-i"], env=self.env,
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.copier.stdin.write(data)
        self.copier.stdin.close()

    def close(self):
        if self.copier:
            self.copier.kill()
        self.xvfb.kill()


class Peer:
    """A program under test: started, asked how many clips it holds."""

    def __init__(self, name, desktop, home):
        self.name, self.desktop, self.home, self.process = name, desktop, home, None

    def env(self):
        return dict(self.desktop.env, HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config",
                    XDG_DATA_HOME=f"{self.home}/.local/share", XDG_CACHE_HOME=f"{self.home}/.cache")

    def wait_for(self, predicate, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return time.time()
            time.sleep(0.005)
        return None

    def pids(self):
        return [self.process.pid]

    def stop(self):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Nimbra(Peer):
    def __init__(self, binary, desktop, home):
        super().__init__("Nimbra", desktop, home)
        self.binary = binary

    def start(self):
        self.process = subprocess.Popen([self.binary], env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def history(self):
        path = f"{self.home}/.local/share/Ravix/history.json"
        try:
            with open(path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return []

    def newest(self):
        history = self.history()
        return history[0].get("id") if history else None

    def holds_text(self, text):
        return any(clip.get("text") == text for clip in self.history())

    def show_panel(self):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+v"], env=self.env())


class CopyQ(Peer):
    def __init__(self, desktop, home):
        super().__init__("CopyQ", desktop, home)

    def start(self):
        self.process = subprocess.Popen(["copyq", "--start-server"], env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def pids(self):
        # The launcher leaves at once; the server and its clipboard monitor are what run.
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if (command[0].endswith(b"copyq") and len(command) > 1
                    and command[1] in (b"-s", b"--start-server", b"--clipboard-access")
                    and f"HOME={self.home}".encode() in environ):
                found.append(int(entry))
        return found

    def ask(self, *args):
        result = subprocess.run(["copyq", *args], env=self.env(), capture_output=True, timeout=10)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def newest(self):
        answer = self.ask("count")
        return int(answer) if answer and answer.strip().isdigit() else 0

    def holds_text(self, text):
        return self.ask("read", "0") == text

    def show_panel(self):
        self.ask("show")


def first_copy_recorded(peer, desktop, label, timeout):
    """When the peer first records a copy: a fresh copy every 50 ms, since what is on the
    clipboard while a program starts may count as already seen."""
    deadline = time.time() + timeout
    n = 0
    while time.time() < deadline:
        marker = f"{label}-{peer.name}-{n}"
        desktop.copy(marker.encode(), "UTF8_STRING")
        done = peer.wait_for(lambda: peer.holds_text(marker), 0.05)
        if done:
            return done
        n += 1
    return None


def measure(peers, desktop, idle_seconds):
    table = {}

    def put(row, peer, value):
        table.setdefault(row, {})[peer.name] = value
        log(f"{peer.name}: {row}: {'n/a' if value is None else f'{value:.3f}'}")

    for peer in peers:
        began = time.time()
        peer.start()
        ready = first_copy_recorded(peer, desktop, "ready", 30)
        put("start-up to first copy recorded, empty history (s)", peer, ready - began if ready else None)
        put("resident after start (MB)", peer, resident_mb(peer.pids()))

    for peer in peers:
        before = cpu_seconds(peer.pids())
        time.sleep(idle_seconds)
        put(f"idle CPU over {idle_seconds} s (%)", peer, 100 * (cpu_seconds(peer.pids()) - before) / idle_seconds)

    texts = 20
    for peer in peers:
        before = cpu_seconds(peer.pids())
        for i in range(texts):
            text = f"text {i} for {peer.name}"
            desktop.copy(text.encode(), "UTF8_STRING")
            peer.wait_for(lambda: peer.holds_text(text), 5)
        # Idle cost of the same stretch taken off is small next to this; it is left in.
        put("CPU per text capture (ms)", peer, 1000 * (cpu_seconds(peer.pids()) - before) / texts)

    images = [("photo-like", photo_like), ("screenshot-like", screenshot_like)]
    for label, make in images:
        data = make(0)
        for peer in peers:
            newest = peer.newest()
            began = time.time()
            desktop.copy(data, "image/png")
            done = peer.wait_for(lambda: peer.newest() != newest, 30)
            put(f"copy to in history, {label} 4K (s)", peer, done - began if done else None)

    photos = [photo_like(i + 1) for i in range(10)]
    for peer in peers:
        resident = resident_mb(peer.pids())
        for i in range(10):
            newest = peer.newest()
            desktop.copy(photos[i], "image/png")
            peer.wait_for(lambda: peer.newest() != newest, 30)
        put("resident growth after ten 4K images (MB)", peer, resident_mb(peer.pids()) - resident)
        put("resident after ten 4K images (MB)", peer, resident_mb(peer.pids()))

    for peer in peers:
        peer.stop()
        began = time.time()
        peer.start()
        ready = first_copy_recorded(peer, desktop, "full", 60)
        put("start-up to first copy recorded, ten 4K images (s)", peer, ready - began if ready else None)
        peer.stop()
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nimbra", default="build/app/nimbra")
    parser.add_argument("--idle", type=int, default=60)
    args = parser.parse_args()
    ensure_packages()

    desktop = Desktop()
    homes = [tempfile.mkdtemp(prefix="peer-nimbra-"), tempfile.mkdtemp(prefix="peer-copyq-")]
    peers = [CopyQ(desktop, homes[1])]
    if os.access(args.nimbra, os.X_OK):
        peers.insert(0, Nimbra(os.path.abspath(args.nimbra), desktop, homes[0]))
    else:
        log(f"{args.nimbra} is not there: measuring CopyQ alone")
    try:
        table = measure(peers, desktop, args.idle)
    finally:
        for peer in peers:
            peer.stop()
        desktop.close()
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)

    print(f"cores: {os.cpu_count()}")
    print(f"{'':58} {'Nimbra':>10} {'CopyQ':>10} {'ratio':>8}")
    for row, values in table.items():
        ours, theirs = values.get("Nimbra"), values.get("CopyQ")
        cell = lambda v: "n/a" if v is None else f"{v:.3f}"
        ratio = f"{ours / theirs:.2f}" if ours is not None and theirs else "n/a"
        print(f"{row:58} {cell(ours):>10} {cell(theirs):>10} {ratio:>8}")


if __name__ == "__main__":
    main()
