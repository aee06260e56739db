"""The servers: ours, started through its launcher as a user would, and the peers."""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
from pathlib import Path

from .config import BINARY, BLOCK_CLIENT, NODE_BIN, PEERS_DIR, BenchError
from .tools import free_port, http_request, on_server_cpus, wait_listening


# Our settings in every run; some runs change a field or two.
OUR_CONFIG = {"storage_limit_gb": 1000.0, "file_expiration_hours": 0.0,
              "max_upload_bytes": -1, "bind_host": "127.0.0.1"}


class Server:
    def __init__(self, name, port, process, folder=None):
        self.name = name
        self.port = port
        self.process = process
        self.folder = folder

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def memory_pids(self):
        """The processes whose memory serves requests: nginx's workers, else the process."""
        children = Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children")
        if self.name == "nginx" and children.exists():
            workers = [int(pid) for pid in children.read_text().split()]
            if workers:
                return workers
        return [self.process.pid]

    def stop(self, interrupt=False):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT if interrupt else signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


def die_with_parent():
    """Runs in each server's child before exec: the server is killed if the bench dies."""
    import ctypes
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


def spawn(command, cwd, log, environment=None):
    return subprocess.Popen(on_server_cpus(command), cwd=cwd, env=environment,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, preexec_fn=die_with_parent)


def start_caravell(name, folder, config, pinned=True):
    """Installs the program in `folder` as a user would, starts its launcher and, through the
    launcher, the sharing server; on the servers' CPU unless not `pinned`."""
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(BINARY, folder / "caravell")
    if not (folder / "web").exists():
        shutil.copytree(BINARY.parent / "web", folder / "web")
    fake_bin = folder / "fake-bin"
    fake_bin.mkdir(exist_ok=True)
    opener = fake_bin / "xdg-open"
    opener.write_text("#!/bin/sh\nexit 0\n")
    opener.chmod(0o755)
    port = free_port()
    (folder / "config.json").write_text(json.dumps(dict(config, port=port)))
    environment = dict(os.environ, PATH=f"{fake_bin}:{os.environ.get('PATH', '')}")
    command = [str(folder / "caravell")]
    process = subprocess.Popen(on_server_cpus(command) if pinned else command, cwd=folder,
                               env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=open(folder / "stderr.log", "w"),
                               text=True, start_new_session=True,
                               preexec_fn=die_with_parent)
    server = Server(name, 0, process, folder)
    try:
        ready, _, _ = select.select([process.stdout], [], [], 20)
        banner = process.stdout.readline() if ready else ""
        match = re.match(r"Caravell Launcher running at http://127\.0\.0\.1:(\d+)/$",
                         banner.rstrip("\n"))
        if not match:
            raise BenchError(f"unexpected banner {banner!r}")
        launcher = int(match.group(1))
        wait_listening(launcher, process)
        status, _, body = http_request(launcher, "POST", "/api/start", b"")
        answer = json.loads(body)
        if status != 200 or answer.get("success") is not True:
            raise BenchError(f"start answered {status} {body[:200]!r}")
        server.port = int(answer["port"])
        wait_listening(server.port, process)
        return server
    except BaseException:
        server.stop(interrupt=True)
        raise


NGINX_CONF = """\
daemon off;
worker_processes 1;
{user}
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 8192; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000000;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    types {{ text/css css; font/woff2 woff2; }}
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{port} backlog=1024;
        root {dir}/root;
        location /dav/ {{
            root {dir};
            dav_methods PUT;
            client_max_body_size 0;
        }}
        location /store/ {{
            alias {store}/;
            autoindex on;
            autoindex_format json;
        }}
    }}
}}
"""


def start_peer(name, folder, port, command, seconds=20):
    """Starts a peer in `folder`, its output in stdout.log, and waits until it listens on
    `port`; stops it again when it does not."""
    folder.mkdir(parents=True, exist_ok=True)
    process = spawn(command, folder, open(folder / "stdout.log", "w"))
    server = Server(name, port, process, folder)
    try:
        wait_listening(port, process, seconds)
    except BenchError:
        server.stop()
        raise
    return server


def start_nginx(folder, root, store):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "dav").mkdir(exist_ok=True)
    if not (folder / "root").exists():
        (folder / "root").symlink_to(root)
    port = free_port()
    conf = folder / "nginx.conf"
    conf.write_text(NGINX_CONF.format(dir=folder, port=port, store=store,
                                      user="user root root;" if os.geteuid() == 0 else ""))
    return start_peer("nginx", folder, port, ["nginx", "-c", str(conf), "-p", str(folder)])


def start_python(folder, root):
    python = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
    port = free_port()
    return start_peer("python http.server", folder, port,
                      [python, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                       "--directory", str(root)])


def start_sendfile_ceiling(folder, file_path):
    """The file-to-socket ceiling: a loop that answers every GET with sendfile and nothing else."""
    port = free_port()
    return start_peer("sendfile ceiling", folder, port,
                      [sys.executable, str(BLOCK_CLIENT), "serve", str(port), str(file_path)])


def start_http_server(folder, root):
    port = free_port()
    return start_peer("http-server", folder, port,
                      [str(NODE_BIN / "http-server"), str(root), "-p", str(port), "-a",
                       "127.0.0.1", "-s"])


def start_hfs(folder, share):
    port = free_port()
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "config.yaml").write_text(
        f"port: {port}\nlisten_interface: 127.0.0.1\nopen_browser_at_start: false\n"
        f"log: ''\nerror_log: ''\nmin_available_mb: 0\n"
        f"vfs:\n  source: {share}\n  can_upload: true\n  can_delete: true\n")
    return start_peer("hfs", folder, port,
                      ["node", str(PEERS_DIR / "node_modules" / "hfs" / "src" / "index.js"),
                       "--cwd", str(folder)], seconds=40)
