"""The data set and the running servers that the sections share."""

import os
import time

from .config import (BIG, HUGE, INSIDE, MIXED, NODE_BIN, ONLY, PEERS_DIR, SMALL_STORE_FILES,
                     STORE_FILES, STORED_PREFIX, BenchError, have, say)
from .data import fill_store, link, sparse, write_css, write_random
from .servers import (OUR_CONFIG, start_caravell, start_hfs, start_http_server, start_nginx,
                      start_python, start_sendfile_ceiling)


class Setup:
    """The data set and the running servers."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.data = tmp / "data"
        self.servers = []
        self.ours = self.ours_any_core = None
        self.listing_on = self.listing_off = self.listing_small = None
        self.nginx = self.python = self.http_server = self.hfs = self.ceiling = None
        self.hfs_share = tmp / "hfs-share"
        self.fresh_count = 0

    def make_data(self):
        say(f"bench: preparing the data set in {self.tmp}")
        self.data.mkdir(parents=True)
        write_random(self.data / "big.bin", BIG)
        write_css(self.data / "style.css")
        sparse(self.data / "huge.bin", HUGE)
        sparse(self.data / "huge-upload.bin", HUGE)
        with open(self.data / "big.bin", "rb") as source, \
                open(self.data / "mixed.bin", "wb") as out:
            out.write(source.read(MIXED))
        self.static_root = self.tmp / "static"
        for name, target in (("big.bin", "big.bin"), ("big.bin", "big.woff2"),
                             ("style.css", "style.css"), ("huge.bin", "huge.bin"),
                             ("mixed.bin", "mixed.bin")):
            link(self.data / name, self.static_root / target)
        when = time.time()
        if not ONLY or "f" in ONLY:
            for name, files in (("listing-on", STORE_FILES), ("listing-off", STORE_FILES),
                                ("listing-small", SMALL_STORE_FILES)):
                fill_store(self.tmp / name / "uploads", when, files)
        else:
            (self.tmp / "listing-on" / "uploads").mkdir(parents=True)  # nginx's store

    def start(self, name, starter):
        try:
            server = starter()
        except (BenchError, OSError) as error:
            say(f"bench: {name} could not be started ({error}); it is left out")
            return None
        self.servers.append(server)
        return server

    def start_all(self):
        ours = self.tmp / "caravell"
        for name, target in (("big.bin", "web/big.woff2"), ("style.css", "web/style.css"),
                             ("big.bin", f"uploads/{STORED_PREFIX}big.bin"),
                             ("big.bin", f"uploads/zip/{STORED_PREFIX}big.bin"),
                             ("huge.bin", f"uploads/{STORED_PREFIX}huge.bin"),
                             ("mixed.bin", f"uploads/{STORED_PREFIX}mixed.bin")):
            link(self.data / name, ours / target)
        config = OUR_CONFIG
        self.ours = self.start("caravell", lambda: start_caravell("caravell", ours, config))
        if not self.ours:
            raise SystemExit("bench: caravell itself did not start")
        if not ONLY or "b" in ONLY:
            # The same program free to use every core: shows whether its connections really
            # run side by side on all its workers.
            any_core = self.tmp / "caravell-any-core"
            link(self.data / "style.css", any_core / "web/style.css")
            self.ours_any_core = self.start("caravell, any core", lambda: start_caravell(
                "caravell", any_core, config, pinned=False))
        if not ONLY or "f" in ONLY:
            self.listing_on = self.start("caravell, expiry on", lambda: start_caravell(
                "caravell", self.tmp / "listing-on",
                dict(config, file_expiration_hours=24.0 * 365)))
            self.listing_off = self.start("caravell, expiry off", lambda: start_caravell(
                "caravell", self.tmp / "listing-off", config))
            self.listing_small = self.start("caravell, small store", lambda: start_caravell(
                "caravell", self.tmp / "listing-small",
                dict(config, file_expiration_hours=24.0 * 365)))
        if have("nginx"):
            self.nginx = self.start("nginx", lambda: start_nginx(
                self.tmp / "nginx", self.static_root, self.tmp / "listing-on" / "uploads"))
        else:
            say("bench: nginx is not installed; it is left out and ratios to it are n/a")
        if not ONLY or "a" in ONLY:
            self.ceiling = self.start("sendfile ceiling", lambda: start_sendfile_ceiling(
                self.tmp / "ceiling", self.data / "big.bin"))
        self.python = self.start("python http.server",
                                 lambda: start_python(self.tmp / "python", self.static_root))
        if (NODE_BIN / "http-server").exists() and have("node"):
            self.http_server = self.start("http-server", lambda: start_http_server(
                self.tmp / "http-server", self.static_root))
        else:
            say("bench: http-server is not installed; it is left out")
        if os.environ.get(INSIDE) == "host":
            pass
        elif (PEERS_DIR / "node_modules" / "hfs").exists() and have("node"):
            for name in ("big.bin", "style.css"):
                link(self.data / name, self.hfs_share / name)
            self.hfs = self.start("hfs", lambda: start_hfs(self.tmp / "hfs", self.hfs_share))
        else:
            say("bench: hfs is not installed; it is left out")

    def check_alive(self):
        """Reports, once, each server that has ended on its own; its figures after are n/a."""
        for server in self.servers:
            if server.process.poll() is not None and not getattr(server, "reported", False):
                server.reported = True
                log = server.folder / ("stderr.log" if server.name == "caravell" else
                                       "stdout.log")
                tail = log.read_text(errors="replace")[-300:] if log.exists() else ""
                say(f"bench: {server.name} on port {server.port} ended with status "
                    f"{server.process.returncode}: {tail.strip()!r}")

    def stop_all(self):
        for server in self.servers:
            server.stop(interrupt=server.name == "caravell")
