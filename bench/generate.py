#!/usr/bin/env python3
"""Writes the benchmark's inputs into a folder: deterministic text art (fixed seed).

  art-1k.txt, art-1m.txt, art-10m.txt, art-100m.txt   80-column art, LF line ends
  art-100m-crlf.txt                                   the same 100 MB art, CR LF line ends
  tall-10m.txt                                        10 MB of lines under 20 bytes
  wide-10m.txt                                        10 MB of lines of about 4000 bytes
"""
import random
import sys
from pathlib import Path

INK = "#@%*+=-:oOxX"
BACKGROUND = " ."


def line_pool(rng, count, low, high):
    """Lines of low..high bytes, mostly background, with runs of ink as art has them."""
    pool = []
    for _ in range(count):
        length = rng.randint(low, high)
        chars = []
        while len(chars) < length:
            run = rng.randint(1, 12)
            pick = rng.choice(INK) if rng.random() < 0.45 else rng.choice(BACKGROUND)
            chars.extend(pick * run)
        pool.append("".join(chars[:length]))
    return pool


def write_art(path, size, pool, rng, line_end="\n"):
    """Lines drawn from the pool until the file holds about size bytes."""
    out, written = [], 0
    while written < size:
        line = pool[rng.randrange(len(pool))] + line_end
        out.append(line)
        written += len(line)
    path.write_bytes("".join(out).encode("latin-1"))


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "bench-data")
    folder.mkdir(parents=True, exist_ok=True)
    art = line_pool(random.Random(1), 4096, 40, 80)
    for name, size in [("art-1k", 1 << 10), ("art-1m", 1 << 20), ("art-10m", 10 << 20),
                       ("art-100m", 100 << 20)]:
        write_art(folder / f"{name}.txt", size, art, random.Random(2))
    write_art(folder / "art-100m-crlf.txt", 100 << 20, art, random.Random(2), "\r\n")
    write_art(folder / "tall-10m.txt", 10 << 20, line_pool(random.Random(3), 4096, 1, 19),
              random.Random(4))
    write_art(folder / "wide-10m.txt", 10 << 20, line_pool(random.Random(5), 256, 3900, 4100),
              random.Random(6))


if __name__ == "__main__":
    main()
