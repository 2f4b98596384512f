#!/usr/bin/env python3
"""Nimbra beside the clipboard managers Debian ships, on one private X11 desktop, in one run.

Usage (from the top of the source tree; not part of the test suite or CI):

    bench/peer/side_by_side.py            # the figures: 60 s idle, ten 4K images, 10 panel openings
    bench/peer/side_by_side.py --quick    # a try-out: 10 s idle, three images, 3 panel openings
    bench/peer/side_by_side.py --only Nimbra --only ClipIt

The peers are CopyQ, ClipIt, Parcellite, GPaste, Diodon and xfce4-clipman, each run as its
package installs it, as a black box: nothing of theirs is read but what they write for their
users (their history files, CopyQ's command line) and what they do on the X server.

The script builds the program as tools/run does (build/app/nimbra) and its X11 probe
(build/bench/x11_probe), installs the peers, Xvfb and openbox from Debian's packages when
missing, and starts one Xvfb with openbox. Each program then runs alone on it (the others
stopped, so none records another's copies nor competes for the processor), with its own private
HOME and XDG folders, through the same steps; the peers also get a private session bus each
(GPaste serves its history over it, Diodon's Zeitgeist store is started by it, the GTK peers
read their settings through it); Nimbra and CopyQ run without one, as before. xfce4-clipman
quits a minute after its start when no notification area takes its icon, so a small one
(trayer) runs beside it, outside its process tree. A table with a
column per program closes the run, with the core count and the load average at the start and
the end (other work on the machine shows there).

How each figure is taken, from outside the programs (nothing is added to them):
- Copies are made by the probe, a separate X11 client that owns the CLIPBOARD and serves the
  bytes (in 1 MiB increments above that, as xclip does). A program's "look" is the moment the
  probe receives the first selection request for a copy.
- "In history": the program's own history file holds the copy, looked at every 2 ms and read
  again only when it changed (Nimbra: $XDG_DATA_HOME/Ravix/history.json; ClipIt, Parcellite:
  their "history" files; GPaste: history.xml; Diodon: its Zeitgeist database and journal;
  xfce4-clipman: its "textsrc" cache); CopyQ through its own command line (`copyq read 0`,
  `copyq count`), asked every 50 ms and counted from the moment the query that found it was
  started (in CopyQ's favour by the query's own start-up).
- Start-up to ready: from starting the process to the first copy it records; a fresh copy is
  made every 50 ms.
- CPU and resident memory: over the program's whole process tree, a cgroup of its own where
  the machine lets one be made (then the time of processes that have ended counts too: CopyQ
  starts one per copy), otherwise the processes descended from the ones it started; the table
  says which. Idle CPU over the idle period after start-up and the panel openings. CPU per text
  capture: texts copied 0.6 s apart with nothing asked of the program in between, less the idle
  rate. Text copy -> in history: further texts, each watched until the history holds it.
- Main-thread stall: the probe sends _NET_WM_PING to a window of the program (its panel, or
  another window that answers pings) every 10 ms, one at a time, from the copy until the image
  is in history; the longest round trip is the stall. It includes the X server's own work
  during a large transfer, so beside it stands the main thread's own busy time over the same
  span (its scheduler account in /proc).
- Shortcut -> panel painted: the probe presses the shortcut through XTest (Nimbra: its history
  shortcut; CopyQ: a global shortcut Ctrl+Alt+H bound to its show/hide-main-window command in
  its private configuration), waits for the program's window to be mapped, then reads the
  window's pixels (GetImage, every millisecond) until they are no longer all one colour. The
  first opening after start-up is reported alone; the later ones as their median. Each is
  closed again before the next. The other peers show their history as a popup menu that holds
  the keyboard and that the probe cannot tell apart from any other window: no panel rows.
- Images: a program that does not take a small copied image into its history within 10 s gets
  n/a for the image rows.
"""

import argparse
import glob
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
    wanted = ("copyq", "copyq-plugins", "clipit", "parcellite", "gpaste-2", "diodon", "xfce4-clipman", "trayer",
              "xvfb", "openbox", "dbus-daemon")
    missing = [package for package in wanted if not installed(package)]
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


# --- /proc and process trees ------------------------------------------------------------------

def thread_cpu(pid, tid):
    """CPU time of one thread in seconds, from the scheduler's own nanosecond account (the
    tick-based figures of /proc/PID/stat are 10 ms coarse); None once it has gone."""
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


def resident_mb(pids):
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next((int(line.split()[1]) / 1024 for line in f if line.startswith("VmRSS:")), 0.0)
        except OSError:
            pass
    return total


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


class ProcessTree:
    """Everything one program runs, counted together: its processes, the ones they start (CopyQ
    starts one per copy; GPaste and Diodon reach their stores over their private session bus,
    whose daemon and the services it starts belong here too) and those that have ended since.

    A cgroup of its own holds the tree where one can be made (cgroup v2, or v1's cpuacct
    controller, which counts the time of processes that have ended); elsewhere the tree is the
    processes descended from the ones the program started, seen as they run, which misses the
    time of short-lived ones."""

    def __init__(self, name):
        self.slug = "nimbra-side-by-side-" + "".join(c for c in name.lower() if c.isalnum())
        self.path, self.kind, self.roots, self.seen = None, "descendant tree", [], {}
        self.made = False

    def make(self):
        """Makes the cgroup, once, before the program's first process starts."""
        if self.made:
            return
        self.made = True
        for base, usage in (("/sys/fs/cgroup", "cpu.stat"), ("/sys/fs/cgroup/cpuacct", "cpuacct.usage")):
            if not os.path.exists(os.path.join(base, usage)):
                continue
            path = os.path.join(base, self.slug)
            try:
                os.makedirs(path, exist_ok=True)
                with open(os.path.join(path, "cgroup.procs")):
                    pass
            except OSError:
                continue
            self.path, self.usage = path, usage
            self.kind = "cgroup v2" if usage == "cpu.stat" else "cgroup v1 (cpuacct)"
            break

    def join(self):
        """For Popen's preexec_fn: the new process enters the tree before it runs anything."""
        if self.path:
            with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))

    def started(self, process):
        self.roots.append(process.pid)

    def pids(self):
        if self.path:
            try:
                with open(os.path.join(self.path, "cgroup.procs")) as f:
                    return [int(line) for line in f if line.strip()]
            except OSError:
                return []
        found = set(pid for pid in self.roots if os.path.exists(f"/proc/{pid}"))
        entries = [int(e) for e in os.listdir("/proc") if e.isdigit()]
        grew = True
        while grew:
            grew = False
            for pid in entries:
                if pid not in found and parent_of(pid) in found:
                    found.add(pid)
                    grew = True
        return sorted(found)

    def cpu_seconds(self):
        if self.path:
            with open(os.path.join(self.path, self.usage)) as f:
                text = f.read()
            if self.usage == "cpu.stat":
                return next(int(line.split()[1]) for line in text.splitlines() if line.startswith("usage_usec")) / 1e6
            return int(text) / 1e9
        # The threads' accounts as last seen, so a thread that ends keeps what it spent.
        for pid in self.pids():
            try:
                tids = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            for tid in tids:
                seconds = thread_cpu(pid, tid)
                if seconds is not None:
                    self.seen[(pid, tid)] = seconds
        return sum(self.seen.values())

    def resident_mb(self):
        return resident_mb(self.pids())

    def end(self):
        """Stops whatever of the tree is still running."""
        for _ in range(100):
            left = [pid for pid in self.pids() if pid != os.getpid()]
            if not left:
                return
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.05)

    def remove(self):
        self.end()
        # A process just ended may still be listed until its parent has taken its status.
        for _ in range(100) if self.path else ():
            try:
                os.rmdir(self.path)
                return
            except OSError:
                time.sleep(0.05)


class FileHistory:
    """A program's history as its own files hold it, read again only when one of them changed
    (a stat every few milliseconds costs the program nothing)."""

    def __init__(self, patterns):
        self.patterns = patterns
        self.stamp, self.content = None, b""

    def read(self):
        paths = sorted(path for pattern in self.patterns for path in glob.glob(pattern))
        stamp = []
        for path in paths:
            try:
                info = os.stat(path)
                stamp.append((path, info.st_mtime_ns, info.st_size))
            except OSError:
                pass
        if stamp != self.stamp:
            parts = []
            for path, _, _ in stamp:
                try:
                    with open(path, "rb") as f:
                        parts.append(f.read())
                except OSError:
                    pass
            self.stamp, self.content = stamp, b"\0".join(parts)
        return self.content

    def holds(self, text):
        return text.encode() in self.read()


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
    """One program as the script runs it: alone on the desktop, with its own HOME and XDG
    folders and its own process tree. `history` is where its history is watched."""
    shortcut = None
    uses_session_bus = False

    def __init__(self, name, desktop, home):
        self.name, self.desktop, self.home, self.process = name, desktop, home, None
        self.panel_window = None
        self.tree = ProcessTree(name)
        self.history = None
        self.bus = None
        self.bus_daemon = None

    def env(self):
        env = dict(self.desktop.env, HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config",
                   XDG_DATA_HOME=f"{self.home}/.local/share", XDG_CACHE_HOME=f"{self.home}/.cache",
                   XDG_RUNTIME_DIR=f"{self.home}/.run")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def command(self):
        raise NotImplementedError

    def spawn(self, command, **kwargs):
        self.tree.make()
        process = subprocess.Popen(command, env=self.env(), preexec_fn=self.tree.join, **kwargs)
        self.tree.started(process)
        return process

    def start(self):
        os.makedirs(f"{self.home}/.run", mode=0o700, exist_ok=True)
        if self.uses_session_bus and not self.bus:
            # A private session bus in the program's tree: the services it starts for the
            # program (settings, stores) are counted with it.
            self.bus_daemon = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.bus = self.bus_daemon.stdout.readline().strip()
        self.process = self.spawn(self.command(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def main_pid(self):
        """The process whose main thread runs the program's clipboard handling."""
        return self.process.pid if self.process else 0

    def pids(self):
        return self.tree.pids()

    def holds(self, text):
        return self.history.holds(text)

    def mark(self):
        self.seen = self.history.read()

    def changed(self, timeout=60):
        return wait_for(lambda: self.history.read() not in (self.seen, b""), timeout, 0.002)

    def close_panel(self):
        self.desktop.ask("key Escape")
        self.desktop.expect("pressed")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.tree.end()
        if self.bus_daemon:
            self.bus_daemon.wait()
            self.bus_daemon.stdout.close()
            self.bus_daemon = None
        self.bus = None


class Nimbra(Program):
    # The program's default history shortcut.
    shortcut = "super+shift+v"

    def __init__(self, binary, desktop, home):
        super().__init__("Nimbra", desktop, home)
        self.binary = binary
        self.history = FileHistory([f"{home}/.local/share/Ravix/history.json"])

    def command(self):
        return [self.binary]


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

    def command(self):
        return ["copyq", "--start-server"]

    def stop(self):
        subprocess.run(["copyq", "exit"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=20)
        wait_for(lambda: not self.pids(), 20, 0.05)
        super().stop()

    def ask(self, *args):
        # Asked from outside its tree: the query's own process is not counted as its work.
        try:
            result = subprocess.run(["copyq", *args], env=self.env(), capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def main_pid(self):
        # The launcher leaves at once; the server is what runs (beside its clipboard monitor).
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")
            except OSError:
                continue
            if command[0].endswith(b"copyq") and len(command) > 1 and command[1] in (b"-s", b"--start-server"):
                return pid
        return 0

    def holds(self, text):
        # Its own command line, asked every 50 ms, counted from the start of the query that found it.
        return self.ask("read", "0") == text

    def _count(self):
        answer = self.ask("count")
        return int(answer) if answer and answer.strip().isdigit() else 0

    def mark(self):
        self.count = self._count()

    def changed(self, timeout=60):
        return wait_for(lambda: self._count() != self.count, timeout, 0.05)

    def close_panel(self):
        self.ask("hide")


class Peer(Program):
    """A clipboard manager Debian ships, run as it comes, watched through its history file."""
    uses_session_bus = True

    def __init__(self, name, desktop, home, command, history, needs_tray=False):
        super().__init__(name, desktop, home)
        self._command = command
        self.history = FileHistory([f"{home}/{pattern}" for pattern in history])
        self.needs_tray = needs_tray
        self.tray = None

    def command(self):
        return self._command

    def start(self):
        if self.needs_tray and not self.tray:
            self.tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                          "--width", "64"], env=self.desktop.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        super().start()

    def stop(self):
        super().stop()
        if self.tray:
            self.tray.kill()
            self.tray.wait()
            self.tray = None


def peers(desktop, scratch):
    home = lambda name: f"{scratch}/{name.lower()}-home"
    return [
        # Its package's launcher only tells that it is deprecated; the program itself is this.
        Peer("ClipIt", desktop, home("ClipIt"), ["clipit.real"], [".local/share/clipit/history"]),
        Peer("Parcellite", desktop, home("Parcellite"), ["parcellite"], [".local/share/parcellite/history"]),
        Peer("GPaste", desktop, home("GPaste"), ["/usr/libexec/gpaste/gpaste-daemon"],
             [".local/share/gpaste/history.xml", ".local/share/gpaste/images/*"]),
        # Diodon keeps its history in the Zeitgeist store, which its session bus starts.
        Peer("Diodon", desktop, home("Diodon"), ["diodon"],
             [".local/share/zeitgeist/activity.sqlite", ".local/share/zeitgeist/activity.sqlite-wal"]),
        Peer("xfce4-clipman", desktop, home("xfce4-clipman"), ["xfce4-clipman"],
             [".cache/xfce4/clipman/textsrc", ".cache/xfce4/clipman/image*"], needs_tray=True),
    ]


# --- the steps ---------------------------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = {}

    def put(self, row, program, value):
        self.rows.setdefault(row, {})[program.name] = value
        log(f"{program.name}: {row}: {'n/a' if value is None else f'{value:.3f}'}")

    def print(self, programs, load_at_start):
        names = [p.name for p in programs]
        load = os.getloadavg()
        trees = sorted(set(p.tree.kind for p in programs if p.tree.made))
        print(f"cores: {os.cpu_count()}, load average at the start: {load_at_start[0]:.2f} {load_at_start[1]:.2f} "
              f"{load_at_start[2]:.2f}, at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
        print(f"CPU and memory counted over each program's process tree: {', '.join(trees)}")
        width = max(11, max(len(n) for n in names) + 1)
        print(f"{'':62}" + "".join(f"{n:>{width}}" for n in names))
        cell = lambda v: "n/a" if v is None else f"{v:.3f}"
        for row, values in self.rows.items():
            print(f"{row:62}" + "".join(f"{cell(values.get(n)):>{width}}" for n in names))


def start_up(program, desktop, timeout, run):
    """Seconds from starting the process to the first copy it records."""
    began = time.monotonic()
    program.start()
    deadline = began + timeout
    n = 0
    while time.monotonic() < deadline:
        text = f"ready {program.name} {run} {n}."
        desktop.copy(text.encode())
        found = wait_for(lambda: program.holds(text), 0.05, 0.002)
        if found:
            return found - began
        n += 1
    return None


def main_thread_cpu(program):
    pid = program.main_pid()
    return thread_cpu(pid, pid) if pid else None


def open_panel(program, desktop):
    """Milliseconds from the shortcut to the panel drawn; remembers the panel's window."""
    desktop.drain()
    desktop.ask(f"panel {program.main_pid()} {program.shortcut}")
    pressed = float(desktop.expect("pressed")[0])
    answer = desktop.expect("panel", 15)
    if not answer or answer[0] == "0":
        return None
    program.panel_window = answer[0]
    log(f"{program.name}: panel mapped after {1000 * (float(answer[1]) - pressed):.1f} ms, "
        f"drawn after {1000 * (float(answer[2]) - pressed):.1f} ms")
    return 1000 * (float(answer[2]) - pressed)


def ping_window(program, desktop):
    """A window of the program that answers _NET_WM_PING on its main thread, if it has one."""
    if program.panel_window:
        return program.panel_window
    desktop.drain()
    desktop.ask(f"windows {program.main_pid()}")
    answer = desktop.expect("windows", 10) or []
    return answer[0] if answer else None


def capture_image(program, desktop, data):
    """(look -> in history, copy -> in history, longest stall in ms, main thread busy in ms) for one
    image copy. The stall, measured through pings, includes the X server's own work on the
    transfer; the main thread's busy time is the program's alone."""
    program.mark()
    window = ping_window(program, desktop)
    if window:
        desktop.ask(f"ping-start {window}")
        desktop.expect("pinging")
    busy_before = main_thread_cpu(program)
    copied = desktop.copy(data, "image/png")
    looked = desktop.looked(30)
    done = program.changed(120)
    busy_after = main_thread_cpu(program)
    stall = None
    if window:
        desktop.ask("ping-stop")
        stall = float(desktop.expect("stall")[0])
    busy = 1000 * (busy_after - busy_before) if busy_before is not None and busy_after is not None else None
    if done is None or looked is None:
        return None, None, stall, busy
    return done - looked, done - copied, stall, busy


def records_images(program, desktop):
    """Whether the program takes a copied image into its history at all (a small one, given time)."""
    program.mark()
    desktop.copy(png(64, 48, [bytes([(x * 7 + y) & 0xFF for x in range(64 * 3)]) for y in range(48)]), "image/png")
    return program.changed(10) is not None


def copy_to_history(program, desktop, count):
    """Seconds from each text copy to the moment the program's history holds it."""
    latencies = []
    for i in range(count):
        text = f"latency {i} for {program.name}."
        copied = desktop.copy(text.encode())
        found = wait_for(lambda: program.holds(text), 10, 0.002)
        if found is not None:
            latencies.append(found - copied)
        time.sleep(0.3)
    return latencies


def measure(program, desktop, table, options, photos, screenshot):
    images = len(photos) - 1

    ready = start_up(program, desktop, 60, "empty")
    table.put("start-up to ready, empty history (s)", program, ready)
    if ready is None:
        program.stop()
        return
    time.sleep(1)
    table.put("resident after start (MB)", program, program.tree.resident_mb())

    if program.shortcut:
        openings = [open_panel(program, desktop)]
        program.close_panel()
        # A program whose window the probe cannot see (a popup menu) is not asked again.
        for _ in range(options.openings - 1 if openings[0] is not None else 0):
            time.sleep(0.3)
            openings.append(open_panel(program, desktop))
            program.close_panel()
        table.put("shortcut -> panel painted, first opening (ms)", program, openings[0])
        later = [o for o in openings[1:] if o is not None]
        table.put("shortcut -> panel painted, later openings, median (ms)", program,
                  statistics.median(later) if later else None)

    time.sleep(1)
    began, before = time.monotonic(), program.tree.cpu_seconds()
    time.sleep(options.idle)
    idle_rate = (program.tree.cpu_seconds() - before) / (time.monotonic() - began)
    table.put(f"idle CPU over {options.idle} s (%)", program, 100 * idle_rate)

    # Copies 0.6 s apart with nothing asked of the program meanwhile (so CopyQ's query handling
    # is not counted), less the idle rate.
    began, before = time.monotonic(), program.tree.cpu_seconds()
    for i in range(options.texts):
        desktop.copy(f"text {i} for {program.name}.".encode())
        time.sleep(0.6)
    spent = program.tree.cpu_seconds() - before - idle_rate * (time.monotonic() - began)
    recorded = wait_for(lambda: program.holds(f"text {options.texts - 1} for {program.name}."), 10, 0.01)
    table.put("CPU per text capture (ms)", program, 1000 * spent / options.texts if recorded else None)

    latencies = copy_to_history(program, desktop, options.texts)
    table.put("text copy -> in history, median (ms)", program,
              1000 * statistics.median(latencies) if latencies else None)
    table.put("text copy -> in history, longest (ms)", program, 1000 * max(latencies) if latencies else None)

    if records_images(program, desktop):
        for label, data in (("photo-like", photos[0]), ("screenshot-like", screenshot)):
            time.sleep(1)
            look, copy, stall, busy = capture_image(program, desktop, data)
            table.put(f"look -> in history, {label} 4K (s)", program, look)
            table.put(f"copy -> in history, {label} 4K (s)", program, copy)
            table.put(f"longest main-thread stall (ping), {label} 4K (ms)", program, stall)
            table.put(f"main thread busy, {label} 4K (ms)", program, busy)

        time.sleep(1)
        resident = program.tree.resident_mb()
        stalls, busy_times = [], []
        for data in photos[1:]:
            _, _, stall, busy = capture_image(program, desktop, data)
            stalls.append(stall)
            busy_times.append(busy)
        time.sleep(2)
        after = program.tree.resident_mb()
        known = lambda values: [v for v in values if v is not None]
        table.put(f"longest main-thread stall (ping) over {images} more 4K photos (ms)", program,
                  max(known(stalls)) if known(stalls) else None)
        table.put(f"main thread busy per photo over {images} more 4K photos, median (ms)", program,
                  statistics.median(known(busy_times)) if known(busy_times) else None)
        table.put(f"resident growth over {images} more 4K photos (MB)", program, after - resident)
        table.put(f"resident after those {images} 4K photos (MB)", program, after)
    else:
        log(f"{program.name}: records no images")

    program.stop()
    table.put("start-up to ready, full history (s)", program, start_up(program, desktop, 120, "full"))
    program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a try-out: shorter idle, fewer copies and openings")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-build", action="store_true", help="use the programs already built")
    parser.add_argument("--only", action="append", help="measure only this program (may be given again)")
    options = parser.parse_args()
    # Stopped from outside: still stop the programs and the desktop on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    options.idle = 10 if options.quick else 60
    options.openings = 3 if options.quick else 10
    options.texts = 10 if options.quick else 20
    images = 3 if options.quick else 10
    load_at_start = os.getloadavg()

    ensure_packages()
    if not options.no_build:
        build(options.build_dir)
    log("making the sample images")
    photos = [photo_like(i) for i in range(images + 1)]
    screenshot = screenshot_like(0)

    scratch = tempfile.mkdtemp(prefix="side-by-side-")
    desktop = Desktop(os.path.join(options.build_dir, "bench", "x11_probe"), scratch)
    programs = [Nimbra(os.path.join(options.build_dir, "app", "nimbra"), desktop, f"{scratch}/nimbra-home"),
                CopyQ(desktop, f"{scratch}/copyq-home")] + peers(desktop, scratch)
    if options.only:
        programs = [p for p in programs if p.name in options.only]
    table = Table()
    try:
        for program in programs:
            measure(program, desktop, table, options, photos, screenshot)
    finally:
        for program in programs:
            program.stop()
            program.tree.remove()
        desktop.close()
        shutil.rmtree(scratch, ignore_errors=True)
    table.print(programs, load_at_start)


if __name__ == "__main__":
    main()
