#!/usr/bin/env python3
"""Benchmarks rasterQuill against the tools a user would pick instead, on generated inputs.

For each input it times, with hyperfine (several runs after a warm-up):
  rasterQuill      our program, banner and cv.html included
  cat              reading the input into /dev/null: the floor
  load floor       one malloc of the file's size and one fread into it (load_floor.c): the
                   least that loading the whole text, as rasterQuill does, costs here
  awk | pbmtowbmp  the pipeline a user would build: text2pbm.awk, then netpbm's pbmtowbmp
  pbmtowbmp        netpbm's converter alone, on the image already made as a raw PBM file
checks that every converter wrote the same WBMP bytes, records each one's peak RSS with
/usr/bin/time, and prints one table. Needs hyperfine, netpbm, mawk or gawk, and a built
build/rasterQuill (cmake --workflow --preset default).

Usage: bench/run.py [--data DIR] [--program PATH] [--quick]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
PROGRAM = HERE.parent / "build" / "rasterQuill"
AWK = HERE / "text2pbm.awk"
INPUTS = ["art-1k", "art-1m", "art-10m", "art-100m", "art-100m-crlf", "tall-10m", "wide-10m"]


def sh(command, **kwargs):
    return subprocess.run(command, shell=True, check=True, **kwargs)


def median_seconds(command, runs, cwd):
    """hyperfine's median of command, in seconds."""
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        sh(f"hyperfine --style none --warmup 2 --runs {runs} --export-json {report.name} "
           f"--command-name x {quote(command)}", cwd=cwd, stdout=subprocess.DEVNULL,
           stderr=subprocess.DEVNULL)
        return json.load(open(report.name))["results"][0]["median"]


def peak_rss_kb(command, cwd):
    result = subprocess.run(f"/usr/bin/time -f %M sh -c {quote(command)} > /dev/null",
                            shell=True, check=True, cwd=cwd, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def image_facts(wbmp):
    """Width, height and pixel bytes from a WBMP header."""
    data = wbmp.read_bytes()
    place, sizes = 2, []
    for _ in range(2):
        value = 0
        while True:
            byte = data[place]
            place += 1
            value = value << 7 | byte & 0x7F
            if not byte & 0x80:
                break
        sizes.append(value)
    return sizes[0], sizes[1], len(data) - place


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", help="folder for the inputs (kept); default: a temporary one")
    parser.add_argument("--program", default=str(PROGRAM), help="the rasterQuill to time")
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    args = parser.parse_args()
    for tool in ["hyperfine", "pbmtowbmp", "pamtopnm", "awk"]:
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is missing (Debian: hyperfine, netpbm, mawk)")
    program = Path(args.program)
    if not program.exists():
        sys.exit(f"bench: build first: cmake --workflow --preset default ({program})")

    data = Path(args.data) if args.data else Path(tempfile.mkdtemp(prefix="rasterquill-bench-"))
    if not all((data / f"{name}.txt").exists() for name in INPUTS):
        sh(f"{sys.executable} {HERE / 'generate.py'} {data}")
    work = Path(tempfile.mkdtemp(prefix="rasterquill-bench-run-"))
    floor = work / "load_floor"
    sh(f"cc -O2 -o {floor} {HERE / 'load_floor.c'}")
    rows, per_byte = [], {}
    for name in INPUTS:
        text = data / f"{name}.txt"
        size = text.stat().st_size
        pbm = data / f"{name}.pbm"
        if not pbm.exists() or pbm.stat().st_size == 0:
            sh(f"LC_ALL=C awk -f {AWK} {text} {text} | pamtopnm > {pbm}")
        commands = {
            "rasterQuill": f"{program} {text} out-rq.wbmp",
            "cat": f"cat {text}",
            "load floor": f"{floor} {text}",
            "text2pbm.awk + pbmtowbmp":
                f"LC_ALL=C awk -f {AWK} {text} {text} | pbmtowbmp > out-awk.wbmp",
            "pbmtowbmp": f"pbmtowbmp {pbm} > out-pbm.wbmp",
        }
        for command in commands.values():
            sh(command, cwd=work, stdout=subprocess.DEVNULL)
        reference = (work / "out-rq.wbmp").read_bytes()
        for other in ["out-awk.wbmp", "out-pbm.wbmp"]:
            if (work / other).read_bytes() != reference:
                sys.exit(f"bench: {other} differs from rasterQuill's image for {name}")
        width, height, image_bytes = image_facts(work / "out-rq.wbmp")
        runs = 3 if args.quick else (5 if size > 50 << 20 else 10)
        times = {tool: median_seconds(command, runs, work) for tool, command in commands.items()}
        for tool, command in commands.items():
            rss = peak_rss_kb(command, work)
            rows.append((name, tool, times[tool], size / times[tool] / 1e6,
                         times[tool] / times["cat"], times[tool] / times["pbmtowbmp"], rss / 1024))
        budget = (size + image_bytes + 8 * height) / (1 << 20) + 8
        rq_rss = next(r[6] for r in rows if r[0] == name and r[1] == "rasterQuill")
        print(f"{name}: {size} bytes, image {width} x {height} ({image_bytes} bytes); "
              f"rasterQuill peak RSS {rq_rss:.1f} MB, budget {budget:.1f} MB", flush=True)
        per_byte[name] = times["rasterQuill"] / size

    print()
    print(f"| input | tool | median ms | input MB/s | × cat | × pbmtowbmp alone | peak RSS MB |")
    print(f"|---|---|---:|---:|---:|---:|---:|")
    for name, tool, seconds, rate, to_cat, to_pbm, rss in rows:
        print(f"| {name} | {tool} | {seconds * 1000:.1f} | {rate:.1f} | {to_cat:.2f} | "
              f"{to_pbm:.3f} | {rss:.1f} |")
    print()
    print(f"rasterQuill's time per byte, 100 MB against 10 MB: "
          f"{per_byte['art-100m'] / per_byte['art-10m']:.2f}")
    shutil.rmtree(work)
    if not args.data:
        shutil.rmtree(data)


if __name__ == "__main__":
    main()
