#!/usr/bin/env python3
"""Writes a seeded benchmark input to standard output.

Usage: generate.py full|small|window|ones [N] [SEED]
  full:   header "N 1000000000", then values in [-2^31, 2^31-1], one space apart
  small:  header "N 1000000000", then values in [0, 1000], one per line: for
          N up to about 2,000,000 the sum of all of them (about 500 N) stays
          below m, so the window never shrinks
  window: header "N 250000", then values in [0, 1000], one per line: the
          window holds about 500 values and drops 0, 1 or 2 of them at 93% of
          the steps (more at the rest), at random: the count's costly path
  ones:   header "N 1000", then N values `1`, one per line (2 bytes a value:
          2^31-1 of them make 4.3 GB); the window holds 1,000 values. No
          randomness, so SEED does nothing; written in large repeated chunks

The values are written a block at a time, so that an input of 10^8 values
or more takes little memory; the bytes are the same whatever the block. Each
value is drawn as random.Random.randint draws it (getrandbits of the range's
bit length, drawn again while it is out of range), without randint's
overhead: the same bytes, about twice as fast.
"""

import random
import sys

LIMITS = {"full": 1_000_000_000, "small": 1_000_000_000, "window": 250_000,
          "ones": 1000}

# Values drawn and written at once.
BLOCK = 1 << 16
# Lines of the ones input written at once (4 MiB).
ONES = 1 << 21


def draw(rng, low, high, count):
    """`count` values in [low, high], the same as `count` calls of
    rng.randint(low, high)."""
    width = high - low + 1
    bits = width.bit_length()
    getrandbits = rng.getrandbits
    values = []
    append = values.append
    for _ in range(count):
        value = getrandbits(bits)
        while value >= width:
            value = getrandbits(bits)
        append(value)
    return values


def write_ones(out, n):
    """N lines of `1`, 4 MiB a write."""
    chunk = b"1\n" * ONES
    whole, rest = divmod(n, ONES)
    for _ in range(whole):
        out.write(chunk)
    out.write(chunk[:2 * rest])


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in LIMITS:
        sys.exit(__doc__)
    kind = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_010
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    out = sys.stdout.buffer
    out.write(b"%d %d\n" % (n, LIMITS[kind]))
    if kind == "ones":
        write_ones(out, n)
        out.flush()
        return
    if kind == "full":
        low, high, separator = -2**31, 2**31 - 1, b" "
        text = None
    else:
        low, high, separator = 0, 1000, b"\n"
        text = [b"%d" % value for value in range(low, high + 1)]
    for start in range(0, n, BLOCK):
        count = min(BLOCK, n - start)
        if start:
            out.write(separator)
        values = draw(rng, low, high, count)
        if text is None:
            out.write(separator.join([b"%d" % (v + low) for v in values]))
        else:
            out.write(separator.join([text[v] for v in values]))
    out.write(b"\n")
    out.flush()


if __name__ == "__main__":
    main()
