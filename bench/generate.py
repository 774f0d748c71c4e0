#!/usr/bin/env python3
"""Writes a seeded benchmark input to standard output.

Usage: generate.py full|small|window [N] [SEED]
  full:   header "N 1000000000", then values in [-2^31, 2^31-1], one space apart
  small:  header "N 1000000000", then values in [0, 1000], one per line: for
          N up to about 2,000,000 the sum of all of them (about 500 N) stays
          below m, so the window never shrinks
  window: header "N 250000", then values in [0, 1000], one per line: the
          window holds about 500 values and drops 0, 1 or 2 of them at 93% of
          the steps (more at the rest), at random: the count's costly path

The values are written a block at a time, so that an input of 10^8 values
or more takes little memory; the bytes are the same whatever the block.
"""

import random
import sys

LIMITS = {"full": 1_000_000_000, "small": 1_000_000_000, "window": 250_000}

# Values drawn and written at once.
BLOCK = 1 << 20


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in LIMITS:
        sys.exit(__doc__)
    kind = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_010
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    if kind == "full":
        low, high, separator = -2**31, 2**31 - 1, " "
    else:
        low, high, separator = 0, 1000, "\n"
    out = sys.stdout
    out.write("%d %d\n" % (n, LIMITS[kind]))
    for start in range(0, n, BLOCK):
        count = min(BLOCK, n - start)
        if start:
            out.write(separator)
        out.write(separator.join(
            [str(rng.randint(low, high)) for _ in range(count)]))
    out.write("\n")


if __name__ == "__main__":
    main()
