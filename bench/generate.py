#!/usr/bin/env python3
"""Writes a seeded benchmark input to standard output.

Usage: generate.py full|small|window [N] [SEED]
  full:   header "N 1000000000", then values in [-2^31, 2^31-1], one space apart
  small:  header "N 1000000000", then values in [0, 1000], one per line
  window: header "N 250000", then values in [0, 1000], one per line: the
          window holds about 500 values and drops 0, 1 or 2 of them at 93% of
          the steps (more at the rest), at random: the count's costly path
"""

import random
import sys

LIMITS = {"full": 1_000_000_000, "small": 1_000_000_000, "window": 250_000}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in LIMITS:
        sys.exit(__doc__)
    kind = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_010
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    if kind == "full":
        values = (rng.randint(-2**31, 2**31 - 1) for _ in range(n))
        body = " ".join(map(str, values)) + "\n"
    else:
        values = (rng.randint(0, 1000) for _ in range(n))
        body = "\n".join(map(str, values)) + "\n"
    sys.stdout.write("%d %d\n" % (n, LIMITS[kind]))
    sys.stdout.write(body)


if __name__ == "__main__":
    main()
