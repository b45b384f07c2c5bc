#!/usr/bin/env python3
"""Writes the benchmark's archives, the same bytes every time, into a cache folder.

small: 4 archives of 10,000 deflated text files (1,000 to 8,000 bytes) in 100 folders each.
update-changed: a newer version of small: in each archive 10% of the files changed, 2% added.
small-installed: the small corpus's tree as installed, which the update corpora start from.
large: 2 archives of 12 entries (20 to 50 MiB); every third stored random bytes, the rest
       deflated text.
huge:  1 archive with one deflated entry of 4.5 GiB of compressible data (ZIP64).
bzip2, lzma, deflate64: 2 archives each made by 7-Zip with that method, of about 300 MB of
       text and semi-random files (1 KiB to 12 MiB), the sizes a library holds.
stored-3g:   1 archive with one stored entry of 3 GiB of random bytes, as media libraries
             store files that are already compressed.
deflated-3g: 1 archive with one 3 GiB entry deflated at level 1, of repeating 4 MiB stretches
             of a media and text mix: 2 MiB of text, 1 MiB of random bytes (compressed media)
             and 1 MiB of text with scrambled low bits (raw samples); deflates to about half.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

MiB = 1 << 20
WORDS = ("tolvarn ostrevane library archive river stone ledger harbour lantern meadow "
         "granite copper willow ember falcon orchard quarry beacon thistle marrow").split()


def text_pool(rng, size):
    words = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
        if rng.random() < 0.08:
            words.append(str(rng.randrange(100000)) + "\n")
    return (" ".join(words)).encode()[:size]


def small_archives():
    """The small corpus: for each archive, its (name, content) pairs, and the text pool."""
    rng = random.Random(1)
    pool = text_pool(rng, 4 * MiB)
    for archive in range(4):
        files = []
        for n in range(10_000):
            size = rng.randrange(1000, 8001)
            start = rng.randrange(0, len(pool) - size)
            files.append((f"small{archive}/dir{n % 100:03}/file{n:05}.txt", pool[start:start + size]))
        yield archive, files, pool


def write_small(folder, archive, files):
    with zipfile.ZipFile(folder / f"KR_Small{archive}.zip", "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in files:
            zf.writestr(name, data)


def make_small(folder):
    for archive, files, _ in small_archives():
        write_small(folder, archive, files)


def make_update_changed(folder):
    """A newer version of the small corpus, under the same archive names: in each archive
    10% of the files have new content (and size), 2% are added, the rest are the same."""
    rng = random.Random(7)
    for archive, files, pool in small_archives():
        changed = set(rng.sample(range(len(files)), len(files) // 10))
        newer = []
        for n, (name, data) in enumerate(files):
            if n in changed:
                size = rng.randrange(1000, 8001)
                start = rng.randrange(0, len(pool) - size)
                data = pool[start:start + size] + b"\n(revised)\n"
            newer.append((name, data))
        for n in range(len(files), len(files) + len(files) // 50):
            size = rng.randrange(1000, 8001)
            start = rng.randrange(0, len(pool) - size)
            newer.append((f"small{archive}/dir{n % 100:03}/file{n:05}.txt", pool[start:start + size]))
        write_small(folder, archive, newer)


def install_small(folder):
    """The small corpus installed: the tree the update corpora are installed over."""
    for _, files, _ in small_archives():
        for name, data in files:
            path = folder / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)


def make_large(folder):
    rng = random.Random(2)
    pool = text_pool(rng, 8 * MiB)
    for archive in range(2):
        with zipfile.ZipFile(folder / f"KR_Large{archive}.zip", "w", allowZip64=True) as zf:
            for n in range(12):
                size = rng.randrange(20 * MiB, 50 * MiB + 1)
                name = f"large{archive}/blob{n:02}.bin"
                if n % 3 == 0:
                    zf.writestr(zipfile.ZipInfo(name), rng.randbytes(size), zipfile.ZIP_STORED)
                else:
                    rotation = rng.randrange(len(pool))
                    block = pool[rotation:] + pool[:rotation]
                    data = (block * (size // len(block) + 1))[:size]
                    zf.writestr(zipfile.ZipInfo(name), data, zipfile.ZIP_DEFLATED)


def make_huge(folder):
    rng = random.Random(3)
    chunk = text_pool(rng, 16 * MiB)
    total = 4608 * MiB  # 4.5 GiB
    with zipfile.ZipFile(folder / "KR_Huge.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
        with zf.open("huge/volume.txt", "w", force_zip64=True) as entry:
            written = 0
            while written < total:
                piece = chunk[: min(len(chunk), total - written)]
                entry.write(piece)
                written += len(piece)


def semi_random(data, rng):
    """`data` with the low two bits of every byte scrambled: compresses, but not well."""
    noise = int.from_bytes(rng.randbytes(len(data)), "little") & int.from_bytes(b"\x03" * len(data), "little")
    return (int.from_bytes(data, "little") ^ noise).to_bytes(len(data), "little")


def make_with_7zip(method):
    """Two archives that 7-Zip writes with `method`, from the same deterministic files."""
    def make(folder):
        rng = random.Random(4)
        pool = text_pool(rng, 8 * MiB)
        with tempfile.TemporaryDirectory(dir=folder) as scratch:
            for archive in range(2):
                tree = Path(scratch) / f"tree{archive}"
                for n in range(240):
                    # Mostly small files, a few large ones: about 150 MB per archive.
                    size = rng.randrange(1024, 20 * 1024) if n % 8 else rng.randrange(1 * MiB, 12 * MiB)
                    start = rng.randrange(len(pool))
                    text = (pool[start:] + pool[:start]) * (size // len(pool) + 1)
                    data = text[:size] if n % 3 else semi_random(text[:size], rng)
                    path = tree / f"{method.lower()}{archive}" / f"dir{n % 12:02}" / f"file{n:03}.dat"
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(data)
                    os.utime(path, (1_700_000_000, 1_700_000_000))
                subprocess.run(["7zz", "a", "-tzip", f"-mm={method}", "-bd", "-bb0",
                                str(folder.resolve() / f"KR_{method}{archive}.zip"), "."], cwd=tree, check=True,
                               stdout=subprocess.DEVNULL)
                shutil.rmtree(tree)
    return make


def make_one_entry(folder, name, compression, stretches):
    """One archive with one 3 GiB entry of the byte strings `stretches` yields, in turn."""
    total = 3072 * MiB
    with zipfile.ZipFile(folder / f"KR_{name}.zip", "w", compression, compresslevel=1) as zf:
        with zf.open(f"{name.lower()}/volume.bin", "w", force_zip64=True) as entry:
            written = 0
            for stretch in stretches:
                piece = stretch[: total - written]
                entry.write(piece)
                written += len(piece)
                if written == total:
                    return


def make_stored_3g(folder):
    rng = random.Random(5)
    make_one_entry(folder, "Stored3G", zipfile.ZIP_STORED, iter(lambda: rng.randbytes(16 * MiB), None))


def make_deflated_3g(folder):
    rng = random.Random(6)
    pool = text_pool(rng, 16 * MiB)

    def stretches():
        while True:
            start = rng.randrange(len(pool) - 3 * MiB)
            yield pool[start:start + 2 * MiB]
            yield rng.randbytes(MiB)
            yield semi_random(pool[start + 2 * MiB:start + 3 * MiB], rng)
    make_one_entry(folder, "Deflated3G", zipfile.ZIP_DEFLATED, stretches())


MAKERS = {"small": make_small, "update-changed": make_update_changed, "small-installed": install_small, "large": make_large, "huge": make_huge,
          "bzip2": make_with_7zip("BZip2"), "lzma": make_with_7zip("LZMA"),
          "deflate64": make_with_7zip("Deflate64"),
          "stored-3g": make_stored_3g, "deflated-3g": make_deflated_3g}

if __name__ == "__main__":
    # The corpora take gigabytes: a missing folder, an option or an unknown corpus name is told
    # rather than taken for a folder to fill.
    names = sys.argv[2:] or list(MAKERS)
    if len(sys.argv) < 2 or sys.argv[1].startswith("-") or any(name not in MAKERS for name in names):
        sys.exit(f"usage: {sys.argv[0]} CACHE_FOLDER [CORPUS ...]\ncorpora: {', '.join(MAKERS)}\n\n{__doc__}")
    cache = Path(sys.argv[1])
    for name in names:
        folder = cache / name
        done = folder / ".complete"
        if done.exists():
            continue
        folder.mkdir(parents=True, exist_ok=True)
        print(f"making the {name} corpus in {folder} ...", flush=True)
        MAKERS[name](folder)
        done.touch()
