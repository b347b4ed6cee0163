#!/usr/bin/env python3
"""The formats' benchmark (by hand, never part of the test suite).

1. In-process, interleaved (formats_bench.cpp rounds): the whole conversion over memory for each
   format against WBMP's, each writer alone, and PNG's writer against zlib's own deflate of the
   same scanlines at the same level. The 100 MB art for every format but c, whose arrays are
   limited to 4 MiB (cArrayMaxBytes): c runs on the 10 MB art, with WBMP again beside it.
2. As programs, interleaved: formats_bench convert (the drawing to the file, as the program
   does it) against the pipeline a user would otherwise run: our PBM, then netpbm's pbmtoxbm,
   ppmtobmp or pnmtopng on it (each part timed in the same round; "netpbm alone" is the second
   part only); and each format's peak RSS against WBMP's.
   PNG on the 10 MB art: libpng refuses images over a million rows (its default user limit),
   and the 100 MB art has 1.7 million.
Every round runs each command once in a new random order; ratios are taken inside a round and
the table shows medians. Needs the default build (cmake --workflow --preset default), netpbm,
GNU time and a C++ compiler with zlib.

  bench/formats.py [--data DIR] [--rounds N]
"""
import argparse
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
BUILD = SOURCE / "build"
LIBRARIES = ["converter/libconverter.a", "formats/libformats.a",
             "textutil/librasterquill_textutil.a", "bitmap/librasterquill_bitmap.a",
             "fileio/libfileio.a", "document/libdocument.a"]
NETPBM = {"xbm": ["pbmtoxbm"], "bmp": ["ppmtobmp", "-bpp=1"], "png": ["pnmtopng"]}


def build(work):
    for library in LIBRARIES:
        if not (BUILD / library).exists():
            sys.exit(f"bench: build first: cmake --workflow --preset default ({BUILD / library})")
    includes = [f"-I{SOURCE / m / 'include'}"
                for m in ["bitmap", "textutil", "converter", "fileio", "formats"]]
    program = work / "formats_bench"
    subprocess.run(["c++", "-O2", "-std=c++20", *includes, "-o", str(program),
                    str(HERE / "formats_bench.cpp"), *[str(BUILD / l) for l in LIBRARIES], "-lz"],
                   check=True)
    return program


def in_process(program, drawing, rounds, formats):
    out = subprocess.run([str(program), "rounds", str(drawing), str(rounds), *formats],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        parts = line.split()
        times[" ".join(parts[:-rounds])] = [float(v) for v in parts[-rounds:]]
    return times


def ratio(times, a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_rss_mb(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", help="the inputs' folder (made by generate.py when missing)")
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="rasterquill-formats-"))
    data = Path(args.data) if args.data else work
    if not (data / "art-100m.txt").exists():
        subprocess.run([sys.executable, str(HERE / "generate.py"), str(data)], check=True)
    program = build(work)
    big, small = data / "art-100m.txt", data / "art-10m.txt"
    goals = []

    print(f"In-process, medians of {args.rounds} interleaved rounds:\n")
    print("| input | format | conversion ms | × WBMP's | writer alone ms |")
    print("|---|---|---:|---:|---:|")
    for drawing, formats in [(big, ["wbmp", "pbm", "xbm", "bmp", "png", "escpos"]),
                             (small, ["wbmp", "c"])]:
        times = in_process(program, drawing, args.rounds, formats)
        for name in formats:
            whole = statistics.median(times[f"convert+{name}"]) * 1000
            alone = statistics.median(times[f"encode {name}"]) * 1000
            to_wbmp = ratio(times, f"convert+{name}", "convert+wbmp")
            print(f"| {drawing.stem} | {name} | {whole:.1f} | {to_wbmp:.2f} | {alone:.1f} |")
            if name in ("pbm", "xbm", "c", "bmp"):
                goals.append((to_wbmp <= 1.10, f"{name}: {to_wbmp:.2f}x WBMP's conversion "
                                               f"(goal <= 1.10x)"))
        if "png" in formats:
            to_zlib = ratio(times, "encode png", "zlib deflate")
            zlib_ms = statistics.median(times["zlib deflate"]) * 1000
            print(f"| {drawing.stem} | zlib's deflate of the scanlines | | | {zlib_ms:.1f} |")
            goals.append((to_zlib <= 1.10, f"png: the writer takes {to_zlib:.3f}x zlib's "
                                           f"deflate (goal <= 1.10x)"))
    print()

    inputs = {"wbmp": big, "pbm": big, "xbm": big, "bmp": big, "png": small, "escpos": big,
              "c": small}
    pbms = {}
    for drawing in (big, small):
        pbms[drawing] = work / f"{drawing.stem}.pbm"
        subprocess.run([str(program), "convert", str(drawing), "pbm", str(pbms[drawing])],
                       check=True)
    commands = {"ours pbm (art-10m)": [str(program), "convert", str(small), "pbm",
                                       str(work / "small.pbm")]}
    for name, drawing in inputs.items():
        commands[f"ours {name} ({drawing.stem})"] = [str(program), "convert", str(drawing), name,
                                                     str(work / f"o.{name}")]
    for name, tool in NETPBM.items():
        commands[f"netpbm {name} ({inputs[name].stem})"] = [*tool, str(pbms[inputs[name]])]
    samples = {name: [] for name in commands}
    for _ in range(args.rounds):
        order = list(commands)
        random.shuffle(order)
        for name in order:
            samples[name].append(timed(commands[name]))
    print(f"As programs, medians of {args.rounds} interleaved rounds; \"pipeline\" is our PBM "
          "and netpbm's program after it, timed in the same round:\n")
    print("| command | median ms | peak RSS MB | pipeline ÷ ours | netpbm alone ÷ ours |")
    print("|---|---:|---:|---:|---:|")
    wbmp_rss = peak_rss_mb(commands[f"ours wbmp ({big.stem})"])
    for name, command in commands.items():
        ms = statistics.median(samples[name]) * 1000
        versus = alone = ""
        fmt = name.split()[1]
        netpbm = f"netpbm {fmt} ({inputs[fmt].stem})"
        if name.startswith("ours") and netpbm in commands:
            ours_pbm = samples[f"ours pbm ({inputs[fmt].stem})"]
            faster = statistics.median(
                (p + n) / o for p, n, o in zip(ours_pbm, samples[netpbm], samples[name]))
            alone = f"{statistics.median(n / o for n, o in zip(samples[netpbm], samples[name])):.2f}"
            versus = f"{faster:.2f}"
            goals.append((faster >= 2, f"{fmt}: {faster:.2f}x faster than our PBM and netpbm's "
                                       f"{NETPBM[fmt][0]} (goal >= 2x)"))
        rss = peak_rss_mb(command)
        print(f"| {name} | {ms:.1f} | {rss:.1f} | {versus} | {alone} |")
    print(f"\nWBMP's peak RSS on {big.stem}: {wbmp_rss:.1f} MB\n")
    for met, text in goals:
        print(f"- {'met' if met else 'MISSED'}: {text}")


if __name__ == "__main__":
    main()
