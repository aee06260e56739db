"""Runs the real caravell binary from a fresh temporary folder and talks to it over loopback."""

import gzip
import http.client
import json
import os
import random
import re
import resource
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BINARY = Path(os.environ.get("CARAVELL_BINARY", "")).resolve()
SANITIZED = bool(os.environ.get("CARAVELL_SANITIZED"))
# The build for generic POSIX systems, which has no folder notifications.
PORTABLE = os.environ.get("CARAVELL_PORTABLE") == "1"
# The transfers of gigabytes (a 5 GiB zip, 2 GiB through the tus client) take minutes and
# their code paths are the same in every build: make test runs them in its release leg only.
BIG_TRANSFERS = os.environ.get("CARAVELL_BIG_TRANSFERS", "1") == "1"
# The Windows build (caravell.exe) runs under the command CARAVELL_LAUNCH names, e.g. "wine".
WINDOWS = BINARY.suffix.lower() == ".exe"
LAUNCH = shlex.split(os.environ.get("CARAVELL_LAUNCH", "wine" if WINDOWS else ""))
BANNER = re.compile(r"^Caravell Launcher running at http://127\.0\.0\.1:(\d+)/$")
REQUEST_TIMEOUT = 30
# Starts tried before a launcher that keeps losing its port to other tests counts as failed.
START_ATTEMPTS = 20
NO_HOST = object()  # pass as `host` to send a request without a Host header


class Answer:
    """One HTTP answer: status, headers (names lower-cased, first value kept) and body bytes."""

    def __init__(self, status, headers, body):
        self.status = status
        self.header_list = headers
        self.headers = {}
        for name, value in headers:
            self.headers.setdefault(name.lower(), value)
        self.body = body

    @property
    def text(self):
        return self.body.decode("utf-8")

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Answer({self.status}, {self.headers}, {self.body[:200]!r})"


def request(port, method, path, body=None, headers=None, host=None, source=None):
    """Sends one request on a fresh connection and returns its Answer; `source` names the
    loopback address it comes from (127.0.0.1 by default), another client to the server."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT,
                                            source_address=(source, 0) if source else None)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        all_headers = {"Host": f"127.0.0.1:{port}" if host is None else host}
        if host is NO_HOST:
            del all_headers["Host"]
        all_headers.update(headers or {})
        if body is not None and "Content-Length" not in all_headers:
            all_headers["Content-Length"] = str(len(body))
        for name, value in all_headers.items():
            if value is not None:
                connection.putheader(name, value)
        connection.endheaders(body)
        response = connection.getresponse()
        return Answer(response.status, response.getheaders(), response.read())
    finally:
        connection.close()


class RawAnswer:
    """An answer read byte for byte: status line, status, header lines as sent, body."""

    def __init__(self, raw):
        head, separator, body = raw.partition(b"\r\n\r\n")
        if not separator:
            raise AssertionError(f"incomplete answer {raw[:300]!r}")
        self.status_line, *self.header_lines = head.split(b"\r\n")
        self.status = int(self.status_line.split(b" ")[1])
        self.body = body

    def header(self, name):
        """The first value of header `name` as raw bytes, or None."""
        wanted = name.lower().encode()
        for line in self.header_lines:
            field, _, value = line.partition(b":")
            if field.lower() == wanted:
                return value.strip(b" \t")
        return None

    def header_names(self):
        return sorted(line.partition(b":")[0].decode("latin-1").lower()
                      for line in self.header_lines)

    def __repr__(self):
        return f"RawAnswer({self.status}, {self.header_lines}, {self.body[:200]!r})"


def raw_head(port, method, target, headers=None):
    """A request head whose target and header values are raw bytes, as no client library would
    send them, asking the server to close the connection after its answer."""
    if isinstance(target, str):
        target = target.encode()
    lines = [method.encode() + b" " + target + b" HTTP/1.1",
             f"Host: 127.0.0.1:{port}".encode(), b"Connection: close"]
    for name, value in (headers or {}).items():
        lines.append(name.encode() + b": " + (value if isinstance(value, bytes)
                                                else value.encode("latin-1")))
    return b"\r\n".join(lines) + b"\r\n\r\n"


def read_until_closed(connection, limit=64 * 1024 * 1024):
    """Everything the server sends until it closes (or resets) the connection."""
    received = bytearray()
    while len(received) < limit:
        try:
            block = connection.recv(65536)
        except ConnectionResetError:
            break
        if not block:
            break
        received += block
    return bytes(received)


def send_raw(port, data, timeout=REQUEST_TIMEOUT):
    """Sends `data` (bytes, or an iterable of byte blocks too large to hold at once) on a fresh
    connection and gives the RawAnswer the server sends before it closes."""
    blocks = [data] if isinstance(data, (bytes, bytearray)) else data
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        try:
            for block in blocks:
                connection.sendall(block)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server answered and closed before taking everything
        return RawAnswer(read_until_closed(connection))


def free_port():
    """A free port below the system's ephemeral range, so no outgoing connection takes it
    between this probe and the program's own bind."""
    for _ in range(200):
        port = random.randint(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise AssertionError("no free port found")


def hold_port(port, host="127.0.0.1"):
    """A listening socket that keeps `port` taken until closed."""
    holder = socket.socket()
    # Like the program's own listeners, so connections left in TIME_WAIT do not get in the way.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind((host, port))
    holder.listen(1)
    return holder


# Under Wine one wineserver process carries every socket and file operation of the program,
# so on a busy machine things the tests wait for take longer: waits are stretched, never
# assertions on times.
WAIT_FACTOR = 3 if WINDOWS else 1
# Windows keeps file times in 100-nanosecond ticks: a finer change does not reach the program.
MTIME_STEP_NS = 100 if WINDOWS else 1
# Windows names files without regard to case: "A.txt" and "a.txt" are one file there.
NAMES_IGNORE_CASE = WINDOWS
# Names Windows refuses: its reserved characters, control characters, a trailing dot or space,
# and the device names with or without an extension. On Linux a store may hold them.
WINDOWS_REFUSED_NAME = re.compile(
    r'[<>:"|?*\\\x00-\x1f]|[. ]$|^(CON|PRN|AUX|NUL|COM[1-9\u00b9\u00b2\u00b3]'
    r'|LPT[1-9\u00b9\u00b2\u00b3])( *\..*)?$', re.IGNORECASE)


def system_holds(name):
    """Whether the file system of the program's system can hold `name`: a fixture that puts
    such a name into the store from outside cannot arise for the Windows build (its own table
    tests how it refuses them)."""
    return not (WINDOWS and WINDOWS_REFUSED_NAME.search(name))


def listing_order(folder):
    """The names in `folder` in the order the program's system lists them. Windows lists a
    folder in name order (NTFS keeps it sorted; Wine sorts what it reads)."""
    names = os.listdir(folder)
    return sorted(names) if WINDOWS else names


def symlink_seen_by_program(target, link):
    """Makes a symbolic link the program is to meet and leave alone. Wine shows the host's
    links as the files they point to (it has no reparse points), so the Windows build is given
    none; returns whether the link was made."""
    if WINDOWS:
        return False
    os.symlink(target, link)
    return True


def linux_only(reason):
    """Skips a test or class against the Windows build: `reason` names what only Linux has."""
    return unittest.skipIf(WINDOWS, f"Linux only: {reason}")


def big_transfer(test):
    """Runs a test of gigabytes only where big transfers are wanted (`BIG_TRANSFERS`)."""
    return unittest.skipUnless(BIG_TRANSFERS, "a transfer of gigabytes: it runs in the release "
                               "leg of make test (CARAVELL_BIG_TRANSFERS=1)")(test)


def windows_only(reason):
    """Runs a test or class only against the Windows build; `reason` says why."""
    return unittest.skipUnless(WINDOWS, f"Windows only: {reason}")


class ProgramEnded(AssertionError):
    """The program exited while it was expected to serve."""


def listening_inodes(port):
    """Inodes of the sockets that listen on TCP `port`, from /proc/net/tcp and tcp6."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as rows:
            next(rows)
            for row in rows:
                fields = row.split()
                local_port = int(fields[1].rsplit(":", 1)[1], 16)
                if local_port == port and fields[3] == "0A":
                    inodes.add(fields[9])
    return inodes


def wine_server_pid():
    """The wineserver of this run's Wine prefix, or None when none runs. Each wineserver works
    in a folder named after the device and inode of its prefix."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    try:
        info = os.stat(prefix)
    except OSError:
        return None
    wanted = f"server-{info.st_dev:x}-{info.st_ino:x}"
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == wanted:
                    return int(entry)
            except OSError:
                continue
    return None


def tcp_socket_inodes():
    """Inodes of every TCP socket of this machine's network namespace."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as rows:
            next(rows)
            inodes.update(row.split()[9] for row in rows)
    return inodes


def descriptor_links(pid):
    """What each open descriptor of process `pid` points at ([] once it has ended)."""
    try:
        entries = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return []
    targets = []
    for entry in entries:
        try:
            targets.append(os.readlink(f"/proc/{pid}/fd/{entry}"))
        except OSError:
            continue  # closed in the meantime
    return targets


def held_descriptors(pid):
    """What each descriptor holding a resource of process `pid` points at. Under Wine the
    wineserver of the prefix holds the program's sockets and open files (the program has
    copies of some), so those of its descriptors count too: its TCP sockets and the files in
    the tests' folders, which one program per prefix at a time keeps the program's. (Its
    pipes and libraries serve Wine's own processes as well, which come and go.)"""
    targets = descriptor_links(pid)
    server = wine_server_pid() if WINDOWS else None
    if server is not None:
        tcp = tcp_socket_inodes()
        tests_folders = os.path.join(tempfile.gettempdir(), "caravell-")
        targets += [t for t in descriptor_links(server)
                    if t.startswith(tests_folders) or
                    (t.startswith("socket:[") and t[8:-1] in tcp)]
    return targets


def listening_sockets(pid):
    """Inodes of the sockets that process `pid` holds open."""
    return {target[8:-1] for target in held_descriptors(pid) if target.startswith("socket:[")}


class Caravell:
    """The program installed in a temporary folder, as a user would have it."""

    def __init__(self, config=None, with_web=True, web_config=None, descriptor_limit=None,
                 environment=None):
        """`descriptor_limit`: the soft and hard limit on open descriptors the program is
        started under (its own, the test's stay as they are); None keeps the test's. Windows
        has no such limit on handles, so the Windows build runs without one (Wine itself needs
        a descriptor for each handle). `environment`: variables added to the program's own
        (the tests' seams)."""
        if not BINARY.is_file():
            raise unittest.SkipTest("CARAVELL_BINARY does not name the built program")
        self.folder = Path(tempfile.mkdtemp(prefix="caravell-test-"))
        self.binary = self.folder / BINARY.name
        shutil.copy2(BINARY, self.binary)
        if with_web and (BINARY.parent / "web").is_dir():
            shutil.copytree(BINARY.parent / "web", self.folder / "web")
        if config is not None:
            self.write_config(config)
        if web_config is not None:
            (self.folder / "web").mkdir(exist_ok=True)
            (self.folder / "web" / "config.json").write_text(web_config)
        self.opener_log = self.folder / "opened-urls.txt"
        self.bin_dir = self.folder / "fake-bin"
        self.bin_dir.mkdir()
        self.set_opener_exit_status(0)
        self.descriptor_limit = None if WINDOWS else descriptor_limit
        self.environment = environment or {}
        self.process = None
        self.port = None
        self.banner = []

    @property
    def uploads(self):
        return self.folder / "uploads"

    @property
    def config_path(self):
        return self.folder / "config.json"

    def write_config(self, config):
        text = config if isinstance(config, str) else json.dumps(config)
        self.config_path.write_text(text)

    def set_opener_exit_status(self, status, delay_seconds=0):
        """Puts a fake xdg-open first on PATH: it records its argument and exits with `status`."""
        opener = self.bin_dir / "xdg-open"
        opener.write_text(
            "#!/bin/sh\n"
            f'printf "%s\\n" "$1" >> "{self.opener_log}"\n'
            f"sleep {delay_seconds}\n"
            f"exit {status}\n"
        )
        opener.chmod(0o755)

    def opened_urls(self):
        if not self.opener_log.exists():
            return []
        return self.opener_log.read_text().splitlines()

    def wait_for_opened(self, count, deadline_seconds=10):
        """The opened URLs once there are `count` of them, or at the deadline. Windows hands a
        URL over and returns before the opener has run, so it shows up a little later."""
        end = time.monotonic() + deadline_seconds
        while len(self.opened_urls()) < count and time.monotonic() < end:
            time.sleep(0.05)
        return self.opened_urls()

    def start(self, cwd=None, expect_banner=True, command=None, search_folder=None):
        """Starts the program, run as `command` (its argv[0]; the full path by default) with
        `search_folder` first on PATH when given. Two programs started at once may both find
        the same launcher port free; the one that then fails to bind it is started again, after
        a pause of random length so that two tests in step do not collide again. A start that
        Wine itself failed is made again as well."""
        for _ in range(START_ATTEMPTS):
            self.spawn(cwd, command, search_folder)
            if not expect_banner:
                return self
            self.banner = [self.process.stdout.readline().rstrip("\n") for _ in range(2)]
            match = BANNER.match(self.banner[0])
            if not match and self.lost_wine_server():
                last_failure = "Wine lost its server while starting the program"
                continue
            if not match:
                raise AssertionError(f"unexpected banner {self.banner!r}")
            self.port = int(match.group(1))
            try:
                self.wait_until_listening(self.port)
                return self
            except ProgramEnded as ended:
                if self.process.returncode != 1:
                    raise
                last_failure = ended
                time.sleep(random.uniform(0.05, 0.5))
        raise AssertionError(f"the launcher could not start in {START_ATTEMPTS} attempts; "
                             f"the last: {last_failure}")

    def lost_wine_server(self):
        """Whether the program ended because Wine itself failed to start it: its own code
        never ran, so starting it again is no retry of the program."""
        if not WINDOWS or self.banner[0] or self.process.wait(timeout=15) == 0:
            return False
        return "wine client error:" in self.process.stderr.read()

    def spawn(self, cwd=None, command=None, search_folder=None):
        environment = {**os.environ, **self.environment}
        folders = [str(self.bin_dir)] + ([str(search_folder)] if search_folder else [])
        environment["PATH"] = ":".join(folders + [environment.get("PATH", "")])
        limit = self.descriptor_limit

        def lower_descriptor_limit():
            # Hard as well as soft: the program raises its soft limit to the hard one.
            value = min(limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1])
            resource.setrlimit(resource.RLIMIT_NOFILE, (value, value))

        self.process = subprocess.Popen(
            LAUNCH + [command or str(self.binary)],
            cwd=cwd or self.folder,
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            preexec_fn=lower_descriptor_limit if limit is not None else None,
        )

    def wait_until_listening(self, port, deadline_seconds=15):
        """Waits until this program itself listens on `port` (not some other process)."""
        end = time.monotonic() + deadline_seconds * WAIT_FACTOR
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise ProgramEnded(f"program ended early: {self.process.stderr.read()}")
            if listening_sockets(self.process.pid) & listening_inodes(port):
                return
            time.sleep(0.02)
        raise AssertionError(f"nothing listens on {port}")

    def request(self, method, path, body=None, headers=None, host=None):
        return request(self.port, method, path, body, headers, host)

    def get_json(self, path):
        answer = self.request("GET", path)
        assert answer.status == 200, answer
        return answer.json()

    def post_json(self, path, body=b""):
        answer = self.request("POST", path, body)
        assert answer.status == 200, answer
        return answer.json()

    def start_sharing(self):
        """Starts the sharing server and waits until it listens; returns the start answer."""
        answer = self.post_json("/api/start")
        assert answer.get("success") is True, answer
        self.wait_until_listening(answer["port"])
        return answer

    def interrupt(self, timeout=15):
        """Sends Ctrl+C and returns the exit status."""
        self.process.send_signal(signal.SIGINT)
        return self.process.wait(timeout=timeout)

    def close(self):
        ended_by_itself = (self.process and not self.process.stderr.closed and
                           self.process.poll() is not None and
                           self.process.returncode not in (0, 1))
        if ended_by_itself:
            # It ended by itself (a crash or a sanitizer report): show why.
            sys.stderr.write(f"caravell ended with {self.process.returncode}:\n"
                             f"{self.process.stderr.read()[-20000:]}\n")
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        if self.process:
            for stream in (self.process.stdout, self.process.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class CaravellTestCase(unittest.TestCase):
    """A test case with helpers to start the program and to clean up after it."""

    def launch(self, **options):
        program = Caravell(**options)
        self.addCleanup(program.close)
        return program.start()

    def prepared(self, **options):
        """The program installed but not started, for tests that arrange files first."""
        program = Caravell(**options)
        self.addCleanup(program.close)
        return program

    def sharing(self, config=None, before_start=None, **options):
        """Starts the program and its sharing server on a free port, after `before_start`
        has arranged the installed program; gives (program, sharing port). `options` go to
        Caravell."""
        program = self.prepared(config={"port": free_port(), **(config or {})}, **options)
        if before_start:
            before_start(program)
        program.start()
        return program, program.start_sharing()["port"]


def gzip_bytes(data):
    return gzip.compress(data)


def zstd_bytes(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout
