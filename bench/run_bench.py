#!/usr/bin/env python3
"""Times the installer against general archivers on the same archives.

Every tool unpacks the corpus's archives, in name order, into a fresh empty folder; the
folder is made and the disk synced outside the timed part, and each tool's output is
removed (and synced away) right after its run, so that every tool starts from the same
page cache and disk, whatever ran before it.
The update corpora are installed over an installed library instead: before each run, outside
the timed part, the folder is a fresh copy (`cp -a`) of the small corpus's installed tree,
synced; its files stay in the page cache, as after a recent install, unless --drop-caches.
update-same installs the small corpus's own archives over it, update-changed a newer
version of them (10% of the files changed, 2% added).
Tools take turns run by run, so a drift in the machine's speed touches all of them alike.
Figures: median wall time, its ratio to the fastest peer and to the floors, and the peak
resident memory of the tool's largest process (from GNU time). The command-line installer
("command") prints no time of its own: it is set against the engine's whole process.
The floors (bench/floor) make the same output tree from data already in memory: written
only (write floor), decoded and checked only (decode floor), and both piece by piece as the
engine does (floor). What lies between the engine and the floor is the engine's own cost.
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-release"
PEERS = ("unzip", "bsdtar", "7zz", "python")
FLOORS = ("floor-write", "floor-decode", "floor")
# Corpora of one entry of gigabytes, timed --huge-runs times.
BIG = ("huge", "stored-3g", "deflated-3g")
# The peers that read each corpus's method; the others can't (unzip has no LZMA, bsdtar and
# Python no Deflate64).
READERS = {"lzma": ("bsdtar", "7zz", "python"), "deflate64": ("unzip", "7zz")}
# Corpora installed over the small corpus's installed tree, and the archives each installs.
UPDATES = {"update-same": "small", "update-changed": "update-changed"}
INSTALLED = "small-installed"


def ours(tool):
    """Our tools print the time of their own run."""
    return tool == "engine" or tool.startswith(("program", "floor"))


def commands(tool, archives, out, update):
    names = [a.name for a in archives]
    if tool == "engine":
        return [[str(BUILD / "install-engine-bench"), str(out), *names]]
    if tool.startswith("program"):
        return [[str(BUILD / "program-run-bench"), str(out)]]
    if tool == "command":
        return [[str(BUILD / "tolvarn-osv-install"), "--quiet", str(out), *names]]
    if tool in FLOORS:
        mode = {"floor-write": "write", "floor-decode": "decode", "floor": "both"}[tool]
        return [[str(BUILD / "install-floor-bench"), mode, str(out), *map(str, archives)]]
    if tool == "unzip":
        return [["unzip", "-q", "-o", str(a), "-d", str(out)] for a in archives]
    if tool == "bsdtar":
        return [["bsdtar", "-xf", str(a), "-C", str(out)] for a in archives]
    if tool == "7zz":
        # Over an installed tree it is told to overwrite every file it finds.
        overwrite = "-aoa" if update else "-y"
        return [["7zz", "x", overwrite, "-bd", "-bb0", f"-o{out}", str(a)] for a in archives]
    if tool == "python":
        script = "import sys, zipfile\nfor a in sys.argv[2:]:\n    zipfile.ZipFile(a).extractall(sys.argv[1])"
        return [[sys.executable, "-c", script, str(out), *map(str, archives)]]
    raise ValueError(tool)


def drop_caches():
    os.sync()
    Path("/proc/sys/vm/drop_caches").write_text("3\n")


def run_once(tool, archives, out, env, installed=None, cold=False):
    if out.exists():
        shutil.rmtree(out)
    if installed:
        subprocess.run(["cp", "-a", str(installed), str(out)], check=True)
    else:
        out.mkdir(parents=True)
    if tool in ("engine", "command") or tool.startswith("program"):
        # Our programs install into the folder that holds the archives.
        for archive in archives:
            try:
                os.link(archive, out / archive.name)
            except OSError:  # another file system
                shutil.copyfile(archive, out / archive.name)
    os.sync()
    if cold:
        drop_caches()
    wall = 0.0
    peak_kib = 0
    inner = None
    peak_file = out.parent / f"{tool}.peak"
    for command in commands(tool, archives, out, installed is not None):
        # A process forked from this one would inherit its peak memory; GNU time forks the
        # tool from a small process and reports the tool's own peak.
        start = time.perf_counter()
        process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(peak_file), *command],
                                 env=env, capture_output=True)
        wall += time.perf_counter() - start
        if process.returncode != 0:
            sys.exit(f"{tool} failed: {' '.join(command)}\n{process.stderr.decode(errors='replace')}")
        stdout = process.stdout
        peak_kib = max(peak_kib, int(peak_file.read_text().split()[-1]))
        if ours(tool):
            inner = float(stdout.decode().split()[-1])
    if not installed:  # an update's tree is replaced by the next run's copy, after a sync
        shutil.rmtree(out)
        os.sync()
    return wall, inner, peak_kib


def tool_env(tool, display):
    env = dict(os.environ)
    if tool == "program-xvfb":
        env["DISPLAY"] = display
        env.pop("QT_QPA_PLATFORM", None)
    elif tool == "program-offscreen":
        env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def start_xvfb():
    for number in range(90, 110):
        if not Path(f"/tmp/.X{number}-lock").exists():
            break
    display = f":{number}"
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if Path(f"/tmp/.X11-unix/X{number}").exists():
            return server, display
        time.sleep(0.05)
    server.kill()
    sys.exit("Xvfb did not start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpora", default="small,large,huge,bzip2,lzma,deflate64,stored-3g,deflated-3g,"
                        "update-same,update-changed")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--huge-runs", type=int, default=1)
    parser.add_argument("--scratch", default=str(ROOT / "bench" / "cache" / "out"))
    parser.add_argument("--markdown", help="also write the table to this file")
    parser.add_argument("--drop-caches", action="store_true",
                        help="empty the page cache before each timed run of the update corpora")
    args = parser.parse_args()

    cache = ROOT / "bench" / "cache"
    corpora = args.corpora.split(",")
    # Only the corpora this run times are made (once; they stay in the cache).
    made = {UPDATES.get(corpus, corpus) for corpus in corpora}
    if made & set(UPDATES.values()) or any(corpus in UPDATES for corpus in corpora):
        made.add(INSTALLED)
    subprocess.run([sys.executable, str(ROOT / "bench" / "make_corpora.py"), str(cache), *sorted(made)], check=True)
    scratch = Path(args.scratch)
    scratch.mkdir(parents=True, exist_ok=True)
    # Writing speed depends on the file system and its options (discard, auto_da_alloc).
    mount = subprocess.run(["findmnt", "-no", "TARGET,SOURCE,FSTYPE,OPTIONS", "-T", str(scratch)],
                           capture_output=True, text=True).stdout.split()
    server, display = start_xvfb()
    lines = [f"Run on {datetime.date.today()} — {platform.node()}, {os.cpu_count()} cores, "
             f"{platform.platform()}; output on {' '.join(mount[2:3])} at {' '.join(mount[:1])} "
             f"({' '.join(mount[1:2])}, {' '.join(mount[3:4])})", ""]
    try:
        for corpus in corpora:
            update = corpus in UPDATES
            archives = sorted((cache / UPDATES.get(corpus, corpus)).glob("KR_*.zip"))
            if not archives:
                sys.exit(f"no archives in {cache / corpus}: run bench/make_corpora.py first")
            # Read once, so that no tool pays for bringing the archives into the cache.
            for archive in archives:
                with open(archive, "rb") as f:
                    while f.read(1 << 24):
                        pass
            peers = READERS.get(corpus, PEERS)
            # The floors write into an empty folder: no floor for an update, and the window
            # program is timed as people run it, under a real X server.
            tools = (["engine", "program-xvfb", "command", *peers] if update
                     else ["engine", "program-xvfb", "program-offscreen", "command", *peers, *FLOORS])
            runs = args.huge_runs if corpus in BIG else args.runs
            results = {tool: [] for tool in tools}
            for run in range(runs):
                for tool in tools:
                    results[tool].append(run_once(tool, archives, scratch / tool, tool_env(tool, display),
                                                  cache / INSTALLED if update else None,
                                                  update and args.drop_caches))
                    print(f"  {corpus} run {run + 1}/{runs}: {tool} {results[tool][-1][0]:.2f} s",
                          file=sys.stderr, flush=True)

            def median(tool, index):
                if tool not in results:
                    return None
                values = [r[index] for r in results[tool] if r[index] is not None]
                return statistics.median(values) if values else None

            fastest_peer = min(median(tool, 0) for tool in peers)
            engine_run = median("engine", 1)
            engine_wall = median("engine", 0)
            floors = [median(tool, 1) for tool in ("floor", "floor-write", "floor-decode")]
            setting = ", caches dropped before each run" if update and args.drop_caches else ""
            lines += [f"### {corpus} ({len(archives)} archives, {runs} runs{setting})", "",
                      "| tool | median wall s | run s | min–max s | × fastest peer | × floor | × write floor "
                      "| × decode floor | × engine run | peak RSS MiB |",
                      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
            for tool in tools:
                wall = median(tool, 0)
                inner = median(tool, 1)
                peak = max(r[2] for r in results[tool]) / 1024
                basis = inner if inner is not None else wall
                # The spread of the figure the ratios use: run s for our tools, wall s for the peers.
                spread = [r[1] if inner is not None else r[0] for r in results[tool]]
                lines.append(f"| {tool} | {wall:.2f} | {'' if inner is None else f'{inner:.2f}'} | "
                             f"{min(spread):.2f}–{max(spread):.2f} | "
                             f"{basis / fastest_peer:.2f} | "
                             + "".join(f"{basis / floor:.2f} | " if floor else " | " for floor in floors)
                             + (f"{inner / engine_run:.2f} | " if inner is not None
                                else f"{wall / engine_wall:.2f} (wall) | " if tool == "command" else " | ")
                             + f"{peak:.0f} |")
            lines.append("")
            # Written as each corpus finishes, so that a run cut short keeps what it measured.
            if args.markdown:
                Path(args.markdown).write_text("\n".join(lines) + "\n")
    finally:
        server.kill()
        shutil.rmtree(scratch, ignore_errors=True)

    table = "\n".join(lines)
    print(table)
    if args.markdown:
        Path(args.markdown).write_text(table + "\n")


if __name__ == "__main__":
    main()
