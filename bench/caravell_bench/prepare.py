"""Set-up outside the network namespace: packages, peers, build, then the same run again
inside a namespace of its own; and, inside it, the loopback interface brought up."""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys

from .config import INSIDE, LAUNCHER, PEERS_DIR, ROOT, WORK, have, say


def apt_install(packages):
    """Installs the Debian packages that are missing; reports and goes on when it cannot."""
    missing = []
    for package in packages:
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                capture_output=True, text=True)
        if "install ok installed" not in status.stdout:
            missing.append(package)
    if not missing:
        return
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    say(f"bench: installing {' '.join(missing)}")
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        subprocess.run(prefix + ["apt-get", "update", "-qq"], check=True, timeout=600)
        subprocess.run(prefix + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"]
                       + missing, check=True, env=environment, timeout=900)
    except (OSError, subprocess.SubprocessError) as error:
        say(f"bench: could not install {' '.join(missing)} ({error}); going on without them")


def npm_install():
    """Installs hfs and http-server from the committed lock file into build/bench/peers."""
    source = ROOT / "bench" / "peers"
    PEERS_DIR.mkdir(parents=True, exist_ok=True)
    lock = (source / "package-lock.json").read_bytes()
    stamp = PEERS_DIR / "node_modules" / ".bench-lock"
    if stamp.exists() and stamp.read_bytes() == lock:
        return
    for name in ("package.json", "package-lock.json"):
        shutil.copy2(source / name, PEERS_DIR / name)
    if not have("npm"):
        say("bench: npm is missing; hfs and http-server will be skipped")
        return
    say("bench: installing hfs and http-server under build/bench/peers")
    try:
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error",
                        "--cache", str(WORK / "npm-cache")],
                       cwd=PEERS_DIR, check=True, timeout=900)
        stamp.write_bytes(lock)
    except (OSError, subprocess.SubprocessError) as error:
        say(f"bench: npm could not install the peers ({error}); they will be skipped")


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    jobs = str(os.cpu_count() or 2)
    subprocess.run(["cmake", "--build", "--preset", "release", "-j", jobs, "--target",
                    "caravell"], cwd=ROOT, check=True)
    reader = subprocess.run(["cmake", "--build", "--preset", "release", "-j", jobs,
                             "--target", "multipart_bench"], cwd=ROOT)
    if reader.returncode != 0:
        say("bench: multipart_bench was not built (is libbenchmark-dev installed?)")


def prepare_and_reexec():
    apt_install(([] if have("nginx") else ["nginx-light"]) + ["wrk", "curl", "libbenchmark-dev"])
    npm_install()
    build()
    # Every server and client runs in a network namespace of its own that holds only a
    # loopback interface, so nothing a peer does (hfs probes for UPnP gateways) leaves it.
    environment = dict(os.environ, **{INSIDE: "1"})
    command = [sys.executable, str(LAUNCHER)]
    if have("unshare"):
        probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
        if probe.returncode == 0:
            os.execvpe("unshare", ["unshare", "--net", "--"] + command, environment)
    say("bench: cannot make a private network namespace; running on the host's loopback "
        "and leaving hfs out (it probes the network at start)")
    environment[INSIDE] = "host"
    os.execvpe(command[0], command, environment)


def bring_loopback_up():
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(control, siocgifflags, request))[1]
        fcntl.ioctl(control, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))
