#!/usr/bin/env python3
"""Times a photo made into a dithered drawing, as the playground asks of the npm package's module.

picture_convert.cpp (pictureToDrawing on a generated RGBA picture, in-process) is
built twice: natively against the default build's libraries, and with emcc (-O3 -msimd128, the
flags of the wasm preset) for Node. Every round runs each build on each case once, in a new
random order, and the table shows the medians over the rounds of each run's median conversion.
The cases: a 4000 x 3000 photo to 128 x 64 by each method and fit, and to 384 x 288; a
tall picture one pixel wide to 384 x 64. Every case must draw the same ink pixels on both
builds. Ends with the goal, met or missed: each dithered 128 x 64 drawing of the photo within
the page's budget of 50 ms, natively and in Node.

Needs a built build/ (cmake --workflow --preset default), c++, emcc and node.

Usage: bench/picture.py [--rounds N] [--runs N]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
PICTURE = (4000, 3000)
GOAL_MS = 50
METHODS = {"threshold": 0, "Floyd-Steinberg": 1, "Atkinson": 2, "Bayer 4x4": 3, "Bayer 8x8": 4}
FITS = {"fit": 0, "fill": 1, "stretch": 2}
# Every method at 128 x 64 fitted, Floyd-Steinberg filled and stretched, and a target as wide
# as a receipt printer's line: from the photo, and from a tall picture one pixel wide (the
# order of the passes: widening each of its rows first would take tens of seconds).
CASES = [(method, "fit", 128, 64, *PICTURE) for method in METHODS] + [
    ("Floyd-Steinberg", "fill", 128, 64, *PICTURE), ("Floyd-Steinberg", "stretch", 128, 64, *PICTURE),
    ("Floyd-Steinberg", "fit", 384, 288, *PICTURE),
    ("Floyd-Steinberg", "stretch", 384, 64, 1, 4000000)]
INCLUDES = [SOURCE / module / "include" for module in ["bitmap", "picture", "wbmptotext"]]


def build(work):
    native = work / "picture_convert"
    libraries = [SOURCE / "build" / path for path in [
        "picture/libpicture.a", "wbmptotext-build/libwbmptotext_lib.a", "fileio/libfileio.a",
        "bitmap/librasterquill_bitmap.a"]]
    for library in libraries:
        if not library.exists():
            sys.exit(f"bench: build first: cmake --workflow --preset default ({library})")
    includes = [f"-I{path}" for path in INCLUDES]
    subprocess.run(["c++", "-O2", "-std=c++20", *includes, "-o", native,
                    HERE / "picture_convert.cpp", *libraries], check=True)
    wasm = work / "picture_convert.js"
    sources = [SOURCE / "picture/picture.cpp", SOURCE / "bitmap/bitmap.cpp",
               SOURCE / "wbmptotext/drawing.cpp"]
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    subprocess.run(["emcc", "-O3", "-std=c++20", "-msimd128", "-msse2", *includes,
                    "-sALLOW_MEMORY_GROWTH=1", "-sNODERAWFS=1", "-o", wasm,
                    HERE / "picture_convert.cpp", *sources], check=True, env=env)
    return {"native": [str(native)], "wasm in Node": ["node", "--no-experimental-fetch", str(wasm)]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--runs", type=int, default=21, help="conversions a run of a build")
    args = parser.parse_args()
    shuffle = random.Random(1)
    with tempfile.TemporaryDirectory() as work:
        builds = build(Path(work))
        times = {(b, c): [] for b in builds for c in CASES}
        ink = {}
        for _ in range(args.rounds):
            order = list(times)
            shuffle.shuffle(order)
            for b, case in order:
                method, fit, tw, th, pw, ph = case
                argv = builds[b] + [str(v) for v in [pw, ph, tw, th, METHODS[method], FITS[fit],
                                                    args.runs]]
                ran = subprocess.run(argv, check=True, capture_output=True, text=True)
                seconds, pixels = ran.stdout.split()
                times[(b, case)].append(float(seconds))
                ink.setdefault(case, set()).add(int(pixels))
    print(f"{args.rounds} rounds of {args.runs} conversions a run\n")
    print("| picture | target | method | fit | native ms | wasm in Node ms | ink pixels |")
    print("|---|---|---|---|---:|---:|---:|")
    goals = []
    for case in CASES:
        method, fit, tw, th, pw, ph = case
        ms = {b: statistics.median(times[(b, case)]) * 1000 for b in builds}
        same = len(ink[case]) == 1
        print(f"| {pw} x {ph} | {tw} x {th} | {method} | {fit} | {ms['native']:.1f} "
              f"| {ms['wasm in Node']:.1f} "
              f"| {'/'.join(str(v) for v in sorted(ink[case]))}{'' if same else ' DIFFER'} |")
        if not same:
            goals.append((f"{pw} x {ph} to {tw} x {th}: the builds drew different pixels", False))
        if (tw, th, pw, ph) == (128, 64, *PICTURE) and method != "threshold":
            worst = max(ms.values())
            goals.append((f"{method} {fit} 128 x 64: {worst:.1f} ms at most (goal <= {GOAL_MS} ms)",
                          worst <= GOAL_MS))
    print()
    for text, met in goals:
        print(f"- {'met' if met else 'MISSED'}: {text}")
    return 0 if all(met for _, met in goals) else 1


if __name__ == "__main__":
    sys.exit(main())
