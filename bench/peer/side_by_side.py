#!/usr/bin/env python3
"""Nimbra and CopyQ side by side on one private X11 desktop, in one run.

Usage (from the top of the source tree; not part of the test suite or CI):

    bench/peer/side_by_side.py            # the figures: 60 s idle, ten 4K images, 10 panel openings
    bench/peer/side_by_side.py --quick    # a try-out: 10 s idle, three images, 3 panel openings

The script builds the program as tools/run does (build/app/nimbra) and its X11 probe
(build/bench/x11_probe), installs CopyQ (with its plugins, without which it records no images),
Xvfb and openbox from Debian's packages when missing, and starts one Xvfb with openbox. Each program then runs alone on it (the other stopped, so
neither records the other's copies nor competes for the processor), with its own private HOME
and XDG folders, through the same steps; a table with both columns and the ratio
Nimbra / CopyQ closes the run, with the core count and the load average.

How each figure is taken, from outside the programs (nothing is added to them):
- Copies are made by the probe, a separate X11 client that owns the CLIPBOARD and serves the
  bytes (in 1 MiB increments above that, as xclip does). A program's "look" is the moment the
  probe receives the first selection request for a copy (both programs ask for TARGETS first).
- "In history": Nimbra's history file ($XDG_DATA_HOME/Ravix/history.json) holds the copy, read
  every 2 ms; CopyQ's own command line (`copyq read 0`, `copyq count`), asked every 50 ms and
  counted from the moment the query that found it was started (in CopyQ's favour by the
  query's own start-up).
- Start-up to ready: from starting the process to the first copy it records; a fresh copy is
  made every 50 ms. Nimbra looks at the clipboard twice a second, so its figure includes the
  wait for its first look (up to 0.5 s).
- CPU and resident memory: /proc of the program's processes (CopyQ: its server and its
  clipboard monitor process; Nimbra: its one process); CPU from each thread's scheduler
  account in nanoseconds, not the 10 ms ticks. Idle CPU over the idle period after
  start-up and the panel openings. CPU per text capture: texts copied 0.6 s apart with no
  queries in between (so the peer's query handling is not counted), less the idle rate.
- Main-thread stall: the probe sends _NET_WM_PING to the program's panel window (Qt answers
  it on the main thread, hidden or shown) every 10 ms, one at a time, from the copy until
  the image is in history; the longest round trip is the stall.
- Shortcut -> panel painted: the probe presses the shortcut through XTest (Nimbra: its history
  shortcut Super+Shift+V; CopyQ: a global shortcut Ctrl+Alt+H bound to its show/hide-main-window
  command in its private configuration), waits for the program's window to be mapped, then reads
  the window's pixels (GetImage, every millisecond) until they are no longer all one colour:
  Qt flushes a whole frame at once, so that is the panel as drawn. The first opening after
  start-up is reported alone; the later ones as their median. Each is closed again (Nimbra:
  Escape; CopyQ: `copyq hide`) before the next.
"""

import argparse
import os
import queue
import random
import signal
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

WIDTH, HEIGHT = 3840, 2160
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def log(message):
    print(message, file=sys.stderr, flush=True)


def installed(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package], capture_output=True,
                          text=True).stdout.endswith(" installed")


def ensure_packages():
    # CopyQ records images only with its plugins, which Debian recommends beside it.
    missing = [package for package in ("copyq", "copyq-plugins", "xvfb", "openbox") if not installed(package)]
    if missing:
        log(f"installing {' '.join(missing)}")
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                       check=True, env=env)


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j4", "--target", "nimbra", "x11_probe"], check=True,
                   stdout=subprocess.DEVNULL)


# --- sample images -----------------------------------------------------------------------------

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


# --- /proc -------------------------------------------------------------------------------------

def cpu_times(pids):
    """CPU time of every thread of the processes, in seconds by (pid, tid), from the scheduler's
    own nanosecond account (the tick-based figures of /proc/PID/stat are 10 ms coarse)."""
    times = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    times[(pid, tid)] = int(f.read().split()[0]) / 1e9
            except (OSError, ValueError, IndexError):
                pass
    return times


def cpu_spent(before, after):
    """Seconds spent between two cpu_times() readings by the threads seen at the end."""
    return sum(seconds - before.get(thread, 0.0) for thread, seconds in after.items())


def resident_mb(pids):
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next((int(line.split()[1]) / 1024 for line in f if line.startswith("VmRSS:")), 0.0)
        except OSError:
            pass
    return total


def wait_for(predicate, timeout, interval):
    """The monotonic time at which predicate() first held (it may return its own time), or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        asked = time.monotonic()
        answer = predicate()
        if answer:
            return answer if isinstance(answer, float) else asked
        time.sleep(interval)
    return None


# --- the desktop and its probe -----------------------------------------------------------------

class Desktop:
    def __init__(self, probe_binary, scratch):
        self.scratch = scratch
        self.display = ":%d" % random.randrange(200, 400)
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)
        if wait_for(lambda: subprocess.run(["xprop", "-root"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL).returncode == 0, 10, 0.05) is None:
            raise RuntimeError("Xvfb did not start")
        self.openbox = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.probe = subprocess.Popen([probe_binary], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.5)  # openbox takes the screen
        self.serial = 0
        # The window manager reads its input-method tables on the first key it sees (about
        # 25 ms here), holding back the first window mapped meanwhile; on a user's desktop that
        # is long done, so it is done here before either program is measured.
        self.ask("key shift")
        self.expect("pressed")
        time.sleep(0.2)

    def _read(self):
        for line in self.probe.stdout:
            self.lines.put(line.split())

    def ask(self, command):
        self.probe.stdin.write(command + "\n")
        self.probe.stdin.flush()

    def expect(self, verb, timeout=30):
        """The next answer of this kind (older answers of other kinds are dropped)."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            try:
                words = self.lines.get(timeout=remaining)
            except queue.Empty:
                return None
            if words and words[0] == verb:
                return words[1:]

    def drain(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def copy(self, data, mime="text"):
        """Copies data; returns the time the probe took the clipboard."""
        self.serial += 1
        path = os.path.join(self.scratch, f"copy-{self.serial % 2}")
        with open(path, "wb") as f:
            f.write(data)
        self.drain()
        self.ask(f"copy {mime} {path}")
        return float(self.expect("copied")[0])

    def looked(self, timeout=10):
        answer = self.expect("looked", timeout)
        return float(answer[0]) if answer else None

    def close(self):
        for process in (self.probe, self.openbox, self.xvfb):
            process.kill()
            process.wait()


# --- the programs ------------------------------------------------------------------------------

class Program:
    shortcut = None

    def __init__(self, name, desktop, home):
        self.name, self.desktop, self.home, self.process = name, desktop, home, None
        self.panel_window = None

    def env(self):
        return dict(self.desktop.env, HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config",
                    XDG_DATA_HOME=f"{self.home}/.local/share", XDG_CACHE_HOME=f"{self.home}/.cache",
                    XDG_RUNTIME_DIR=f"{self.home}/.run")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Nimbra(Program):
    shortcut = "super+shift+v"

    def __init__(self, binary, desktop, home):
        super().__init__("Nimbra", desktop, home)
        self.binary = binary
        self.history_path = f"{home}/.local/share/Ravix/history.json"
        self.seen = None

    def start(self):
        os.makedirs(f"{self.home}/.run", mode=0o700, exist_ok=True)
        self.process = subprocess.Popen([self.binary], env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def pids(self):
        return [self.process.pid]

    def _history_bytes(self):
        try:
            with open(self.history_path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def process_pid(self):
        return self.process.pid

    def newest_starts_with(self, prefix):
        # The newest clip comes first in the file: no need to parse all of it.
        head = self._history_bytes()[:4096]
        return b'"text":"' + prefix.encode() in head[:head.find(b"}") + 1]

    def holds_text(self, text):
        return wait_for(lambda: self.newest_starts_with(text + '"'), 10, 0.002)

    def mark(self):
        self.seen = self._history_bytes()

    def changed(self, timeout=60):
        return wait_for(lambda: self._history_bytes() not in (self.seen, b""), timeout, 0.002)

    def close_panel(self):
        self.desktop.ask("key Escape")
        self.desktop.expect("pressed")


class CopyQ(Program):
    shortcut = "ctrl+alt+h"

    def __init__(self, desktop, home):
        super().__init__("CopyQ", desktop, home)
        self.count = 0
        # Its own show/hide-main-window command on a global shortcut.
        os.makedirs(f"{home}/.config/copyq", exist_ok=True)
        with open(f"{home}/.config/copyq/copyq-commands.ini", "w") as f:
            f.write("[Commands]\n1\\Command=\"copyq: toggle()\"\n1\\GlobalShortcut=ctrl+alt+h\n"
                    "1\\IsGlobalShortcut=true\n1\\Name=Show/hide main window\nsize=1\n")

    def start(self):
        os.makedirs(f"{self.home}/.run", mode=0o700, exist_ok=True)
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

    def stop(self):
        subprocess.run(["copyq", "exit"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=20)
        wait_for(lambda: not self.pids(), 20, 0.05)
        super().stop()

    def ask(self, *args):
        try:
            result = subprocess.run(["copyq", *args], env=self.env(), capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def process_pid(self):
        servers = [pid for pid in self.pids() if not self._is_monitor(pid)]
        return servers[0] if servers else 0

    @staticmethod
    def _is_monitor(pid):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"--clipboard-access" in f.read()

    def newest_starts_with(self, prefix):
        return (self.ask("read", "0") or "").startswith(prefix)

    def holds_text(self, text):
        return wait_for(lambda: self.ask("read", "0") == text, 10, 0.05)

    def _count(self):
        answer = self.ask("count")
        return int(answer) if answer and answer.strip().isdigit() else 0

    def mark(self):
        self.count = self._count()

    def changed(self, timeout=60):
        return wait_for(lambda: self._count() != self.count, timeout, 0.05)

    def close_panel(self):
        self.ask("hide")


# --- the steps ---------------------------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = {}

    def put(self, row, program, value):
        self.rows.setdefault(row, {})[program.name] = value
        log(f"{program.name}: {row}: {'n/a' if value is None else f'{value:.3f}'}")

    def print(self, names):
        load = os.getloadavg()
        print(f"cores: {os.cpu_count()}, load average at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
        print(f"{'':60} {names[0]:>10} {names[-1]:>10} {'ratio':>8}")
        for row, values in self.rows.items():
            ours, theirs = values.get(names[0]), values.get(names[-1])
            cell = lambda v: "n/a" if v is None else f"{v:.3f}"
            ratio = f"{ours / theirs:.2f}" if ours is not None and theirs else "n/a"
            print(f"{row:60} {cell(ours):>10} {cell(theirs):>10} {ratio:>8}")


def start_up(program, desktop, timeout):
    """Seconds from starting the process to the first copy it records."""
    began = time.monotonic()
    program.start()
    deadline = began + timeout
    n = 0
    while time.monotonic() < deadline:
        desktop.copy(f"ready {program.name} {n}".encode())
        found = wait_for(lambda: program.newest_starts_with(f"ready {program.name} "), 0.05, 0.002)
        if found:
            return found - began
        n += 1
    return None


def open_panel(program, desktop):
    """Milliseconds from the shortcut to the panel drawn; remembers the panel's window."""
    desktop.drain()
    desktop.ask(f"panel {program.process_pid()} {program.shortcut}")
    pressed = float(desktop.expect("pressed")[0])
    answer = desktop.expect("panel", 15)
    if not answer or answer[0] == "0":
        return None
    program.panel_window = answer[0]
    log(f"{program.name}: panel mapped after {1000 * (float(answer[1]) - pressed):.1f} ms, "
        f"drawn after {1000 * (float(answer[2]) - pressed):.1f} ms")
    return 1000 * (float(answer[2]) - pressed)


def capture_image(program, desktop, data):
    """(look -> in history, copy -> in history, longest stall in ms) for one image copy."""
    program.mark()
    desktop.ask(f"ping-start {program.panel_window}")
    desktop.expect("pinging")
    copied = desktop.copy(data, "image/png")
    looked = desktop.looked(30)
    done = program.changed(120)
    desktop.ask("ping-stop")
    stall = float(desktop.expect("stall")[0])
    if done is None or looked is None:
        return None, None, stall
    return done - looked, done - copied, stall


def measure(program, desktop, table, options, photos, screenshot):
    images = len(photos) - 1

    ready = start_up(program, desktop, 60)
    table.put("start-up to ready, empty history (s)", program, ready)
    time.sleep(1)
    table.put("resident after start (MB)", program, resident_mb(program.pids()))

    openings = [open_panel(program, desktop)]
    program.close_panel()
    for _ in range(options.openings - 1):
        time.sleep(0.3)
        openings.append(open_panel(program, desktop))
        program.close_panel()
    table.put("shortcut -> panel painted, first opening (ms)", program, openings[0])
    later = [o for o in openings[1:] if o is not None]
    table.put("shortcut -> panel painted, later openings, median (ms)", program,
              statistics.median(later) if later else None)

    time.sleep(1)
    pids = program.pids()
    before, began = cpu_times(pids), time.monotonic()
    time.sleep(options.idle)
    idle_rate = cpu_spent(before, cpu_times(pids)) / (time.monotonic() - began)
    table.put(f"idle CPU over {options.idle} s (%)", program, 100 * idle_rate)

    before, began = cpu_times(pids), time.monotonic()
    for i in range(options.texts):
        desktop.copy(f"text {i} for {program.name}".encode())
        time.sleep(0.6)
    last = f"text {options.texts - 1} for {program.name}"
    spent = cpu_spent(before, cpu_times(pids)) - idle_rate * (time.monotonic() - began)
    recorded = program.holds_text(last) is not None
    table.put("CPU per text capture (ms)", program, 1000 * spent / options.texts if recorded else None)

    for label, data in (("photo-like", photos[0]), ("screenshot-like", screenshot)):
        time.sleep(1)
        look, copy, stall = capture_image(program, desktop, data)
        table.put(f"look -> in history, {label} 4K (s)", program, look)
        table.put(f"copy -> in history, {label} 4K (s)", program, copy)
        table.put(f"longest main-thread stall, {label} 4K (ms)", program, stall)

    time.sleep(1)
    resident = resident_mb(program.pids())
    stalls = []
    for data in photos[1:]:
        _, _, stall = capture_image(program, desktop, data)
        stalls.append(stall)
    time.sleep(2)
    after = resident_mb(program.pids())
    table.put(f"longest main-thread stall over {images} more 4K photos (ms)", program, max(stalls))
    table.put(f"resident growth over {images} more 4K photos (MB)", program, after - resident)
    table.put(f"resident after those {images} 4K photos (MB)", program, after)

    program.stop()
    table.put("start-up to ready, full history (s)", program, start_up(program, desktop, 120))
    program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a try-out: shorter idle, fewer copies and openings")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-build", action="store_true", help="use the programs already built")
    parser.add_argument("--only", choices=("Nimbra", "CopyQ"), help="measure one program alone")
    options = parser.parse_args()
    # Stopped from outside: still stop the programs and the desktop on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    options.idle = 10 if options.quick else 60
    options.openings = 3 if options.quick else 10
    options.texts = 10 if options.quick else 20
    images = 3 if options.quick else 10

    ensure_packages()
    if not options.no_build:
        build(options.build_dir)
    log("making the sample images")
    photos = [photo_like(i) for i in range(images + 1)]
    screenshot = screenshot_like(0)

    scratch = tempfile.mkdtemp(prefix="side-by-side-")
    desktop = Desktop(os.path.join(options.build_dir, "bench", "x11_probe"), scratch)
    programs = [Nimbra(os.path.join(options.build_dir, "app", "nimbra"), desktop, f"{scratch}/nimbra-home"),
                CopyQ(desktop, f"{scratch}/copyq-home")]
    table = Table()
    try:
        for program in programs:
            if options.only and program.name != options.only:
                continue
            measure(program, desktop, table, options, photos, screenshot)
    finally:
        for program in programs:
            program.stop()
        desktop.close()
        shutil.rmtree(scratch, ignore_errors=True)
    table.print([p.name for p in programs])


if __name__ == "__main__":
    main()
