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
                   source loaded whole, a small image, the same flushes (the image before its
                   rename, its folder after; not the page) (minimal_work.cpp)
  before           (1 KB only, with --before) another build of rasterQuill, such as today's
                   main, to measure a change against
  awk | pbmtowbmp  the pipeline a user would build: text2pbm.awk, then netpbm's pbmtowbmp
  pbmtowbmp        netpbm's converter alone, on the image already made as a raw PBM file
Each run is timed by hyperfine (one run, no shell). It also checks that every converter wrote
the same WBMP bytes, records each command's peak RSS (/usr/bin/time -v) and page faults
(perf stat), prints one table of medians and checks the goals.

Then wbmptotext, the other way, on the images rasterQuill made of the art (80 pixels wide),
interleaved in the same way:
  wbmptotext               our program, the image to a drawing file
  cat                      reading the image into /dev/null: the read floor
  wbmptopbm + pnmtoplainpnm  netpbm's nearest output, a plain PBM of 0 and 1 characters; only
                           on art-16k (80 x 16383): netpbm 11.01's wbmptopbm misreads sizes of
                           three bytes (16384 and up) and refuses the larger images
  pnmtoplainpnm            that pipeline's second half alone, on the same pixels as a raw PBM:
                           less than the whole pipeline costs, so a speed-up over it is a
                           speed-up over the pipeline too
Every drawing must convert back to its image through rasterQuill.

Then the passes over the text, on the tall input (a million short lines, where they cost the
most), interleaved in the same way:
  rasterQuill      our program
  fused passes     a converter of the same design whose passes are fused (fused_converter.cpp):
                   the same loader, table, image and files, from the libraries of the program's
                   build folder; one pass measures, one cuts and draws; x86-64 with AVX2 only
  before           with --before PATH, another build of rasterQuill (the one before a change)
Every one of them must write the same image.

Then the npm package (part npm, with the wasm preset built: npm/rasterquill.wasm), in-process
on art-1k and art-10m, interleaved in the same way; each command converts the drawing many
times after one untimed run and answers the median of one conversion:
  native in-process  convertText and wbmpStore from the default build's libraries, the bytes
                     copied into a block first (memory_convert.cpp)
  npm in Node        the package's textToWbmp on the same bytes (npm_convert.mjs)
and the size of the .wasm and the JavaScript a page loads beside it, plain and gzipped.

Then a batch: 300 copies of the 1 KB drawing in one folder, each converted by its own run, one
after the other in one shell loop, for rasterQuill, the minimal work and (with --before) the
other build, interleaved in the same way; with the flushes (fsync, fdatasync) of one 1 KB run
of each, counted by strace -c.

Needs hyperfine, netpbm, mawk or gawk, perf, GNU time, strace, a C++ compiler and a built
build/rasterQuill and build/wbmptotext.

Then the playground page (build-wasm/playground.html) in headless Chromium, through
bench/playground.mjs: its size, its load to the first image drawn, one redraw of a drawing of
10 KB and of 1 MB (the page's own work in that frame), each drawing set whole to the frame after
its image, and a key typed into each to the frame after. Needs node, the dev tools of `npm ci`
in web/ and Debian's chromium.

Usage: bench/run.py [--data DIR] [--program PATH] [--wbmptotext PATH] [--before PATH]
                    [--rounds N] [--quick]
                    [--part all|rasterQuill|wbmptotext|passes|npm|batch|playground]
                    [--only INPUT...] [--playground PATH]
"""
import argparse
import gzip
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
WBMPTOTEXT = SOURCE / "build" / "wbmptotext"
AWK = HERE / "text2pbm.awk"
INPUTS = ["art-1k", "art-1m", "art-10m", "art-100m", "art-100m-crlf", "tall-10m", "wide-10m"]
# Least speed-up over pbmtowbmp alone on the same image.
SPEED_GOALS = {"art-100m": 3.5, "art-100m-crlf": 3.3, "tall-10m": 3.0, "wide-10m": 3.3}
MINIMAL_GOAL = 1.15  # art-1k: at most this many times the minimal file work
BATCH_RUNS = 300  # drawings of 1 KB in the batch's folder
BATCH_MINIMAL_GOAL = 1.10  # the batch: at most this many times the minimal file work
BATCH_BEFORE_GOAL = 1.25  # the batch: at least this many times faster than --before
RSS_SLACK_MB = 8    # peak RSS at most input + image + 8 B a line + this
# wbmptotext: its images (made from these texts; art-16k is art-1m's first 16383 lines, the
# most netpbm reads), its least speed-up over netpbm and its peak RSS.
WBMPTOTEXT_INPUTS = ["art-16k", "art-10m", "art-100m"]
WBMPTOTEXT_SPEED_GOAL = 5.0
WBMPTOTEXT_RSS_GOAL_MB = 8
# The passes: the inputs, and rasterQuill's most time over the fused converter's.
PASSES_INPUTS = ["tall-10m"]
PASSES_GOAL = 1.15
# The npm package: its inputs, conversions per run of each command, its time on art-10m at most
# this many times the native conversion's, and the .wasm plus the larger glue at most so large.
NPM_INPUTS = {"art-1k": 2000, "art-10m": 20}
NPM_SPEED_GOAL = 3.0
NPM_SIZE_GOAL_KB = 40
NPM_GZIP_GOAL_KB = 16
PACKAGE = SOURCE / "npm"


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


def commands_for(name, text, pbm, program, helpers, before):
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
        if before:
            commands["before"] = ([str(before), str(text), "out-before.wbmp"], "null")
    return commands


def flushes(argv, cwd):
    """The fsync and fdatasync calls of one run of argv, as strace -c counts them."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as summary:
        subprocess.run(["strace", "-c", "-o", summary.name, "-e", "trace=fsync,fdatasync"] + argv,
                       cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        counted = 0
        for line in open(summary.name):
            fields = line.split()
            if fields and fields[-1] in ("fsync", "fdatasync"):
                counted += int(fields[3] if len(fields) == 6 else fields[-2])
        return counted


def bench_batch(data, work, program, before, helpers, args, shuffle):
    """Times BATCH_RUNS runs of 1 KB in one folder, one loop a command; prints its table,
    answers its goals."""
    folder = work / "batch"
    folder.mkdir()
    art = (data / "art-1k.txt").read_bytes()
    for i in range(BATCH_RUNS):
        (folder / f"d{i:03}.txt").write_bytes(art)
    tools = {"rasterQuill": program, "minimal work": helpers["minimal_work"]}
    if before:
        tools["before"] = before
    commands = {tool: (["sh", "-c", f'for f in d*.txt; do {quote(str(path))} "$f" "$f.wbmp" || '
                        f'exit 1; done > /dev/null'], "null")
                for tool, path in tools.items()}
    for argv, output in commands.values():
        time_once(argv, output, folder)
    rounds = 5 if args.quick else args.rounds or 11
    times = time_interleaved(commands, rounds, folder, shuffle)
    median_ratio = median_ratios(times)
    print(f"batch: {BATCH_RUNS} runs of art-1k in one folder, {rounds} rounds", flush=True)
    print()
    print("| batch of 300 × 1 KB | median ms | ms a run | × minimal work | before ÷ tool "
          "| flushes a run |")
    print("|---|---:|---:|---:|---:|---:|")
    for tool, path in tools.items():
        ms = statistics.median(times[tool]) * 1000
        speedup = f"{median_ratio('before', tool):.2f}" if before else "-"
        count = flushes([str(path), "d000.txt", "out.wbmp"], folder)
        print(f"| {tool} | {ms:.0f} | {ms / BATCH_RUNS:.2f} | "
              f"{median_ratio(tool, 'minimal work'):.2f} | {speedup} | {count} |")
    print()
    minimal = median_ratio("rasterQuill", "minimal work")
    goals = [(f"batch: {minimal:.2f}x the minimal file work (goal <= {BATCH_MINIMAL_GOAL}x)",
              minimal <= BATCH_MINIMAL_GOAL)]
    if before:
        speedup = median_ratio("before", "rasterQuill")
        goals.append((f"batch: {speedup:.2f}x faster than --before (goal >= {BATCH_BEFORE_GOAL}x)",
                      speedup >= BATCH_BEFORE_GOAL))
    return goals


def wbmptotext_commands(image, pbm, wbmptotext, netpbm_reads):
    """Each tool of the wbmptotext table: its argv and where its standard output goes."""
    commands = {
        "wbmptotext": ([str(wbmptotext), str(image), "out-wt.txt"], "null"),
        "cat": (["cat", str(image)], "null"),
        "pnmtoplainpnm": (["pnmtoplainpnm", str(pbm)], "./out-plain.pbm"),
    }
    if netpbm_reads:
        commands["wbmptopbm + pnmtoplainpnm"] = (
            ["sh", "-c", f"wbmptopbm {image} | pnmtoplainpnm > out-pipe.pbm"], "null")
    return commands


def time_interleaved(commands, rounds, work, shuffle):
    """Each command timed once a round, in a new random order every round, so that the machine's
    drift falls on all of them alike; answers each command's times."""
    times = {tool: [] for tool in commands}
    for _ in range(rounds):
        order = list(commands)
        shuffle.shuffle(order)
        for tool in order:
            times[tool].append(time_once(*commands[tool], work))
    return times


def median_ratios(times):
    """A function of two commands: the median, over the rounds, of the first one's time over the
    second's in the same round."""
    def median_ratio(top, bottom):
        return statistics.median(a / b for a, b in zip(times[top], times[bottom]))
    return median_ratio


def bench_wbmptotext(data, work, program, wbmptotext, args, shuffle):
    """Times wbmptotext against netpbm on the art's images; prints its table, answers its goals."""
    rows, goals, per_pixel = [], [], {}
    for name in WBMPTOTEXT_INPUTS:
        text = data / f"{name}.txt"
        if name == "art-16k" and not text.exists():
            with open(data / "art-1m.txt", "rb") as art, open(text, "wb") as out:
                out.writelines(art.readline() for _ in range(16383))
        image, pbm = (data / f"{name}.wbmp").resolve(), (data / f"{name}.pbm").resolve()
        if not image.exists():
            sh(f"{program} {text} {image} > /dev/null", cwd=work)
        if not pbm.exists() or pbm.stat().st_size == 0:
            sh(f"LC_ALL=C awk -f {AWK} {text} {text} | pamtopnm > {pbm}")
        width, height, _ = image_facts(image)
        commands = wbmptotext_commands(image, pbm, wbmptotext, height < 16384)

        # One untimed round, which also checks the drawing: back through rasterQuill, it is the
        # image again, and the plain PBMs have its pixels.
        for argv, output in commands.values():
            time_once(argv, output, work)
        sh(f"{program} out-wt.txt out-back.wbmp > /dev/null", cwd=work)
        if (work / "out-back.wbmp").read_bytes() != image.read_bytes():
            sys.exit(f"bench: wbmptotext's drawing of {name} does not convert back to the image")
        drawn = (work / "out-wt.txt").read_bytes().translate(bytes.maketrans(b"#.", b"10"), b"\n")
        plain = (work / "out-plain.pbm").read_bytes().split(b"\n", 2)[2].translate(None, b"\n ")
        if plain != drawn:
            sys.exit(f"bench: the plain PBM of {name} does not hold the drawing's pixels")

        rounds = 5 if args.quick else args.rounds or (11 if height > 1000000 else 21)
        times = time_interleaved(commands, rounds, work, shuffle)
        median_ratio = median_ratios(times)

        for tool, (argv, _) in commands.items():
            rows.append((name, f"{width} x {height}", tool,
                         statistics.median(times[tool]) * 1000, median_ratio(tool, "cat"),
                         median_ratio(tool, "wbmptotext"), peak_rss_kb(argv, work) / 1024))
        rss = next(r[6] for r in rows if r[0] == name and r[2] == "wbmptotext")
        goals.append((f"wbmptotext {name}: peak RSS {rss:.1f} MB < {WBMPTOTEXT_RSS_GOAL_MB} MB",
                      rss < WBMPTOTEXT_RSS_GOAL_MB))
        for other in ["wbmptopbm + pnmtoplainpnm", "pnmtoplainpnm"]:
            if other in commands and (other != "pnmtoplainpnm" or height >= 16384):
                speedup = median_ratio(other, "wbmptotext")
                goals.append((f"wbmptotext {name}: {speedup:.1f}x faster than {other} "
                              f"(goal {WBMPTOTEXT_SPEED_GOAL}x)", speedup >= WBMPTOTEXT_SPEED_GOAL))
        per_pixel[name] = statistics.median(times["wbmptotext"]) / (width * height)
        print(f"wbmptotext {name}: {width} x {height}, {rounds} rounds", flush=True)

    print()
    print("| image | size | tool | median ms | × cat | tool ÷ wbmptotext | peak RSS MB |")
    print("|---|---|---|---:|---:|---:|---:|")
    for name, size, tool, ms, to_cat, ratio, rss in rows:
        print(f"| {name} | {size} | {tool} | {ms:.1f} | {to_cat:.2f} | {ratio:.2f} | {rss:.1f} |")
    print()
    growth = per_pixel["art-100m"] / per_pixel["art-10m"]
    goals.append((f"wbmptotext growth: time per pixel on art-100m is {growth:.2f} times that on "
                  f"art-10m (goal <= 1.1)", growth <= 1.1))
    return goals


def build_fused(work, program):
    """The fused converter, on the libraries of the program's own build folder; None where it
    cannot run (it needs x86-64 with AVX2)."""
    if "avx2" not in Path("/proc/cpuinfo").read_text():
        return None
    build = program.parent
    libraries = ["textutil/librasterquill_textutil.a", "document/libdocument.a",
                 "document/libdocument_packer.a", "bitmap/librasterquill_bitmap.a",
                 "fileio/libfileio.a"]
    for library in libraries:
        if not (build / library).exists():
            sys.exit(f"bench: {build / library} is missing: the fused converter links to the "
                     "program's own build folder")
    includes = " ".join(f"-I {SOURCE / module / 'include'}"
                        for module in ["fileio", "textutil", "bitmap", "document"])
    fused = work / "fused_converter"
    sh(f"c++ -O2 -std=c++20 -mavx2 {includes} -o {fused} {HERE / 'fused_converter.cpp'} "
       + " ".join(str(build / library) for library in libraries)
       + " -static-libstdc++ -static-libgcc -Wl,--gc-sections")
    return fused


def bench_passes(data, work, program, args, shuffle):
    """Times rasterQuill against the fused converter (and the build before a change); prints its table,
    answers its goals."""
    fused = build_fused(work, program)
    if fused is None:
        print("passes: the fused converter needs x86-64 with AVX2; not timed")
        return []
    rows, goals = [], []
    for name in PASSES_INPUTS:
        text = (data / f"{name}.txt").resolve()
        commands = {"rasterQuill": ([str(program), str(text), "out-rq.wbmp"], "null"),
                    "fused passes": ([str(fused), str(text), "out-fused.wbmp"], "null")}
        if args.before:
            commands["baseline"] = ([str(Path(args.before).resolve()), str(text),
                                     "out-base.wbmp"], "null")
        for argv, output in commands.values():
            time_once(argv, output, work)
        reference = (work / "out-rq.wbmp").read_bytes()
        for other in ["out-fused.wbmp"] + (["out-base.wbmp"] if args.before else []):
            if (work / other).read_bytes() != reference:
                sys.exit(f"bench: {other} differs from rasterQuill's image for {name}")
        rounds = 5 if args.quick else args.rounds or 41
        times = time_interleaved(commands, rounds, work, shuffle)
        median_ratio = median_ratios(times)
        for tool in commands:
            rows.append((name, tool, statistics.median(times[tool]) * 1000,
                         median_ratio(tool, "fused passes"),
                         median_ratio(tool, "baseline") if args.before else None))
        ratio = median_ratio("rasterQuill", "fused passes")
        goals.append((f"{name}: {ratio:.3f}x the fused passes (goal <= {PASSES_GOAL}x)",
                      ratio <= PASSES_GOAL))
        print(f"passes {name}: {rounds} rounds", flush=True)
    print()
    print("| input | tool | median ms | tool ÷ fused passes | tool ÷ baseline |")
    print("|---|---|---:|---:|---:|")
    for name, tool, ms, to_fused, to_baseline in rows:
        baseline = f"{to_baseline:.3f}" if to_baseline is not None else "-"
        print(f"| {name} | {tool} | {ms:.1f} | {to_fused:.3f} | {baseline} |")
    print()
def build_memory_convert(work):
    """The native in-process conversion, linked against the default build's libraries."""
    libraries = []
    for library in ["converter/libconverter.a", "textutil/librasterquill_textutil.a",
                    "bitmap/librasterquill_bitmap.a", "fileio/libfileio.a"]:
        path = SOURCE / "build" / library
        if not path.exists():
            sys.exit(f"bench: build first: cmake --workflow --preset default ({path})")
        libraries.append(str(path))
    includes = " ".join(f"-I {SOURCE / module / 'include'}"
                        for module in ["bitmap", "textutil", "converter", "fileio"])
    built = work / "memory_convert"
    sh(f"c++ -O2 -std=c++20 {includes} -o {built} {HERE / 'memory_convert.cpp'} "
       + " ".join(libraries))
    return built


def bench_npm(data, work, args, shuffle):
    """Times the package in Node against the native conversion in-process; prints its table and
    its sizes, answers its goals."""
    wasm = PACKAGE / "rasterquill.wasm"
    if not wasm.exists():
        sys.exit(f"bench: build the package's module first: cmake --workflow --preset wasm ({wasm})")
    native = build_memory_convert(work)
    rows, goals = [], []
    for name, conversions in NPM_INPUTS.items():
        text = (data / f"{name}.txt").resolve()
        commands = {
            "native in-process": [str(native), str(text), str(conversions)],
            "npm in Node": ["node", str(HERE / "npm_convert.mjs"), str(text), str(conversions)],
        }
        rounds = 5 if args.quick else args.rounds or 11
        times = {tool: [] for tool in commands}
        for _ in range(rounds):
            order = list(commands)
            shuffle.shuffle(order)
            for tool in order:
                ran = subprocess.run(commands[tool], check=True, capture_output=True, text=True)
                times[tool].append(float(ran.stdout))
        to_native = median_ratios(times)
        size = text.stat().st_size
        for tool in commands:
            ms = statistics.median(times[tool]) * 1000
            rows.append((name, tool, ms, size / ms / 1e3, to_native(tool, "native in-process")))
        if name == "art-10m":
            ratio = to_native("npm in Node", "native in-process")
            goals.append((f"npm art-10m: {ratio:.2f}x the native conversion in-process "
                          f"(goal <= {NPM_SPEED_GOAL}x)", ratio <= NPM_SPEED_GOAL))
        print(f"npm {name}: {size} bytes, {rounds} rounds of {conversions} conversions", flush=True)

    print()
    print("| input | conversion | median ms | input MB/s | × native in-process |")
    print("|---|---|---:|---:|---:|")
    for name, tool, ms, rate, ratio in rows:
        print(f"| {name} | {tool} | {ms:.4f} | {rate:.1f} | {ratio:.2f} |")
    print()
    module = wasm.read_bytes()
    core = (PACKAGE / "core.js").read_bytes()
    glue = max((core + (PACKAGE / entry).read_bytes() for entry in ["index.js", "node.js"]),
               key=len)
    plain = len(module) + len(glue)
    packed = len(gzip.compress(module, 9)) + len(gzip.compress(glue, 9))
    print(f"npm sizes: rasterquill.wasm {len(module)} bytes ({len(gzip.compress(module, 9))} "
          f"gzipped), core.js and the larger entry {len(glue)} bytes "
          f"({len(gzip.compress(glue, 9))} gzipped)")
    print()
    goals.append((f"npm size: .wasm and glue {plain / 1024:.1f} KB (goal <= {NPM_SIZE_GOAL_KB} KB)",
                  plain <= NPM_SIZE_GOAL_KB * 1024))
    goals.append((f"npm size gzipped: {packed / 1024:.1f} KB (goal <= {NPM_GZIP_GOAL_KB} KB)",
                  packed <= NPM_GZIP_GOAL_KB * 1024))
    return goals


# The playground: the page's most bytes, and the most a 10 KB redraw may take (one frame).
PLAYGROUND = SOURCE / "build-wasm" / "playground.html"
PLAYGROUND_BYTES_GOAL = 64 * 1024
PLAYGROUND_REDRAW_GOAL_MS = 16.0


def bench_playground(args):
    """Times the playground in headless Chromium; prints its table, answers its goals."""
    page = Path(args.playground).resolve()
    if not page.exists():
        sys.exit(f"bench: build the page first: cmake --workflow --preset wasm ({page})")
    if shutil.which("node") is None or not (SOURCE / "web" / "node_modules").exists():
        sys.exit("bench: the playground needs node and the dev tools: (cd web && npm ci)")
    rounds = 5 if args.quick else args.rounds or 21
    run = subprocess.run(["node", str(HERE / "playground.mjs"), str(page), str(rounds)],
                         check=True, capture_output=True, text=True)
    result = json.loads(run.stdout)
    size = page.stat().st_size
    print(f"playground: {page} is {size} bytes; {rounds} rounds in headless Chromium")
    print()
    print("| playground | median ms | min ms | max ms |")
    print("|---|---:|---:|---:|")
    for name, times in result["times"].items():
        print(f"| {name} | {statistics.median(times):.1f} | {min(times):.1f} | {max(times):.1f} |")
    print()
    redraw = statistics.median(result["times"]["redraw 10 KB"])
    return [(f"playground: the page is {size} bytes (goal <= {PLAYGROUND_BYTES_GOAL})",
             size <= PLAYGROUND_BYTES_GOAL),
            (f"playground: a 10 KB redraw takes {redraw:.1f} ms (goal <= "
             f"{PLAYGROUND_REDRAW_GOAL_MS:.0f} ms, one frame)", redraw <= PLAYGROUND_REDRAW_GOAL_MS)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", help="folder for the inputs (kept); default: a temporary one")
    parser.add_argument("--program", default=str(PROGRAM), help="the rasterQuill to time")
    parser.add_argument("--rounds", type=int, help="rounds per input (default 21, 11 on 100 MB)")
    parser.add_argument("--quick", action="store_true", help="5 rounds per input")
    parser.add_argument("--only", nargs="+", choices=INPUTS, help="these inputs alone")
    parser.add_argument("--wbmptotext", default=str(WBMPTOTEXT), help="the wbmptotext to time")
    parser.add_argument("--before", help="another build of rasterQuill to time beside it (1 KB, "
                        "the batch)")
    parser.add_argument("--part", default="all",
                        choices=["all", "rasterQuill", "wbmptotext", "passes", "npm", "batch",
                                 "playground"])
    parser.add_argument("--playground", default=str(PLAYGROUND), help="the playground page to time")
    args = parser.parse_args()
    if args.part == "playground":
        for text, met in bench_playground(args):
            print(f"- {'met' if met else 'MISSED'}: {text}")
        return
    for tool in ["hyperfine", "pbmtowbmp", "pamtopnm", "wbmptopbm", "pnmtoplainpnm", "awk", "perf",
                 "strace", "c++"]:
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is missing (Debian: hyperfine, netpbm, mawk, linux-perf, "
                     f"strace, g++)")
    if not Path("/usr/bin/time").exists():
        sys.exit("bench: /usr/bin/time is missing (Debian: time)")
    program = Path(args.program).resolve()
    wbmptotext = Path(args.wbmptotext).resolve()
    before = Path(args.before).resolve() if args.before else None
    for built in [program, wbmptotext] + ([before] if before else []):
        if not built.exists():
            sys.exit(f"bench: build first: cmake --workflow --preset default ({built})")

    data = Path(args.data) if args.data else Path(tempfile.mkdtemp(prefix="rasterquill-bench-"))
    if not all((data / f"{name}.txt").exists() for name in INPUTS):
        sh(f"{sys.executable} {HERE / 'generate.py'} {data}")
    work = Path(tempfile.mkdtemp(prefix="rasterquill-bench-run-"))
    helpers = build_helpers(work)
    shuffle = random.Random()
    rows, notes, goals, per_byte = [], [], [], {}
    inputs = (args.only or INPUTS) if args.part in ("all", "rasterQuill") else []
    for name in inputs:
        text = (data / f"{name}.txt").resolve()
        size = text.stat().st_size
        pbm = (data / f"{name}.pbm").resolve()
        if not pbm.exists() or pbm.stat().st_size == 0:
            sh(f"LC_ALL=C awk -f {AWK} {text} {text} | pamtopnm > {pbm}")
        commands = commands_for(name, text, pbm, program, helpers, before)

        # One untimed round, which also makes the images to compare.
        for argv, output in commands.values():
            time_once(argv, output, work)
        reference = (work / "out-rq.wbmp").read_bytes()
        for other in ["out-awk.wbmp", "out-pbm.wbmp"] + (["out-before.wbmp"] if "before" in commands
                                                         else []):
            if (work / other).read_bytes() != reference:
                sys.exit(f"bench: {other} differs from rasterQuill's image for {name}")
        width, height, image_bytes = image_facts(work / "out-rq.wbmp")

        rounds = 5 if args.quick else args.rounds or (11 if size > 50 << 20 else 21)
        times = time_interleaved(commands, rounds, work, shuffle)
        median_ratio = median_ratios(times)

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

    if inputs:
        print()
        print("| input | tool | median ms | input MB/s | × load floor | pbmtowbmp alone ÷ tool "
              "| peak RSS MB | page faults |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        sizes = {name: (data / f"{name}.txt").stat().st_size for name in inputs}
        for name, tool, ms, to_floor, speedup, rss, faults in rows:
            print(f"| {name} | {tool} | {ms:.1f} | {sizes[name] / ms / 1e3:.1f} | {to_floor:.2f} "
                  f"| {speedup:.2f} | {rss:.1f} | {faults} |")
        print()
        if "art-100m" in per_byte and "art-10m" in per_byte:
            growth = per_byte["art-100m"] / per_byte["art-10m"]
            goals.append((f"growth: time per byte on 100 MB is {growth:.2f} times that on 10 MB "
                          f"(goal <= 1.1)", growth <= 1.1))
    if args.part in ("all", "wbmptotext"):
        goals += bench_wbmptotext(data, work, program, wbmptotext, args, shuffle)
    if args.part in ("all", "passes"):
        goals += bench_passes(data, work, program, args, shuffle)
    if args.part in ("all", "npm"):
        goals += bench_npm(data, work, args, shuffle)
    if args.part in ("all", "batch"):
        goals += bench_batch(data, work, program, before, helpers, args, shuffle)
    if args.part == "all":
        goals += bench_playground(args)
    for text, met in goals:
        print(f"- {'met' if met else 'MISSED'}: {text}")
    shutil.rmtree(work)
    if not args.data:
        shutil.rmtree(data)


if __name__ == "__main__":
    main()
