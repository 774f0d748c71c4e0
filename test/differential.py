#!/usr/bin/env python3
"""Differential test: runs windowcount on seeded random inputs of every shape,
with its own choice of block scan, count kernel and threads, and with each
other forced (see variants.py), and compares its output, error and exit status with a slow reference written from
the rules in this file. On non-negative input it also checks the count against
the definition: the number of runs whose sum is at most m.

Usage: differential.py EXE [EMULATOR...]
Environment: DIFFERENTIAL_CASES (default 1500),
DIFFERENTIAL_SEED (default 1).
"""

import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import zlib

import variants

MOD = 1_000_000_007
CAPACITY = 1_000_010
INT_MIN, INT_MAX = -2**31, 2**31 - 1
SPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"


class Reader:
    """scanf("%d"): skip white space, take one optional sign, then one or more
    digits. A sign with no digit after it is used up and the read fails; any
    other byte that stops a read is left where it is. A failed read keeps
    where its token starts and the token: the sign and digits of one out of
    range, up to white space for one that is not an integer. A strict reader
    takes a token only if it is an integer up to white space or the end."""

    def __init__(self, data, strict=False):
        self.data = data
        self.strict = strict
        self.pos = 0
        self.token_at = 0
        self.token = b""

    def peek(self, at=None):
        at = self.pos if at is None else at
        return self.data[at] if at < len(self.data) else None

    def next(self):
        """Returns ("value", v), ("not",), ("end",) or ("range",)."""
        while self.peek() is not None and self.peek() in SPACE:
            self.pos += 1
        if self.peek() is None:
            return ("end",)
        self.token_at = self.pos
        sign = 1
        if self.peek() in b"+-":
            sign = -1 if self.peek() == ord("-") else 1
            self.pos += 1
        start = self.pos
        while self.peek() is not None and self.peek() in DIGITS:
            self.pos += 1
        # Strict: the whole token up to white space, or it is no integer.
        whole = self.peek() is None or self.peek() in SPACE
        if self.pos == start or (self.strict and not whole):
            end = self.pos
            while self.peek(end) is not None and self.peek(end) not in SPACE:
                end += 1
            self.token = self.data[self.token_at:end]
            return ("not",)
        value = sign * int(self.data[start:self.pos])
        if not INT_MIN <= value <= INT_MAX:
            self.token = self.data[self.token_at:self.pos]
            return ("range",)
        return ("value", value)

    def where(self, name):
        """How a message names the token of the last failed read."""
        return "%s at byte %d: %s" % (name, self.token_at, quoted(self.token))


def quoted(token):
    """A token as the program's messages quote it: at most 32 bytes, those
    other than printable ASCII escaped."""
    text = "'"
    for byte in token[:32]:
        if byte in b"'\\":
            text += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            text += chr(byte)
        else:
            text += "\\x%02x" % byte
    return text + "'" + ("..." if len(token) > 32 else "")


def to_int32(x):
    x &= 0xFFFFFFFF
    return x - 2**32 if x >= 2**31 else x


def count(values, m):
    total, s, left = 0, 0, 0
    for right in range(1, len(values) + 1):
        s = to_int32(s + values[right - 1])
        while m < s and left < right:
            s = to_int32(s - values[left])
            left += 1
        total = (total + right - left) % MOD
    return total


def parse(data, max_values=None, strict=False):
    """Returns (m, values), or (stdout, stderr, status) of a failed run, for
    a run with --max-values=`max_values`, if given, and --strict if
    `strict`."""
    def fail(text):
        return (b"", ("windowcount: " + text + "\n").encode(), 1)

    reader = Reader(data, strict)
    header = []
    for name, missing in (("n", "the input is empty: expected n and m"),
                          ("m", "the input ends after n: expected m")):
        got = reader.next()
        if got[0] == "end":
            return fail(missing)
        if got[0] == "not":
            bom = name == "n" and reader.token.startswith(b"\xef\xbb\xbf")
            return fail(reader.where(name) + " is not an integer"
                        + (": the input starts with a UTF-8 byte order mark"
                           if bom else ""))
        if got[0] == "range":
            return fail(reader.where(name)
                        + " is outside the 32-bit signed range")
        header.append(got[1])
    n, m = header
    if max_values is None and n > CAPACITY:
        return fail("n is %d, more than the %d values it holds by default "
                    "(--max-values raises the limit)" % (n, CAPACITY))
    if max_values is not None and n > max_values:
        return fail("n is %d, more than --max-values=%d" % (n, max_values))
    values = []
    for k in range(max(n, 0)):
        got = reader.next()
        if got[0] == "range":
            return fail(reader.where("value #%d" % (k + 1))
                        + " is outside the 32-bit signed range")
        if strict and got[0] == "not":
            return fail(reader.where("value #%d" % (k + 1))
                        + " is not an integer")
        if strict and got[0] == "end":
            return fail("the input ends after %d of %d values" % (k, n))
        values.append(got[1] if got[0] == "value" else 0)
    return m, values


def runs_within(values, m):
    return sum(1 for l in range(len(values)) for r in range(l, len(values))
               if sum(values[l:r + 1]) <= m) % MOD


def random_int(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return rng.choice([INT_MIN, INT_MAX, 0, -1, 1, INT_MIN + 1, INT_MAX - 1])
    if kind == 1:
        return rng.randint(INT_MIN, INT_MAX)
    if kind == 2:
        return rng.randint(-20, 20)
    return rng.randint(0, 12)


def write_int(rng, value):
    text = str(abs(value))
    if rng.random() < 0.1:
        text = "0" * rng.randint(1, 12) + text
    if value < 0:
        text = "-" + text
    elif rng.random() < 0.1:
        text = "+" + text
    return text.encode()


def separator(rng):
    if rng.random() < 0.8:
        return rng.choice([b" ", b"\n", b"\r\n"])
    return bytes(rng.choice(SPACE) for _ in range(rng.randint(1, 4)))


def random_input(rng):
    n = rng.choice([rng.randint(0, 12), rng.randint(0, 40), rng.randint(-3, 3)])
    if rng.random() < 0.5:
        m = rng.randint(0, 40)
    else:
        m = random_int(rng)
    values = [random_int(rng) for _ in range(max(n, 0) + rng.randint(-2, 3))]
    tokens = [write_int(rng, n), write_int(rng, m)]
    tokens += [write_int(rng, v) for v in values]
    if rng.random() < 0.15:
        # Garbage: a lone sign, a letter, a control byte, a Unicode minus, a
        # quote, a long token, or a number past the 32-bit range.
        junk = rng.choice([b"-", b"+", b"x", b"--5", b"+-3", b"\x1a", b"\x00",
                           b"12ab", b"2147483648", b"-2147483649",
                           b"99999999999999999999", b"-", b"\xe2\x88\x925",
                           b"'\\", b"y" * 40, b"1" * 40])
        tokens.insert(rng.randrange(len(tokens) + 1), junk)
    if rng.random() < 0.1:
        # An integer with more after it: scanf reads the integer, --strict
        # takes the whole token.
        k = rng.randrange(len(tokens))
        tokens[k] += rng.choice([b".5", b"x", b",2", b"-3", b"+1", b"e3"])
    data = separator(rng).join(tokens)
    if rng.random() < 0.3:
        data = separator(rng) + data
    if rng.random() < 0.5:
        data += separator(rng)
    if rng.random() < 0.1:
        data = data[:rng.randrange(len(data) + 1)]
    if rng.random() < 0.02:
        data = b"\xef\xbb\xbf" + data  # a UTF-8 byte order mark
    return data


def large_input(rng, k):
    """(input, --max-values) for more values than the default limit: n from
    1,000,011 to 2,000,000 with a limit at or above it, windows short (the
    k-th for even k) or as long as the input, the values all there or cut
    short (the rest are zeros) or followed by more, now and then a stray byte
    among them."""
    n = rng.randint(CAPACITY + 1, 2 * CAPACITY)
    limit = rng.choice([n, n + rng.randint(1, 1000), INT_MAX])
    m = rng.choice([rng.randint(0, 5000), rng.randint(-5, 5)])
    if k % 2 == 1:
        # A window that never shrinks outgrows the memory that the default
        # limit's values fit in.
        m = rng.randint(10**9, INT_MAX)
    present = rng.choice([n, rng.randint(0, n), rng.randint(0, 100),
                          n + rng.randint(1, 5000)])
    values = [rng.randint(0, 12) if rng.random() < 0.9 else rng.randint(-20, 20)
              for _ in range(present)]
    tokens = [b"%d" % n, b"%d" % m] + [b"%d" % v for v in values]
    if rng.random() < 0.3:
        tokens.insert(rng.randrange(2, len(tokens) + 1), b"x")
    return b" ".join(tokens), limit


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    emulator = sys.argv[2:]
    command = emulator + [sys.argv[1]]
    cases = int(os.environ.get("DIFFERENTIAL_CASES", "1500"))
    rng = random.Random(int(os.environ.get("DIFFERENTIAL_SEED", "1")))
    # Every third small input is read with --strict too.
    inputs = [(random_input(rng), None, k % 3 == 2) for k in range(cases)]
    # A few above the default limit, with --max-values; fewer under an
    # emulator, where each takes seconds.
    inputs += [large_input(rng, k) + (False,)
               for k in range(2 if emulator else 4)]
    ways = variants.variants(command)
    runs = [(case, way) for way in ways for case in inputs]

    def run(job):
        (data, limit, strict), (_, env) = job
        args = [] if limit is None else ["--max-values=%d" % limit]
        args += ["--strict"] if strict else []
        # Every other input comes as a regular file, which is read in blocks
        # on several threads, and the rest through a pipe.
        if zlib.crc32(data) % 2 == 0:
            result = variants.run(command + args, bool(emulator), input=data,
                                  capture_output=True, env=env)
        else:
            with tempfile.TemporaryFile() as file:
                file.write(data)
                result = variants.run(command + args, bool(emulator),
                                      prepare=lambda: file.seek(0),
                                      stdin=file, capture_output=True,
                                      env=env)
        return result.stdout, result.stderr, result.returncode

    wanted = {}

    def want_for(data, limit, strict):
        """The reference's outcome, and the definition's count where it
        applies, made once for each input."""
        key = (data, limit, strict)
        if key not in wanted:
            parsed = parse(data, limit, strict)
            if len(parsed) == 3:
                wanted[key] = (parsed, None)
            else:
                m, values = parsed
                runs = None
                if (len(values) <= 200 and m >= 0
                        and min(values, default=0) >= 0
                        and sum(values) <= INT_MAX):
                    runs = str(runs_within(values, m)).encode()
                wanted[key] = ((str(count(values, m)).encode(), b"", 0), runs)
        return wanted[key]

    passed = failed = 0
    # Fewer at once under an emulator, which starts slowly and, with many
    # processes, unreliably.
    workers = 2 if emulator else os.cpu_count() or 2
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for ((data, limit, strict), (label, _)), got in zip(
                runs, pool.map(run, runs)):
            want, runs_count = want_for(data, limit, strict)
            problems = []
            if runs_count is not None and got[0] != runs_count:
                problems.append("got %r, runs within the limit %r"
                                % (got[0], runs_count))
            if got != want:
                problems.append("got %r, want %r" % (got, want))
            if problems:
                failed += 1
                if failed <= 5:
                    print("FAIL input %r, --max-values %s%s, %s: %s"
                          % (data[:200], limit, ", --strict" if strict else "",
                             label, "; ".join(problems)))
            else:
                passed += 1
    print("differential, %s: %d passed, %d failed"
          % (", ".join(label for label, _ in ways), passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
