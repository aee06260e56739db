"""The data set."""

import os

from .config import CSS_BYTES, MiB, STORE_FILES_PER_FOLDER, STORE_FOLDERS, STORED_PREFIX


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


def fill_store(store, when):
    """100 folders of 100 small stored files, all touched now so expiry keeps them."""
    for f in range(STORE_FOLDERS):
        folder = store / f"folder{f:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        for n in range(STORE_FILES_PER_FOLDER):
            path = folder / f"{STORED_PREFIX}file{n:03d}.txt"
            path.write_bytes(b"x" * (100 + n))
            os.utime(path, (when, when))
