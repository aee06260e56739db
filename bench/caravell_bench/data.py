"""The data set."""

import os

from .config import CSS_BYTES, LISTED_FILES, MiB, STORE_FOLDERS, STORED_PREFIX


def write_random(path, size):
    block = os.urandom(16 * MiB)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            piece = block[:min(left, len(block))]
            out.write(piece)
            left -= len(piece)
            block = block[1:] + block[:1] if left else block  # no two blocks alike


def write_css(path):
    rules = []
    index = 0
    while sum(len(r) for r in rules) < CSS_BYTES:
        colour = index * 2654435761 % 0xFFFFFF
        rules.append(f".item-{index} {{ margin: {index % 17}px; color: #{colour:06x}; }}\n")
        index += 1
    text = "".join(rules)[:CSS_BYTES - 1] + "\n"
    path.write_text(text)


def sparse(path, size):
    with open(path, "wb") as out:
        out.truncate(size)


def link(source, target):
    target.parent.mkdir(parents=True, exist_ok=True)
    if target.exists() or target.is_symlink():
        target.unlink()
    os.link(source, target)


def fill_store(store, when, files):
    """`files` small stored files in STORE_FOLDERS folders, the first holding LISTED_FILES and
    the others sharing the rest, all touched now so expiry keeps them."""
    others = files - LISTED_FILES
    for f in range(STORE_FOLDERS):
        folder = store / f"folder{f:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        count = LISTED_FILES if f == 0 else others // (STORE_FOLDERS - 1) + (
            f <= others % (STORE_FOLDERS - 1))
        for n in range(count):
            path = folder / f"{STORED_PREFIX}file{n:04d}.txt"
            path.write_bytes(b"x" * (100 + n % 100))
            os.utime(path, (when, when))
