"""A folder served read-only through FUSE with every metadata call slowed down: the slow disk
of the store-scale test. Run by the system's python3, whose fusepy (Debian's python3-fusepy)
drives libfuse: slow_fs.py BACKING MOUNT_POINT DELAY_MS. Serves until unmounted."""

import os
import sys
import time

import fusepy

STAT_FIELDS = ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size",
               "st_uid")


class SlowFolder(fusepy.Operations):
    def __init__(self, backing, delay_seconds):
        self.backing = backing
        self.delay_seconds = delay_seconds

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path, fh=None):
        time.sleep(self.delay_seconds)
        try:
            facts = os.lstat(self.real(path))
        except OSError as error:
            raise fusepy.FuseOSError(error.errno) from error
        return {name: getattr(facts, name) for name in STAT_FIELDS}

    def readdir(self, path, fh):
        time.sleep(self.delay_seconds)
        return [".", ".."] + os.listdir(self.real(path))


if __name__ == "__main__":
    backing, mount_point, delay_ms = sys.argv[1], sys.argv[2], float(sys.argv[3])
    # No caching in the kernel: every look at an entry pays the delay.
    fusepy.FUSE(SlowFolder(backing, delay_ms / 1000), mount_point, foreground=True, ro=True,
                attr_timeout=0, entry_timeout=0)
