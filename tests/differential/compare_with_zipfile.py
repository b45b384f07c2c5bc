#!/usr/bin/python3
"""Installs real ZIP files with the command-line tool and compares the result with what
Python's zipfile extracts from the same file: the list of files and folders, and each
file's bytes.

The files are ZIP-format files that installed Debian packages ship: Java archives and
modules, Python wheels, OpenDocument and Office Open XML documents, EPUBs, and the ZIP test
data of Python's own test suite (some with a script in front). Each is copied to a fresh
folder as KR_x.zip and installed there by the tool.

Usage: compare_with_zipfile.py TOOL [--time-limit SECONDS] [--report] [ROOT...]

ROOTs default to /usr/share and /usr/lib. Exits 0 when every file Python's zipfile extracts
installs alike (or is refused for a reason listed in EXPECTED_REFUSALS, a reference reader
refusing it too), 1 otherwise; prints "no ZIP files found" and exits 77 (skipped) where the
roots hold none. Stops looking at new files once the time limit has passed, saying so.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

EXTENSIONS = {
    ".zip", ".jar", ".jmod", ".war", ".ear", ".whl", ".egg", ".epub", ".xpi", ".apk", ".kmz",
    ".odt", ".ods", ".odp", ".odg", ".odf", ".ott", ".ots", ".otp", ".otg", ".oxt",
    ".docx", ".xlsx", ".pptx", ".dotx", ".xltx", ".potx", ".docm", ".xlsm", ".pptm",
}
# Folders whose every file is looked at, whatever its name: test data of ZIP readers, where
# archives are named freely (exe_with_zip) or not at all.
TEST_DATA_FOLDERS = ("ziptestdata", "archivetestdata", "zipdata")
LARGEST = 16 << 20  # bytes; larger files are passed over to keep the run short

# Refusals that are this program's on purpose, not misreadings: (text in the message, why).
# A file refused with one of these is listed but doesn't fail the check.
EXPECTED_REFUSALS = (
    ("it leads outside the install folder", "an entry name that would write outside the folder"),
    ("password-protected", "an encrypted entry, which can't be installed without its password"),
)


# Installs write through to the disk; in memory the run takes a fraction of the time.
SCRATCH = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None


def candidate_files(roots):
    for root in roots:
        for folder, folders, files in os.walk(root):
            folders.sort()
            in_test_data = any(part in TEST_DATA_FOLDERS for part in folder.split(os.sep))
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                if in_test_data or os.path.splitext(name)[1].lower() in EXTENSIONS:
                    if 0 < os.path.getsize(path) <= LARGEST:
                        yield path


def zipfile_reading(path):
    """(files, folders) as zipfile extracts them: name -> bytes, and the folders' names; or
    the reason zipfile refuses the file. A backslash in a name separates folders, as Windows
    tools mean it, unzip reads it, and this program installs it."""
    files, folders = {}, set()
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                name = info.filename.replace("\\", "/")
                if name.endswith("/"):
                    folders.add(name.rstrip("/"))
                else:
                    files[name] = archive.read(info)
    except Exception as error:  # any failure of zipfile's is a refusal of the file
        return f"{type(error).__name__}: {error}"
    return files, folders


def installed_tree(folder):
    files, folders = {}, set()
    for parent, names, file_names in os.walk(folder):
        for name in names:
            folders.add(os.path.relpath(os.path.join(parent, name), folder))
        for name in file_names:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if relative != "KR_x.zip":
                with open(path, "rb") as file:
                    files[relative] = file.read()
    return files, folders


def reference_readers_extracting(path):
    """The reference readers other than zipfile that extract the file."""
    readers = []
    with tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
        for name, command in (("unzip", ["unzip", "-qq", "-o", path, "-d", scratch + "/unzip"]),
                              ("bsdtar", ["bsdtar", "-xf", path, "-C", scratch])):
            if shutil.which(command[0]):
                # unzip exits 1 for warnings only (bytes in front, say): the files are out.
                done = subprocess.run(command, capture_output=True, timeout=60)
                if done.returncode == 0 or (name == "unzip" and done.returncode == 1):
                    readers.append(name)
    return readers


def compare(tool, path):
    """None where the tool installs what zipfile extracts; else (kind, detail)."""
    reading = zipfile_reading(path)
    if isinstance(reading, str):
        return ("zipfile refuses", reading)
    files, folders = reading
    with tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
        shutil.copyfile(path, os.path.join(scratch, "KR_x.zip"))
        done = subprocess.run([tool, "-q", scratch], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            return ("refused", done.stderr.strip().replace(scratch + "/", ""))
        got_files, got_folders = installed_tree(scratch)
    if got_files.keys() != files.keys():
        missing = sorted(files.keys() - got_files.keys())[:5]
        extra = sorted(got_files.keys() - files.keys())[:5]
        return ("differs", f"files missing {missing}, files not in the archive {extra}")
    changed = sorted(name for name in files if files[name] != got_files[name])
    if changed:
        return ("differs", f"other bytes in {changed[:5]}")
    if not folders <= got_folders:
        return ("differs", f"folders missing {sorted(folders - got_folders)[:5]}")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("roots", nargs="*", default=["/usr/share", "/usr/lib"])
    parser.add_argument("--time-limit", type=float, default=90)
    parser.add_argument("--report", action="store_true", help="list every file, not only the failures")
    options = parser.parse_intermixed_args()

    deadline = time.monotonic() + options.time_limit
    counts = {"same": 0, "refused": 0, "differs": 0, "zipfile refuses": 0}
    failures = 0
    seen = set()
    # Smallest first: where the time runs out, it is spent on many files rather than a few.
    for path in sorted(candidate_files(options.roots), key=os.path.getsize):
        if time.monotonic() > deadline:
            print(f"time limit of {options.time_limit:.0f} s reached; the remaining files were not looked at")
            break
        real = os.path.realpath(path)
        if real in seen or not zipfile.is_zipfile(path):
            continue
        seen.add(real)
        outcome = compare(options.tool, path)
        if outcome is None:
            counts["same"] += 1
            if options.report:
                print(f"same: {path}")
            continue
        kind, detail = outcome
        counts[kind] += 1
        if kind == "zipfile refuses":
            print(f"zipfile refuses (not compared): {path}: {detail}")
            continue
        expected = next((why for text, why in EXPECTED_REFUSALS if kind == "refused" and text in detail), None)
        if expected:
            print(f"refused on purpose ({expected}): {path}: {detail}")
            continue
        failures += 1
        readers = reference_readers_extracting(path)
        print(f"FAIL {kind}: {path}: {detail} (extracted by zipfile{''.join(', ' + r for r in readers)})")

    total = sum(counts.values())
    if total == 0:
        print("no ZIP files found")
        return 77  # skipped
    print(f"{total} ZIP files: {counts['same']} installed as zipfile extracts them, {counts['refused']} refused, "
          f"{counts['differs']} installed otherwise, {counts['zipfile refuses']} refused by zipfile; "
          f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
