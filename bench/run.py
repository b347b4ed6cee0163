#!/usr/bin/env python3
"""Benchmarks rasterQuill against the tools a user would pick instead, on generated inputs.

On each input it times these commands, interleaved: every round runs each command once, in a
new random order, and every ratio is taken between runs of the same round, so that the
machine's speed drifting from one second to the next (it is shared) cancels out:
  rasterQuill      our program, banner and cv.html included
  cat              reading the input into /dev/null: the read floor
  load floor       one block of the file's size + 1 from rasterQuill's own allocator (aligned,
                   faulted in) and one fread into it (load_floor.cpp): the least that loading
                   the whole text, as rasterQuill does, costs
  minimal work     (1 KB only) the same file work and nothing else: a banner, the page, the
                   source loaded whole, a small image, each file flushed to the device before
                   its rename and its folder after (minimal_work.cpp)
  awk | pbmtowbmp  the pipeline a user would build: text2pbm.awk, then netpbm's pbmtowbmp
  pbmtowbmp        netpbm's converter alone, on the image already made as a raw PBM file
Each run is timed by hyperfine (one run, no shell). It also checks that every converter wrote
the same WBMP bytes, records each command's peak RSS (/usr/bin/time -v) and page faults
(perf stat), prints one table of medians and checks the goals. Needs hyperfine, netpbm, mawk
or gawk, perf, GNU time, a C++ compiler and a built build/rasterQuill.

Usage: bench/run.py [--data DIR] [--program PATH] [--rounds N] [--quick] [--only INPUT...]
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
PROGRAM = SOURCE / "build" / "rasterQuill"
AWK = HERE / "text2pbm.awk"
INPUTS = ["art-1k", "art-1m", "art-10m", "art-100m", "art-100m-crlf", "tall-10m", "wide-10m"]
# Least speed-up over pbmtowbmp alone on the same image.
SPEED_GOALS = {"art-100m": 3.5, "art-100m-crlf": 3.3, "tall-10m": 3.0, "wide-10m": 3.3}
MINIMAL_GOAL = 1.15  # art-1k: at most this many times the minimal file work
RSS_SLACK_MB = 8    # peak RSS at most input + image + 8 B a line + this


def sh(command, **kwargs):
    return subprocess.run(command, shell=True, check=True, **kwargs)


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def time_once(argv, output, cwd):
    """Seconds of one run of argv, timed by hyperfine; its standard output goes to output."""
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run(["hyperfine", "--style", "none", "--shell=none", "--runs", "1",
                        f"--output={output}", "--export-json", report.name,
                        " ".join(quote(a) for a in argv)],
                       cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = json.load(open(report.name))["results"][0]
        if any(code != 0 for code in result.get("exit_codes", [0])):
            sys.exit(f"bench: {argv} failed")
        return result["times"][0]


def peak_rss_kb(argv, cwd):
    result = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def page_faults(argv, cwd):
    result = subprocess.run(["perf", "stat", "-x,", "-e", "page-faults", "--"] + argv, cwd=cwd,
                            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    for line in result.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("page-faults") and fields[0].isdigit():
            return int(fields[0])
    sys.exit(f"bench: perf stat gave no page faults for {argv}")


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


def build_helpers(work):
    """The load floor and the minimal work, on the converter's own allocator."""
    built = {}
    for name in ["load_floor", "minimal_work"]:
        built[name] = work / name
        sh(f"c++ -O2 -std=c++20 -I {SOURCE / 'fileio' / 'include'} -o {built[name]} "
           f"{HERE / (name + '.cpp')} {SOURCE / 'fileio' / 'memory.cpp'}")
    return built


def commands_for(name, text, pbm, program, helpers):
    """Each tool: its argv and where its standard output goes (hyperfine's --output)."""
    pipeline = f"LC_ALL=C awk -f {AWK} {text} {text} | pbmtowbmp > out-awk.wbmp"
    commands = {
        "rasterQuill": ([str(program), str(text), "out-rq.wbmp"], "null"),
        "cat": (["cat", str(text)], "null"),
        "load floor": ([str(helpers["load_floor"]), str(text)], "null"),
        "text2pbm.awk + pbmtowbmp": (["sh", "-c", pipeline], "null"),
        "pbmtowbmp": (["pbmtowbmp", str(pbm)], "./out-pbm.wbmp"),
    }
    if name == "art-1k":
        commands["minimal work"] = ([str(helpers["minimal_work"]), str(text), "out-min.wbmp"],
                                    "null")
    return commands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", help="folder for the inputs (kept); default: a temporary one")
    parser.add_argument("--program", default=str(PROGRAM), help="the rasterQuill to time")
    parser.add_argument("--rounds", type=int, help="rounds per input (default 21, 11 on 100 MB)")
    parser.add_argument("--quick", action="store_true", help="5 rounds per input")
    parser.add_argument("--only", nargs="+", choices=INPUTS, help="these inputs alone")
    args = parser.parse_args()
    for tool in ["hyperfine", "pbmtowbmp", "pamtopnm", "awk", "perf", "c++"]:
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is missing (Debian: hyperfine, netpbm, mawk, linux-perf, g++)")
    if not Path("/usr/bin/time").exists():
        sys.exit("bench: /usr/bin/time is missing (Debian: time)")
    program = Path(args.program).resolve()
    if not program.exists():
        sys.exit(f"bench: build first: cmake --workflow --preset default ({program})")

    data = Path(args.data) if args.data else Path(tempfile.mkdtemp(prefix="rasterquill-bench-"))
    if not all((data / f"{name}.txt").exists() for name in INPUTS):
        sh(f"{sys.executable} {HERE / 'generate.py'} {data}")
    work = Path(tempfile.mkdtemp(prefix="rasterquill-bench-run-"))
    helpers = build_helpers(work)
    shuffle = random.Random()
    rows, notes, goals, per_byte = [], [], [], {}
    inputs = args.only or INPUTS
    for name in inputs:
        text = (data / f"{name}.txt").resolve()
        size = text.stat().st_size
        pbm = (data / f"{name}.pbm").resolve()
        if not pbm.exists() or pbm.stat().st_size == 0:
            sh(f"LC_ALL=C awk -f {AWK} {text} {text} | pamtopnm > {pbm}")
        commands = commands_for(name, text, pbm, program, helpers)

        # One untimed round, which also makes the images to compare.
        for argv, output in commands.values():
            time_once(argv, output, work)
        reference = (work / "out-rq.wbmp").read_bytes()
        for other in ["out-awk.wbmp", "out-pbm.wbmp"]:
            if (work / other).read_bytes() != reference:
                sys.exit(f"bench: {other} differs from rasterQuill's image for {name}")
        width, height, image_bytes = image_facts(work / "out-rq.wbmp")

        rounds = 5 if args.quick else args.rounds or (11 if size > 50 << 20 else 21)
        times = {tool: [] for tool in commands}
        for _ in range(rounds):
            order = list(commands)
            shuffle.shuffle(order)
            for tool in order:
                times[tool].append(time_once(*commands[tool], work))

        def median_ratio(top, bottom):
            return statistics.median(a / b for a, b in zip(times[top], times[bottom]))

        for tool, (argv, _) in commands.items():
            rss_mb = peak_rss_kb(argv, work) / 1024
            faults = page_faults(argv, work)
            rows.append((name, tool, statistics.median(times[tool]) * 1000,
                         median_ratio(tool, "load floor"), median_ratio("pbmtowbmp", tool),
                         rss_mb, faults))
        budget = (size + image_bytes + 8 * height) / (1 << 20) + RSS_SLACK_MB
        rq_rss = next(r[5] for r in rows if r[0] == name and r[1] == "rasterQuill")
        notes.append(f"{name}: {size} bytes, image {width} x {height} ({image_bytes} bytes), "
                     f"{rounds} rounds; rasterQuill peak RSS {rq_rss:.1f} MB, budget "
                     f"{budget:.1f} MB")
        goals.append((f"{name}: peak RSS {rq_rss:.1f} MB <= {budget:.1f} MB", rq_rss <= budget))
        if name in SPEED_GOALS:
            speedup = median_ratio("pbmtowbmp", "rasterQuill")
            goals.append((f"{name}: {speedup:.2f}x faster than pbmtowbmp alone "
                          f"(goal {SPEED_GOALS[name]}x)", speedup >= SPEED_GOALS[name]))
        if "minimal work" in commands:
            minimal = median_ratio("rasterQuill", "minimal work")
            goals.append((f"{name}: {minimal:.2f}x the minimal file work (goal <= {MINIMAL_GOAL}x)",
                          minimal <= MINIMAL_GOAL))
        per_byte[name] = statistics.median(times["rasterQuill"]) / size
        print(notes[-1], flush=True)

    print()
    print("| input | tool | median ms | input MB/s | × load floor | pbmtowbmp alone ÷ tool "
          "| peak RSS MB | page faults |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    sizes = {name: (data / f"{name}.txt").stat().st_size for name in inputs}
    for name, tool, ms, to_floor, speedup, rss, faults in rows:
        print(f"| {name} | {tool} | {ms:.1f} | {sizes[name] / ms / 1e3:.1f} | {to_floor:.2f} | "
              f"{speedup:.2f} | {rss:.1f} | {faults} |")
    print()
    if "art-100m" in per_byte and "art-10m" in per_byte:
        growth = per_byte["art-100m"] / per_byte["art-10m"]
        goals.append((f"growth: time per byte on 100 MB is {growth:.2f} times that on 10 MB "
                      f"(goal <= 1.1)", growth <= 1.1))
    for text, met in goals:
        print(f"- {'met' if met else 'MISSED'}: {text}")
    shutil.rmtree(work)
    if not args.data:
        shutil.rmtree(data)


if __name__ == "__main__":
    main()
