#!/usr/bin/env python3
"""Runs the built windowcount on small inputs and checks the exact bytes of
standard output and standard error, and the exit status; then its command
line, and where it leaves the offset of a regular file on standard input.

Usage: end_to_end.py [--check=NAME] EXE [EMULATOR...]

With --check, runs only the check NAME (one of LIMIT_CHECKS, which the full
run leaves out) with each variant, and exits with status 77 if that check
cannot run here.
"""

import errno
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import differential
import variants

N_MAX = 1_000_010
MOD = 1_000_000_007


def error(text):
    return ("windowcount: " + text + "\n").encode()


def usage_error(text):
    return error(text + "\nTry 'windowcount --help'.")


def version():
    cmake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                         "CMakeLists.txt")
    with open(cmake) as lists:
        return re.search(r"project\(windowcount VERSION (\S+)",
                         lists.read()).group(1)


def closing(values, size, then=b""):
    """What --progress writes on standard error where it is not a terminal:
    the closing line, of `values` values and `size` bytes read (any number
    if None), and then `then`."""
    size = rb"\d+" if size is None else b"%d" % size
    return re.compile(
        b"%d value%s, " % (values, b"" if values == 1 else b"s") + size
        + rb" bytes? in \d+\.\d{3} s, \d+(\.\d+)? MB/s\n"
        + re.escape(then))


def matches(want, got):
    """Whether `got` is the bytes `want`, or matches it if it is a pattern."""
    if isinstance(want, re.Pattern):
        return want.fullmatch(got) is not None
    return got == want


# name, standard input, standard output, standard error, exit status
ROWS = [
    ("example", b"3 5\n1 2 3\n", b"5", b"", 0),
    ("one line", b"3 5 1 2 3", b"5", b"", 0),
    ("split over lines", b"3\n5\n\n1\n2\n   3\n", b"5", b"", 0),
    ("crlf", b"3 5\r\n1 2 3\r\n", b"5", b"", 0),
    ("five ones", b"5 3\n1 1 1 1 1\n", b"12", b"", 0),
    ("zeros count", b"4 0\n0 0 1 0\n", b"4", b"", 0),
    ("value above limit", b"1 0\n1\n", b"0", b"", 0),
    ("negative value", b"2 3\n5 -4\n", b"1", b"", 0),
    ("wrap around", b"3 2147483647\n2147483647 1 5\n", b"6", b"", 0),
    ("negative limit", b"3 -1\n-1 5 -3\n", b"2", b"", 0),
    ("n zero", b"0 5\n", b"0", b"", 0),
    ("n negative", b"-3 5\n1 2 3\n", b"0", b"", 0),
    ("tokens after the last value", b"3 5\n1 2 3\n4 5 x 99999999999", b"5", b"", 0),
    ("missing values are zero", b"3 5\n1 2", b"6", b"", 0),
    ("garbage stops every later read", b"4 100\n1 x 2 3\n", b"10", b"", 0),
    ("lone sign is consumed", b"4 100\n1 - 2 3\n", b"10", b"", 0),
    # The README's pair: over 1 0 0 0, and over 1 0 2 3.
    ("README: garbage", b"4 3 1 x 2 3", b"10", b"", 0),
    ("README: lone sign", b"4 3 1 - 2 3", b"7", b"", 0),
    ("decimal point stops the reads", b"3 5 1.5 2", b"6", b"", 0),
    ("unicode minus stops the reads", b"3 5 1 \xe2\x88\x922 3", b"6", b"",
     0),
    # Three runs sum to at most m, each value alone; but the sums wrap
    # around to negative numbers, and the count is 6.
    ("sums past 2^31 wrap", b"3 2000000000\n2000000000 2000000000 2000000000",
     b"6", b"", 0),
    ("ctrl-z stops every later read", b"3 5\r\n1\x1a2 3\r\n", b"6", b"", 0),
    ("leading zeros and plus", b"+003 0005 +01 -0 0002", b"6", b"", 0),
    ("empty", b"", b"", error("the input is empty: expected n and m"), 1),
    ("blank", b" \r\n\t\n", b"", error("the input is empty: expected n and m"), 1),
    ("only n", b"3\n", b"", error("the input ends after n: expected m"), 1),
    ("n not an integer", b"three 5 1 2 3", b"",
     error("n at byte 0: 'three' is not an integer"), 1),
    ("ctrl-z in header", b"\x1a3 5 1 2 3", b"",
     error("n at byte 0: '\\x1a3' is not an integer"), 1),
    ("m not an integer", b"3 x 1 2 3", b"",
     error("m at byte 2: 'x' is not an integer"), 1),
    ("comment line", b"# counts\n3 5 1 2 3", b"",
     error("n at byte 0: '#' is not an integer"), 1),
    ("byte order mark", b"\xef\xbb\xbf3 5\n1 2 3\n", b"",
     error("n at byte 0: '\\xef\\xbb\\xbf3' is not an integer: the input "
           "starts with a UTF-8 byte order mark"), 1),
    ("quote and backslash escaped", b" 3 'a\\b 1", b"",
     error("m at byte 3: '\\'a\\\\b' is not an integer"), 1),
    ("n out of range", b"2147483648 5", b"",
     error("n at byte 0: '2147483648' is outside the 32-bit signed range"), 1),
    ("m out of range", b"1 -2147483649 1", b"",
     error("m at byte 2: '-2147483649' is outside the 32-bit signed range"),
     1),
    ("value out of range", b"3 5\n1 2 4294967296\n", b"",
     error("value #3 at byte 8: '4294967296' is outside the 32-bit signed "
           "range"), 1),
    ("value out of range after values", b"4 5\n1 2 4294967296 3\n", b"",
     error("value #3 at byte 8: '4294967296' is outside the 32-bit signed "
           "range"), 1),
    ("README: value out of range", b"2 5 1 2147483648", b"",
     error("value #2 at byte 6: '2147483648' is outside the 32-bit signed "
           "range"), 1),
    ("long token cut", b"1 5 -" + b"0" * 40 + b"4294967296", b"",
     error("value #1 at byte 4: '-" + "0" * 31 + "'... is outside the 32-bit "
           "signed range"), 1),
    ("above the default limit", b"1000011 5\n1\n", b"",
     error("n is 1000011, more than the 1000010 values it holds by default "
           "(--max-values raises the limit)"), 1),
]


def zeros_then_one(n):
    """n values of 0 but the last, a 1 over the limit 0: each window of zeros
    counts, and the last value (read only if all n are held) adds 0."""
    text = b"%d 0\n" % n + b"0 " * (n - 1) + b"1\n"
    return text, b"%d" % ((n - 1) * n // 2 % MOD)


# Rows with --max-values, run with each variant: name, arguments, standard
# input, standard output, standard error, exit status.
MAX_VALUES_ROWS = [
    ("--max-values below the default", ["--max-values=5"], b"5 3 1 1 1 1 1",
     b"12", b"", 0),
    ("n above --max-values", ["--max-values=4"], b"5 3 1 1 1 1 1", b"",
     error("n is 5, more than --max-values=4"), 1),
    ("--max-values as two arguments", ["--max-values", "0"], b"0 5", b"0",
     b"", 0),
    ("more values than the default", ["--max-values=1200000"],
     *zeros_then_one(1_200_000), b"", 0),
    ("huge n, short input, answers at once", ["--max-values=2147483647"],
     b"2147483647 5\n1 2 3\n", b"851567560", b"", 0),
    ("huge n, negative limit empties the window", ["--max-values=2147483647"],
     b"2147483647 -1\n3 x", b"0", b"", 0),
]


# Rows with --newline, --strict and --threads, run with each variant: name,
# arguments, standard input, standard output, standard error, exit status.
OPTION_ROWS = [
    ("--newline", ["--newline"], b"3 5\n1 2 3\n", b"5\n", b"", 0),
    ("--newline by a prefix", ["--new"], b"3 5 1 2 3", b"5\n", b"", 0),
    ("--newline on an error", ["--newline"], b"3 x", b"",
     error("m at byte 2: 'x' is not an integer"), 1),
    ("--strict, all values there", ["--strict"], b"3 5 1 2 3", b"5", b"", 0),
    ("--strict, tokens after the last value", ["--strict"],
     b"3 5 1 2 3 x - y", b"5", b"", 0),
    ("--strict, negative n", ["--strict"], b"-3 5", b"0", b"", 0),
    ("--strict, not an integer", ["--strict"], b"3 5 1 x 3", b"",
     error("value #2 at byte 6: 'x' is not an integer"), 1),
    ("--strict, lone sign", ["--strict"], b"4 100\n1 - 2 3\n", b"",
     error("value #2 at byte 8: '-' is not an integer"), 1),
    # A token is an integer whole, up to white space, or it is not one.
    ("--strict, decimal point", ["--strict"], b"3 5 1 2.5 3", b"",
     error("value #2 at byte 6: '2.5' is not an integer"), 1),
    ("--strict, letter after digits", ["--strict"], b"3 5 1 2x 3", b"",
     error("value #2 at byte 6: '2x' is not an integer"), 1),
    ("--strict, comma", ["--strict"], b"3 5 1,2 3 4", b"",
     error("value #1 at byte 4: '1,2' is not an integer"), 1),
    ("--strict, sign after digits", ["--strict"], b"3 5 1 2-3 4", b"",
     error("value #2 at byte 6: '2-3' is not an integer"), 1),
    ("--strict, lone plus", ["--strict"], b"3 5 1 + 3", b"",
     error("value #2 at byte 6: '+' is not an integer"), 1),
    ("--strict, hexadecimal", ["--strict"], b"2 5 0x10 2", b"",
     error("value #1 at byte 4: '0x10' is not an integer"), 1),
    ("--strict, byte order mark before a value", ["--strict"],
     b"2 5 \xef\xbb\xbf1 2", b"",
     error("value #1 at byte 4: '\\xef\\xbb\\xbf1' is not an integer"), 1),
    ("--strict, the n-th token followed by letters", ["--strict"],
     b"3 5 1 2 3abc", b"", error("value #3 at byte 8: '3abc' is not an "
                                 "integer"), 1),
    ("--strict, the n-th token then white space", ["--strict"],
     b"3 5 1 2 3\tabc", b"5", b"", 0),
    ("--strict, n followed by a letter", ["--strict"], b"3x 5 1 2 3", b"",
     error("n at byte 0: '3x' is not an integer"), 1),
    ("--strict, m with a decimal point", ["--strict"], b"3 5.0 1 2 3", b"",
     error("m at byte 2: '5.0' is not an integer"), 1),
    ("--strict, out of range with a letter", ["--strict"],
     b"2 5 1 99999999999x", b"",
     error("value #2 at byte 6: '99999999999x' is not an integer"), 1),
    # Without --strict the same inputs are read as scanf reads them.
    ("decimal point, not strict", [], b"3 5 1 2.5 3", b"6", b"", 0),
    ("sign after digits, not strict", [], b"3 5 1 2-3 4", b"6", b"", 0),
    ("the n-th token followed by letters, not strict", [], b"3 5 1 2 3abc",
     b"5", b"", 0),
    ("--strict, unicode minus", ["--strict"], b"3 5 1 \xe2\x88\x922 3", b"",
     error("value #2 at byte 6: '\\xe2\\x88\\x922' is not an integer"), 1),
    ("--strict, ctrl-z", ["--strict"], b"3 5\r\n1\x1a2 3\r\n", b"",
     error("value #1 at byte 5: '1\\x1a2' is not an integer"), 1),
    ("--strict, long token cut", ["--strict"], b"2 5 1 " + b"y" * 40, b"",
     error("value #2 at byte 6: '" + "y" * 32 + "'... is not an integer"), 1),
    ("--strict, input ends early", ["--strict"], b"3 5 1 2", b"",
     error("the input ends after 2 of 3 values"), 1),
    ("--strict, only white space after the header", ["--strict"],
     b"3 5\n\n", b"", error("the input ends after 0 of 3 values"), 1),
    ("--strict, huge n, short input", ["--strict", "--max-values=2147483647"],
     b"2147483647 5\n1 2 3\n", b"",
     error("the input ends after 3 of 2147483647 values"), 1),
    ("--strict by a prefix, with --newline", ["--s", "--newline"],
     b"3 5 1 2 3", b"5\n", b"", 0),
    ("--threads=1", ["--threads=1"], b"3 5 1 2 3", b"5", b"", 0),
    ("--threads 0, the own choice", ["--threads", "0"], b"3 5 1 2 3", b"5",
     b"", 0),
    ("-T 3", ["-T", "3"], b"3 5 1 2 3", b"5", b"", 0),
    ("-T8", ["-T8"], b"3 5 1 2 3", b"5", b"", 0),
    ("--thr=+2", ["--thr=+2"], b"3 5 1 2 3", b"5", b"", 0),
    # Standard error is a pipe here: the closing line and nothing more.
    ("--progress, a short run", ["--progress"], b"3 5 1 2 3", b"5",
     closing(3, 9), 0),
    ("--progress by a prefix, with --newline", ["--p", "--newline"],
     b"3 5\n1 2 3\n", b"5\n", closing(3, 10), 0),
    ("--progress on an error: the closing line, then the error", ["--progress"],
     b"3 5 1 99999999999", b"", closing(1, 17, error(
         "value #2 at byte 6: '99999999999' is outside the 32-bit signed "
         "range")), 1),
]

# One line of --progress on a terminal: values read (of n, once the header
# is in), bytes read (of the input's size, where it is known), the rate of
# late or "stalled", and the time left where the size tells it; the fields
# after the values as the terminal's width leaves room for them.
PROGRESS_LINE = re.compile(
    rb"\d+( of \d+)? values(, \d+(\.\d)? [kMGTPE]?B (read|of \d+(\.\d)? "
    rb"[kMGTPE]?B))?(, (\d+(\.\d+)? MB/s|stalled))?(, (\d+:)?\d?\d:\d\d left)?")


def full_store_case():
    return ("full store", *zeros_then_one(N_MAX), b"", 0)


def long_tokens_case():
    # 40 ten-digit values, the third out of range: the block scan takes them
    # two at a time with a range check.
    tokens = [b"%d" % (1_000_000_000 + k) for k in range(40)]
    tokens[2] = b"4294967296"
    return ("out of range among long values", b"40 5\n" + b" ".join(tokens),
            b"", error("value #3 at byte 27: '4294967296' is outside the "
                       "32-bit signed range"), 1)


def token_across_a_read_case():
    # A token that is not an integer over bytes 65,520 to 65,549: a read of
    # 64 KiB, or of any size a little under it, ends inside it.
    head = b"40000 5\n"
    ones = (65_520 - len(head)) // 2
    token = b"9" * 9 + b"." + b"5" * 20
    data = head + b"1 " * ones + token + b" 1" * 9000
    index = ones + 1
    return ("--strict, a token across a 64 KiB read", ["--strict"], data, b"",
            error("value #%d at byte %d: '%s' is not an integer"
                  % (index, len(head) + 2 * ones, token.decode())), 1)


def unknown_name_case(variable, kind, names):
    return ("unknown " + kind, b"3 5\n1 2 3\n", b"",
            error("%s=foo: unknown or unsupported %s; this processor runs: %s"
                  % (variable, kind, " ".join(names))), 1)


SAMPLE = b"3 5\n1 2 3\n"


def threaded_input():
    """Enough values for the program to start its threads on its own, and
    the count over them: 250,000 ones with m = 1000 make windows of 1000."""
    n, m = 250_000, 1000
    total = sum(min(k, m) for k in range(1, n + 1))
    return b"%d %d\n" % (n, m) + b"1 " * n, b"%d" % (total % MOD)

# The files the command-line rows name, made in a scratch directory that is
# the program's working directory; "dir" is a directory there too.
FILES = {
    "sample.txt": SAMPLE,
    "bad.txt": b"3 x 1 2 3",
    "-x": b"1 1 1",
    "données ü.txt": b"2 3\n1 2\n",
    "new\nline.txt": SAMPLE,
    "bad\nline.txt": b"3 x 1 2 3",
}

# Stands for the --help text: a usage line first, then what it reads and
# writes, the error line and the exit statuses.
HELP = object()


def help_ok(out):
    return (out.startswith(b"Usage: windowcount [OPTION]... [FILE]...\n")
            and b"--max-values=N" in out and b"--newline" in out
            and b"--strict" in out and b"-T, --threads=N" in out
            and b"--progress" in out
            and b" %d;" % N_MAX in out
            and out.endswith(b"\n") and b"standard input" in out
            and b"'windowcount: ...' on standard error" in out
            and re.search(rb"Exit status: 0 .*1 .*2 ", out, re.DOTALL))


# Stands for the --version text: the version line, then the build, the
# variants this processor runs and those chosen, and the processors.
VERSION = object()


def version_ok(out):
    lines = out.decode("utf-8", "replace").split("\n")
    return (len(lines) == 7 and lines[0] == "windowcount " + version()
            and lines[1].startswith("Built with ")
            and re.fullmatch(r"Scans this processor runs:( \w+)+ "
                             r"\(chosen: \w+\)", lines[2]) is not None
            and re.fullmatch(r"Count kernels this processor runs:( \w+)+ "
                             r"\(chosen: \w+\)", lines[3]) is not None
            and re.fullmatch(r"Processors this process may use: [1-9]\d*",
                             lines[4]) is not None
            and lines[5].startswith("Threads: ") and lines[6] == "")


def quoted_name(name):
    """A file's name as the messages quote it: as tokens are quoted (the
    names here are shorter than a token's 32 bytes)."""
    return differential.quoted(name.encode())


def cannot_open(name, code):
    return error("cannot open %s: %s" % (quoted_name(name), os.strerror(code)))


# name, arguments, standard input, standard output, standard error, status
ARGUMENT_ROWS = [
    ("-h", ["-h"], b"", HELP, b"", 0),
    ("--help", ["--help"], SAMPLE, HELP, b"", 0),
    ("--help after the operand", ["sample.txt", "--help"], b"", HELP, b"", 0),
    ("--version", ["--version"], b"", VERSION, b"", 0),
    ("-V", ["-V"], b"", VERSION, b"", 0),
    # The first of --help and --version acts; the rest is not read.
    ("--help then operands", ["--help", "a", "b"], b"", HELP, b"", 0),
    ("--version then --help", ["--version", "--help"], b"", VERSION, b"", 0),
    ("--help then --version", ["--help", "-V"], b"", HELP, b"", 0),
    ("-V after a file", ["sample.txt", "-V"], b"", VERSION, b"", 0),
    ("--help before a usage error", ["--help", "--foo"], b"", HELP, b"", 0),
    ("-h first among short options", ["-hx"], b"", HELP, b"", 0),
    ("unknown short option", ["-x"], SAMPLE, b"",
     usage_error("unknown option '-x'"), 2),
    ("unknown long option", ["--foo"], SAMPLE, b"",
     usage_error("unknown option '--foo'"), 2),
    ("usage error before --help", ["--foo", "--help"], b"", b"",
     usage_error("unknown option '--foo'"), 2),
    ("usage error before -h", ["-xh"], b"", b"",
     usage_error("unknown option '-x'"), 2),
    # Several FILEs: a line "COUNT FILE" each; one that fails gives its error
    # line, naming it, and the others are still counted.
    ("two files", ["sample.txt", "données ü.txt"], b"",
     "5 sample.txt\n3 données ü.txt\n".encode(), b"", 0),
    ("- among files", ["-", "sample.txt"], b"2 3 1 2", b"3 -\n5 sample.txt\n",
     b"", 0),
    ("several files, some fail", ["bad.txt", "sample.txt", "missing.txt",
                                  "--", "-x"], b"",
     b"5 sample.txt\n1 -x\n",
     error("'bad.txt': m at byte 2: 'x' is not an integer")
     + cannot_open("missing.txt", errno.ENOENT), 1),
    ("several files, --newline and --strict", ["--newline", "--strict",
                                               "sample.txt", "sample.txt"],
     b"", b"5 sample.txt\n5 sample.txt\n", b"", 0),
    ("several files, standard input short", ["sample.txt", "-"], b"3 5 1 2",
     b"5 sample.txt\n6 -\n", b"", 0),
    ("several files, standard input fails, strict",
     ["--strict", "sample.txt", "-", "--max-values=2"], b"3 5 1 2", b"",
     error("'sample.txt': n is 3, more than --max-values=2")
     + error("standard input: n is 3, more than --max-values=2"), 1),
    ("file operand", ["sample.txt"], b"", b"5", b"", 0),
    ("file operand, standard input unread", ["sample.txt"], b"1 1 7", b"5",
     b"", 0),
    ("file operand with an error", ["bad.txt"], b"", b"",
     error("m at byte 2: 'x' is not an integer"), 1),
    ("- is standard input", ["-"], SAMPLE, b"5", b"", 0),
    ("-- alone", ["--"], SAMPLE, b"5", b"", 0),
    ("-- ends the options", ["--", "-x"], SAMPLE, b"1", b"", 0),
    ("an option after -- is a file", ["--", "--version"], b"", b"",
     cannot_open("--version", errno.ENOENT), 1),
    ("missing file", ["missing.txt"], SAMPLE, b"",
     cannot_open("missing.txt", errno.ENOENT), 1),
    ("non-ASCII file name", ["données ü.txt"], b"", b"3", b"", 0),
    ("missing non-ASCII file", ["ü missing.txt"], b"", b"",
     cannot_open("ü missing.txt", errno.ENOENT), 1),
    ("--max-values not a number", ["--max-values=x"], SAMPLE, b"",
     usage_error("--max-values: 'x' is not a number from 0 to 2147483647"),
     2),
    ("--max-values negative", ["--max-values=-1"], SAMPLE, b"",
     usage_error("--max-values: '-1' is not a number from 0 to 2147483647"),
     2),
    ("--max-values above 2^31 - 1", ["--max-values", "2147483648"], SAMPLE,
     b"", usage_error("--max-values: '2147483648' is not a number from 0 to "
                      "2147483647"), 2),
    ("--max-values without a number", ["--max-values"], SAMPLE, b"",
     usage_error("option '--max-values' needs a number"), 2),
    ("--max-values=N after the operand", ["sample.txt", "--max-values=2"],
     b"", b"", error("n is 3, more than --max-values=2"), 1),
    ("README: n above --max-values", ["--max-values=1000000"],
     b"5000000 3 1 2 3", b"", error("n is 5000000, more than "
                                     "--max-values=1000000"), 1),
    # Long options by any prefix that names no other one; numbers with '+'.
    ("--hel", ["--hel"], b"", HELP, b"", 0),
    ("--h", ["--h"], b"", HELP, b"", 0),
    ("--ver", ["--ver"], b"", VERSION, b"", 0),
    ("--max=N", ["--max=2", "sample.txt"], b"", b"",
     error("n is 3, more than --max-values=2"), 1),
    ("--max N", ["--max", "3", "sample.txt"], b"", b"5", b"", 0),
    ("--max-values=+N", ["--max-values=+5"], SAMPLE, b"5", b"", 0),
    ("--max-values +N", ["--max-values", "+005"], SAMPLE, b"5", b"", 0),
    ("--max-values=+N is still checked", ["--max-values=+2"], SAMPLE, b"",
     error("n is 3, more than --max-values=2"), 1),
    ("--max-values=", ["--max-values="], SAMPLE, b"",
     usage_error("--max-values: '' is not a number from 0 to 2147483647"), 2),
    ("--max-values=+", ["--max-values=+"], SAMPLE, b"",
     usage_error("--max-values: '+' is not a number from 0 to 2147483647"), 2),
    ("--max without a number", ["--max"], SAMPLE, b"",
     usage_error("option '--max-values' needs a number"), 2),
    ("unknown option with a value", ["--foo=3"], SAMPLE, b"",
     usage_error("unknown option '--foo=3'"), 2),
    ("an option that takes no value", ["--newline=yes"], SAMPLE, b"",
     usage_error("option '--newline' takes no argument"), 2),
    ("a prefix that takes no value", ["--hel=1"], SAMPLE, b"",
     usage_error("option '--help' takes no argument"), 2),
    ("--threads without a number", ["--threads"], SAMPLE, b"",
     usage_error("option '--threads' needs a number"), 2),
    ("-T without a number", ["-T"], SAMPLE, b"",
     usage_error("option '-T' needs a number"), 2),
    ("--threads above 1024", ["--threads=1025"], SAMPLE, b"",
     usage_error("--threads: '1025' is not a number from 0 to 1024"), 2),
    ("--threads negative", ["-T", "-1"], SAMPLE, b"",
     usage_error("--threads: '-1' is not a number from 0 to 1024"), 2),
    ("-T with more after its number", ["-T2h"], SAMPLE, b"",
     usage_error("--threads: '2h' is not a number from 0 to 1024"), 2),
    ("short options together", ["-hT2"], b"", HELP, b"", 0),
    ("unknown short option among others", ["-T2x"], SAMPLE, b"",
     usage_error("--threads: '2x' is not a number from 0 to 1024"), 2),
    ("--threads then a file", ["-T", "2", "sample.txt"], b"", b"5", b"", 0),
    ("--progress takes no argument", ["--progress=1"], SAMPLE, b"",
     usage_error("option '--progress' takes no argument"), 2),
    ("every option", ["--strict", "--newline", "-T1", "--max-values=3",
                      "--progress", "sample.txt"], b"", b"5\n",
     closing(3, None), 0),
]

# A regular file on standard input is left just after the bytes parsed.
# name, the file, where it starts, standard output, standard error, status,
# the offset left
OFFSET_ROWS = [
    ("offset after the last value", b"3 5\n1 2 3\nrest\n", 0, b"5", b"", 0, 9),
    ("offset at the end", b"3 5\n1 2 3", 0, b"5", b"", 0, 9),
    ("offset from where it starts", b"skip\n3 5\n1 2 3\nrest", 5, b"5", b"",
     0, 14),
    ("offset at a stray byte", b"4 100\n1 x 2 3\n", 0, b"10", b"", 0, 8),
    ("offset after a lone sign", b"4 100\n1 - 2 3\n", 0, b"10", b"", 0, 13),
    ("offset after the header", b"-3 5\n1 2 3\n", 0, b"0", b"", 0, 4),
    ("offset past the first chunk",
     b"40000 0\n" + b"7 " * 40000 + b"tail", 0, b"0", b"", 0, 8 + 80000 - 1),
    ("offset after a value out of range", b"3 5\n1 99999999999 3\n", 0, b"",
     error("value #2 at byte 6: '99999999999' is outside the 32-bit signed "
           "range"), 1, 17),
    ("offset after m that is not an integer", b"5 y REST", 0, b"",
     error("m at byte 2: 'y' is not an integer"), 1, 2),
    ("offset after n above the limit", b"5000000 3 1 2 3 REST", 0, b"",
     error("n is 5000000, more than the 1000010 values it holds by default "
           "(--max-values raises the limit)"), 1, 9),
    ("offset after a blank input", b"   ", 0, b"",
     error("the input is empty: expected n and m"), 1, 3),
    # Errors name the byte from where the input starts; with threads, the
    # tokens after the first blocks are found by reading in order from a
    # block's start.
    ("offset at a strict error", b"4 100\n1 x 2 3\n", 0, b"",
     error("value #2 at byte 8: 'x' is not an integer"), 1, 8, ["--strict"]),
    ("offset at a strict error, from where it starts", b"skip\n3 5\n1 x 3",
     5, b"", error("value #2 at byte 6: 'x' is not an integer"), 1, 11,
     ["--strict"]),
    ("offset at a strict early end", b"3 5\n1 2\n", 0, b"",
     error("the input ends after 2 of 3 values"), 1, 8, ["--strict"]),
    ("offset at a strict error far in", b"30 5\n" + b"1 " * 29 + b"x\n", 0,
     b"", error("value #30 at byte 63: 'x' is not an integer"), 1, 63,
     ["--strict"]),
    ("offset after a value out of range far in",
     b"30 5\n" + b"1 " * 29 + b"4294967296\n", 0, b"",
     error("value #30 at byte 63: '4294967296' is outside the 32-bit signed "
           "range"), 1, 73),
    ("offset after a value out of range far in, from where it starts",
     b"skip\n30 5\n" + b"1 " * 29 + b"4294967296\n", 5, b"",
     error("value #30 at byte 63: '4294967296' is outside the 32-bit signed "
           "range"), 1, 78),
]


class Runner:
    def __init__(self, command, emulated):
        self.command = command
        self.emulated = emulated
        self.env = variants.environment()
        self.label = ""
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s %s" % (name, self.label, detail))

    def skip(self, name, reason):
        """A check that cannot run here: said, and counted, not passed."""
        self.skipped += 1
        print("SKIP %s%s: %s" % (name, self.label, reason))

    def row(self, name, stdin, stdout, stderr, status):
        result = variants.run(self.command, self.emulated, input=stdin,
                              capture_output=True, env=self.env)
        got = (result.stdout, result.stderr, result.returncode)
        self.check(name, (got[0], got[2]) == (stdout, status)
                   and matches(stderr, got[1]),
                   "got %r, want %r" % (got, (stdout, stderr, status)))

    def argument_row(self, name, args, stdin, stdout, stderr, status):
        env = self.env
        if self.emulated and "WINDOWCOUNT_PROGRESS_DELAY" not in env:
            # A run under a busy emulator may take longer than the second
            # before the first line: these rows expect none.
            env = dict(env, WINDOWCOUNT_PROGRESS_DELAY="60000")
        result = variants.run(self.command + args, self.emulated,
                              input=stdin, capture_output=True, env=env)
        got = (result.stdout, result.stderr, result.returncode)
        if stdout is HELP:
            ok = help_ok(result.stdout)
        elif stdout is VERSION:
            ok = version_ok(result.stdout)
        else:
            ok = got[0] == stdout
        ok = ok and matches(stderr, got[1]) and got[2] == status
        self.check(name, ok, "got %r, want %r" % (got, (stdout, stderr, status)))

    def offset_row(self, name, data, start, stdout, stderr, status, offset,
                   args=()):
        with tempfile.TemporaryFile() as file:
            file.write(data)
            result = variants.run(self.command + list(args), self.emulated,
                                  prepare=lambda: file.seek(start),
                                  stdin=file, capture_output=True,
                                  env=self.env)
            got = (result.stdout, result.stderr, result.returncode,
                   os.lseek(file.fileno(), 0, os.SEEK_CUR))
        want = (stdout, stderr, status, offset)
        self.check(name, got == want, "got %r, want %r" % (got, want))

    def file_operand_beside_a_file_on_stdin(self):
        """FILE is read through its own handle, from its start, even where
        standard input is a regular file too, of other values and at another
        offset: that file is neither read nor moved."""
        with tempfile.TemporaryDirectory() as scratch, \
                tempfile.TemporaryFile() as stdin:
            with open(os.path.join(scratch, "data.txt"), "wb") as file:
                file.write(b"3 5\n1 2 3\nrest\n")
            stdin.write(b"skip\n2 3\n1 2\nmore\n")
            result = variants.run(self.command + ["data.txt"], self.emulated,
                                  prepare=lambda: stdin.seek(5), stdin=stdin,
                                  capture_output=True, env=self.env,
                                  cwd=scratch)
            got = (result.stdout, result.stderr, result.returncode,
                   os.lseek(stdin.fileno(), 0, os.SEEK_CUR))
        want = (b"5", b"", 0, 5)
        self.check("file operand beside a file on standard input",
                   got == want, "got %r, want %r" % (got, want))

    def rest_passed_on(self):
        """The use the offset is for: the next command reads on from it."""
        with tempfile.TemporaryFile() as file:
            file.write(b"3 5\n1 2 3\nrest\n")
            file.seek(0)
            result = subprocess.run(["sh", "-c", '"$0"; cat'] + self.command,
                                    stdin=file, capture_output=True,
                                    env=self.env, timeout=120)
        self.check("rest passed on", result.stdout == b"5\nrest\n",
                   repr(result.stdout))

    def non_blocking_input(self):
        """A non-blocking pipe from a slow writer reads as a blocking one."""
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        process = subprocess.Popen(self.command, stdin=read_end,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.env)
        os.close(read_end)
        for part in (b"3 5\n", b"1 2", b" 3\n"):
            time.sleep(0.2)
            os.write(write_end, part)
        os.close(write_end)
        out, err = process.communicate(timeout=60)
        self.check("non-blocking input",
                   (out, err, process.returncode) == (b"5", b"", 0),
                   repr((out, err, process.returncode)))

    def progress_closing_line(self):
        """Where standard error is not a terminal, --progress redraws nothing
        and writes one closing line as the run ends, however long it lasted,
        while the answer stays the same: a pipe that stays open past the
        line's delay (made short here) with standard error to a file, and a
        file read on the threads the variant gives it."""
        env = dict(self.env, WINDOWCOUNT_PROGRESS_DELAY="1")
        with tempfile.TemporaryFile() as err_file:
            process = subprocess.Popen(self.command + ["--progress"],
                                       stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE,
                                       stderr=err_file, env=env)
            process.stdin.write(b"3 5\n1 2")
            process.stdin.flush()
            time.sleep(0.3)
            out, _ = process.communicate(b" 3\n", timeout=60)
            err_file.seek(0)
            err = err_file.read()
        self.check("progress closing line on a file",
                   out == b"5" and process.returncode == 0
                   and closing(3, 10).fullmatch(err),
                   repr((out, err, process.returncode)))
        text, expected = threaded_input()
        with tempfile.TemporaryFile() as file:
            file.write(text)
            file.seek(0)
            result = variants.run(self.command + ["--progress"],
                                  self.emulated, prepare=lambda: file.seek(0),
                                  stdin=file, capture_output=True, env=env)
        self.check("progress closing line, values from a file",
                   result.stdout == expected and result.returncode == 0
                   and closing(250_000, None).fullmatch(result.stderr),
                   repr((result.stdout, result.stderr, result.returncode)))

    def on_terminal(self, args, columns, first, until, then,
                    preexec_fn=None):
        """Runs the program with `args`, standard output and standard error
        on a terminal `columns` wide (as the system tells it; 0 tells
        nothing) and standard input a pipe: writes `first`, waits until
        `until` holds for what the terminal shows (60 s at most), then calls
        `then` with the process. Returns what the terminal showed and the
        exit status."""
        import fcntl
        import pty
        import select
        import struct
        import termios
        main_fd, other_fd = pty.openpty()
        fcntl.ioctl(other_fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 24, columns, 0, 0))
        env = dict(self.env, WINDOWCOUNT_PROGRESS_DELAY="1")
        env.pop("COLUMNS", None)
        process = subprocess.Popen(self.command + args,
                                   stdin=subprocess.PIPE, stdout=other_fd,
                                   stderr=other_fd, env=env,
                                   preexec_fn=preexec_fn)
        os.close(other_fd)

        def read_some(timeout):
            if not select.select([main_fd], [], [], timeout)[0]:
                return b""
            try:
                return os.read(main_fd, 4096)
            except OSError:  # the terminal's other end is closed
                return b""

        shown = b""
        try:
            process.stdin.write(first)
            process.stdin.flush()
            while not until(shown):
                part = read_some(60)
                if not part:
                    break
                shown += part
            then(process)
            process.wait(timeout=60)
            while True:
                part = read_some(1)
                if not part:
                    break
                shown += part
        finally:
            os.close(main_fd)
            if process.poll() is None:
                process.kill()
                process.wait()
        return shown, process.returncode

    @staticmethod
    def drawn_lines(shown):
        """The lines drawn over each other, "\\rLINE" with spaces after it
        over a longer one before it, up to where the last was blanked out;
        and what comes after that ("\\r", spaces, "\\r" and the rest), or
        None if the terminal shows something else."""
        drawn = re.fullmatch(
            rb"((?:\r[^\r\n]*[^\r\n ][^\r\n]*)+)(\r *\r.*)?", shown,
            re.DOTALL)
        if drawn is None:
            return [], None
        lines = drawn.group(1).split(b"\r")[1:]
        return lines, drawn.group(2)

    def progress_on_terminals(self):
        """On a terminal the line is redrawn in place, fitted to its width,
        and blanked out before the answer is written: standard output and
        standard error on one terminal show the answer at the start of a
        clean line. The widths: none told (80 then), 40 and 200 columns; an
        n of 2147483647 makes the line too wide for 40."""
        def finish(process):
            process.stdin.write(b" 3\n")
            process.stdin.close()

        for columns in (0, 40, 200):
            shown, status = self.on_terminal(
                ["--progress", "--max-values=2147483647"], columns,
                b"2147483647 5\n1 2", lambda shown: shown.count(b"\r") >= 2,
                finish)
            lines, after = self.drawn_lines(shown)
            widest = (columns or 80) - 1
            ok = (status == 0 and len(lines) >= 2
                  and after is not None
                  and after == b"\r" + b" " * len(lines[-1].rstrip(b" "))
                  + b"\r851567560"
                  and all(PROGRESS_LINE.fullmatch(line.rstrip(b" "))
                          and len(line) <= widest for line in lines)
                  and any(b" of 2147483647 " in line for line in lines)
                  and all((b" B read" in line) == (columns != 40)
                          for line in lines if b" of 2147483647 " in line))
            self.check("progress on a terminal of %d columns" % columns, ok,
                       repr((shown, status)))

        # The values are those parsed so far, not those of the last batch;
        # the rate is "stalled" once no byte has come for a second.
        def more(process):
            process.stdin.write(b"3 4 ")
            process.stdin.close()

        shown, status = self.on_terminal(["--progress"], 200, b"4 5 1 2 ",
                                         lambda shown: b"stalled" in shown,
                                         more)
        lines, after = self.drawn_lines(shown)
        self.check("progress on a stalled pipe",
                   status == 0 and after is not None and after.endswith(b"6")
                   and b"2 of 4 values, 8 B read, stalled"
                   in [line.rstrip(b" ") for line in lines],
                   repr((shown, status)))

        # A signal blanks the line out before it ends the process, where the
        # process would have ended without the line; one ignored is ignored.
        def drawn_twice(shown):
            return shown.count(b"\r") >= 2

        for number in (signal.SIGINT, signal.SIGTERM):
            shown, status = self.on_terminal(
                ["--progress"], 200, b"3 5\n1 2", drawn_twice,
                lambda process: process.send_signal(number))
            lines, after = self.drawn_lines(shown)
            self.check("progress blanked on %s" % signal.Signals(number).name,
                       status == -number and lines
                       and after == b"\r" + b" " * len(lines[-1].rstrip(b" "))
                       + b"\r",
                       repr((shown, status)))

        def ignored_then_finish(process):
            process.send_signal(signal.SIGINT)
            time.sleep(0.3)
            finish(process)

        shown, status = self.on_terminal(
            ["--progress"], 200, b"3 5\n1 2", drawn_twice,
            ignored_then_finish,
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        lines, after = self.drawn_lines(shown)
        self.check("progress under an ignored SIGINT",
                   status == 0 and after is not None and after.endswith(b"5"),
                   repr((shown, status)))

    def closed_output_pipe(self):
        """As other filters, it ends silently by SIGPIPE on a closed pipe."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run(self.command, input=SAMPLE,
                                    stdout=write_end, stderr=subprocess.PIPE,
                                    env=self.env, timeout=60)
        finally:
            os.close(write_end)
        self.check("closed output pipe",
                   (result.stderr, result.returncode)
                   == (b"", -signal.SIGPIPE),
                   repr((result.stderr, result.returncode)))

    def answers_before_input_ends(self, name, first, more, args=(),
                                  want=b"5"):
        """Sends `first`, then keeps the pipe open (and, if `more`, keeps
        writing) until the program exits, which must be soon, having written
        `want`. `args` may name a file of SAMPLE as `sample.txt`."""
        scratch = tempfile.TemporaryDirectory()
        with open(os.path.join(scratch.name, "sample.txt"), "wb") as file:
            file.write(SAMPLE)
        process = subprocess.Popen(self.command + list(args),
                                   stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.env,
                                   cwd=scratch.name)
        process.stdin.write(first)
        process.stdin.flush()
        stop = threading.Event()

        def feed():
            try:
                while not stop.is_set():
                    process.stdin.write(b"7 " * 4096)
                    process.stdin.flush()
            except (BrokenPipeError, OSError, ValueError):
                pass

        feeder = threading.Thread(target=feed)
        if more:
            feeder.start()
        try:
            status = process.wait(timeout=60)
            out = process.stdout.read()
            self.check(name, status == 0 and out == want,
                       "status %d, %r" % (status, out))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.check(name, False, "no answer while the input stayed open")
        finally:
            stop.set()
            if more:
                feeder.join()
            for stream in (process.stdin, process.stdout, process.stderr):
                try:
                    stream.close()
                except OSError:
                    pass
            scratch.cleanup()

    def waits_for_the_byte_after_the_last_value(self):
        """The n-th value is in only once a byte that is not a digit follows
        it: digits that come later belong to it (3 then 4 make 34)."""
        process = subprocess.Popen(self.command, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.env)
        try:
            process.stdin.write(b"3 5 1 2 3")
            process.stdin.flush()
            time.sleep(0.3)
            process.stdin.write(b"4 ")
            process.stdin.flush()
            out, err = process.communicate(timeout=60)
        except (BrokenPipeError, subprocess.TimeoutExpired) as e:
            process.kill()
            process.wait()
            self.check("waits for the byte after the last value", False,
                       repr(e))
            return
        # Over 1 2 34: the windows [1], [1 2] and then the empty one.
        self.check("waits for the byte after the last value",
                   (out, err, process.returncode) == (b"3", b"", 0),
                   repr((out, err, process.returncode)))

    def terminal(self):
        """Typed at a terminal: the answer comes after the line of the last
        value, and the lines after it stay for whoever reads next."""
        import pty
        import select
        main_fd, other_fd = pty.openpty()
        process = subprocess.Popen(self.command, stdin=other_fd,
                                   stdout=subprocess.PIPE, env=self.env)
        os.write(main_fd, b"3 5\n1 2\n3\nnext line\n")
        try:
            out, _ = process.communicate(timeout=60)
            self.check("terminal", out == b"5" and process.returncode == 0,
                       repr(out))
            ready, _, _ = select.select([other_fd], [], [], 2)
            rest = os.read(other_fd, 100) if ready else b""
            self.check("terminal keeps the next line", rest == b"next line\n",
                       repr(rest))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.check("terminal", False, "no answer after the last line")
        finally:
            os.close(other_fd)
            os.close(main_fd)

    def threads_cannot_start(self, text, expected):
        """Where the system starts no thread for the process, the answer is
        the same, with no message: as an unprivileged user whose process
        limit is already reached (a limit root would ignore). With
        --progress, whose line would come at once, there is only the closing
        line."""
        name = "threads cannot start"
        if shutil.which("prlimit") is None:
            self.skip(name, "no prlimit")
            return
        prefix = ["prlimit", "--nproc=1"]
        with tempfile.TemporaryDirectory() as scratch:
            exe = self.command[-1]
            if os.geteuid() == 0:
                if shutil.which("setpriv") is None:
                    self.skip(name, "run as root, and no setpriv")
                    return
                os.chmod(scratch, 0o755)
                exe = shutil.copy(exe, scratch)
                prefix = ["setpriv", "--reuid=65534", "--regid=65534",
                          "--clear-groups"] + prefix
            # LeakSanitizer cannot run where no thread can start.
            env = dict(self.env, ASAN_OPTIONS="detect_leaks=0",
                       WINDOWCOUNT_PROGRESS_DELAY="1")
            for args in ([], ["--progress"]):
                result = variants.run(prefix + [exe] + args, False,
                                      input=text, capture_output=True,
                                      env=env)
                got = (result.stdout, result.stderr, result.returncode)
                err = closing(250_000, None) if args else b""
                self.check(" ".join([name] + args),
                           (got[0], got[2]) == (expected, 0)
                           and matches(err, got[1]), "got %r" % (got,))

    def cannot_hold(self):
        """Memory for a window that the system will not give is an error, once
        the window outgrows what it gives; a huge n whose input is short
        needs no memory for its values. (Not under the sanitizers, which need
        more address space than the limit leaves.)"""
        if os.environ.get("WINDOWCOUNT_TEST_SANITIZED"):
            self.skip("cannot hold", "a sanitized build")
            return
        limited = ["sh", "-c", 'ulimit -v 150000 && exec "$0" "$@"']
        result = subprocess.run(
            limited + self.command + ["--max-values=2147483647"],
            input=b"2000000000 5 1 2 3", capture_output=True, env=self.env,
            timeout=60)
        # 1, 2 and 3 make 5; from there on the window at index j >= 3 holds
        # j values.
        n = 2_000_000_000
        total = 5 + n * (n - 1) // 2 - 3
        self.check("huge n, short input",
                   (result.stdout, result.stderr, result.returncode)
                   == (b"%d" % (total % MOD), b"", 0),
                   repr((result.stdout, result.stderr, result.returncode)))

        # Standard input is left just after a value (or after m, before
        # the first), on one thread and in blocks on four alike; never
        # before the header, here seeked past a line of its own.
        n = 30_000_000
        skip = b"the rest of another header\n"
        head = b"%d 1000000000\n" % n
        values_at = len(skip) + len(head)
        # The message names the window that could not be held and the
        # memory asked for it: at most n values, 4 bytes a value or more.
        want = re.compile(
            rb"windowcount: cannot hold a window of (\d+) values \((\d+) "
            rb"bytes\): " + os.strerror(errno.ENOMEM).encode() + rb"\n")
        for threads in (None, "1", "4"):
            env = self.env if threads is None else dict(
                self.env, WINDOWCOUNT_THREADS=threads)
            with tempfile.TemporaryFile() as file:
                file.write(skip + head + b"1 " * n)
                file.seek(len(skip))
                result = subprocess.run(
                    limited + self.command + ["--max-values=%d" % n],
                    stdin=file, capture_output=True, env=env, timeout=60)
                offset = os.lseek(file.fileno(), 0, os.SEEK_CUR)
            said = want.fullmatch(result.stderr)
            self.check("cannot hold, %s threads" % (threads or "own choice of"),
                       (result.stdout, result.returncode) == (b"", 1)
                       and said is not None
                       and 0 < int(said.group(1)) <= n
                       and int(said.group(2)) >= 4 * int(said.group(1))
                       and values_at - 1 <= offset < values_at + 2 * n
                       and (offset - values_at) % 2 == 1,
                       repr((result.stderr, result.returncode, offset)))

    def blocks_memory_cannot_be_had(self):
        """A file read in many tiny blocks on two threads, where the blocks'
        records cannot all be had: the rest is read in order, with the
        answer and the offset left on standard input of one thread. (Not
        under the sanitizers, which need more address space.)"""
        if os.environ.get("WINDOWCOUNT_TEST_SANITIZED"):
            self.skip("blocks' memory cannot be had", "a sanitized build")
            return
        n, m = 100_000, 1000
        total = sum(min(k, m) for k in range(1, n + 1))
        data = b"%d %d\n" % (n, m) + b"1 " * n + b"rest\n" * 1000
        want = (b"%d" % (total % MOD), b"", 0, len(data) - 5000 - 1)
        for limit in (20_000, 30_000):
            env = dict(self.env, WINDOWCOUNT_THREADS="2",
                       WINDOWCOUNT_BLOCK_SIZE="1")
            with tempfile.TemporaryFile() as file:
                file.write(data)
                file.seek(0)
                result = subprocess.run(
                    ["sh", "-c", 'ulimit -v %d && exec "$0" "$@"' % limit]
                    + self.command, stdin=file, capture_output=True,
                    env=env, timeout=60)
                got = (result.stdout, result.stderr, result.returncode,
                       os.lseek(file.fileno(), 0, os.SEEK_CUR))
            self.check("blocks' memory cannot be had, %d KiB" % limit,
                       got == want, "got %r, want %r" % (got, want))

    def blocks_past_memory(self):
        """More values than the first memory holds, read in many blocks on
        four threads: each block's first index comes from the count, and
        where the n-th value ends, with more text after it in its block or
        not, is where one thread leaves the offset too."""
        rng = random.Random(7)
        n = 1_200_000
        values = b" ".join(b"%d" % rng.randint(0, 9) for _ in range(n))
        head = b"%d 20\n" % n
        out_of_range = values[:2_300_000] + b" 99999999999 " + values[2_300_000:]
        cases = (("exactly n", head + values + b"\nrest\n"),
                 ("more after", head + values + b" 5 6 7" * 1000 + b"\n"),
                 ("a stray byte after", head + values + b" x\n"),
                 ("a stray byte in the last", head + values + b"x\n"),
                 ("a value out of range", head + out_of_range),
                 ("too few", head + values[:1_000_000]))
        args = ["--max-values=%d" % n]
        for name, data in cases:
            got = {}
            for threads in ("1", "4"):
                env = dict(self.env, WINDOWCOUNT_THREADS=threads,
                           WINDOWCOUNT_BLOCK_SIZE="65536")
                with tempfile.TemporaryFile() as file:
                    file.write(data)
                    result = variants.run(self.command + args, self.emulated,
                                          prepare=lambda: file.seek(0),
                                          stdin=file, capture_output=True,
                                          env=env)
                    got[threads] = (result.stdout, result.stderr,
                                    result.returncode,
                                    os.lseek(file.fileno(), 0, os.SEEK_CUR))
            self.check("blocks past the first memory, %s" % name,
                       got["1"] == got["4"] and got["1"][0] + got["1"][1],
                       "4 threads %r, one %r" % (got["4"], got["1"]))

    def standard_input_twice(self):
        """`-` twice reads standard input on from where the first count left
        it: on a regular file, just after the values parsed."""
        with tempfile.TemporaryFile() as file:
            file.write(b"3 5\n1 2 3\n2 3 1 2\n")
            result = variants.run(self.command + ["-", "-"], self.emulated,
                                  prepare=lambda: file.seek(0), stdin=file,
                                  capture_output=True, env=self.env)
        got = (result.stdout, result.stderr, result.returncode)
        self.check("standard input twice", got == (b"5 -\n3 -\n", b"", 0),
                   repr(got))

    def unwritable_output(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run(self.command, input=b"1 1 1",
                                    stdout=full, stderr=subprocess.PIPE,
                                    env=self.env)
        want = error("cannot write standard output: " + os.strerror(28))
        self.check("unwritable output",
                   (result.stderr, result.returncode) == (want, 1),
                   repr((result.stderr, result.returncode)))

    def unreadable_input(self):
        fd = os.open("/", os.O_RDONLY)
        try:
            result = subprocess.run(self.command, stdin=fd,
                                    capture_output=True, env=self.env)
        finally:
            os.close(fd)
        want = error("cannot read standard input: " + os.strerror(21))
        self.check("unreadable input",
                   (result.stdout, result.stderr, result.returncode)
                   == (b"", want, 1),
                   repr((result.stderr, result.returncode)))


def argument_rows(windows, root):
    """The rows above, and those whose answer depends on the system."""
    rows = list(ARGUMENT_ROWS)
    if windows:
        # Windows will not open a directory as a file.
        rows.append(("directory operand", ["dir"], b"", b"",
                     cannot_open("dir", errno.EACCES), 1))
    else:
        rows.append(("directory operand", ["dir"], b"", b"",
                     error("cannot read 'dir': " + os.strerror(errno.EISDIR)),
                     1))
        if not root:
            rows.append(("unreadable file", ["secret.txt"], b"", b"",
                         cannot_open("secret.txt", errno.EACCES), 1))
        # The name in a message is quoted as tokens are: one line still.
        rows.append(("a newline in a missing file's name", ["a\nb.txt"], b"",
                     b"", error("cannot open 'a\\x0ab.txt': "
                                + os.strerror(errno.ENOENT)), 1))
        rows.append(("a newline in a file's name, several files",
                     ["new\nline.txt", "sample.txt", "bad\nline.txt"], b"",
                     b"\\5 new\\nline.txt\n5 sample.txt\n",
                     error("'bad\\x0aline.txt': m at byte 2: 'x' is not an "
                           "integer"), 1))
    return rows


def run_argument_rows(runner, windows):
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in FILES.items():
            with open(os.path.join(scratch, name), "wb") as file:
                file.write(data)
        os.mkdir(os.path.join(scratch, "dir"))
        secret = os.path.join(scratch, "secret.txt")
        with open(secret, "wb") as file:
            file.write(SAMPLE)
        os.chmod(secret, 0)
        here = os.getcwd()
        os.chdir(scratch)
        try:
            root = hasattr(os, "geteuid") and os.geteuid() == 0
            for row in argument_rows(windows, root):
                runner.argument_row(*row)
        finally:
            os.chdir(here)


# The checks run under a limit set on the process, each run alone by
# --check=NAME: natively on Linux, and only where the limit can be set.
LIMIT_CHECKS = {
    "threads_cannot_start":
        lambda runner: runner.threads_cannot_start(*threaded_input()),
    "cannot_hold": lambda runner: runner.cannot_hold(),
    "blocks_memory_cannot_be_had":
        lambda runner: runner.blocks_memory_cannot_be_had(),
}


def run_limit_check(runner, name):
    """Runs the check `name` with each variant; exits 77 if it could not run."""
    if not sys.platform.startswith("linux") or runner.emulated:
        print("SKIP %s: not a native Linux run" % name)
        sys.exit(77)
    ways = variants.variants(runner.command)
    for label, env in ways:
        runner.env = env
        runner.label = "" if label == "default" else " (%s)" % label
        LIMIT_CHECKS[name](runner)
    print("end-to-end %s, %s: %d passed, %d failed, %d skipped"
          % (name, ", ".join(label for label, _ in ways), runner.passed,
             runner.failed, runner.skipped))
    sys.exit(1 if runner.failed else 77 if runner.skipped else 0)


def main():
    check = None
    if len(sys.argv) > 1 and sys.argv[1].startswith("--check="):
        check = sys.argv.pop(1)[len("--check="):]
        if check not in LIMIT_CHECKS:
            sys.exit("unknown check %r; known: %s"
                     % (check, ", ".join(LIMIT_CHECKS)))
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    emulator = sys.argv[2:]
    runner = Runner(emulator + [os.path.abspath(sys.argv[1])], bool(emulator))
    if check is not None:
        run_limit_check(runner, check)
    linux = not emulator and sys.platform.startswith("linux")
    rows = ROWS + [long_tokens_case(), full_store_case()]
    for variable, kind in (("WINDOWCOUNT_SCAN", "scans"),
                           ("WINDOWCOUNT_COUNT", "counts")):
        expected = os.environ.get("WINDOWCOUNT_TEST_EXPECT_" + kind.upper())
        if expected is not None:
            names = variants.supported(runner.command, variable)
            runner.check("%s this processor runs" % kind,
                         names == expected.split(),
                         "got %r, want %r" % (names, expected.split()))
    ways = variants.variants(runner.command)
    # Each row, the offsets left and the deliveries that must not wait for the
    # input's end, with the program's own choices and then with each other
    # one forced.
    for label, env in ways:
        runner.env = env
        runner.label = "" if label == "default" else " (%s)" % label
        for row in rows:
            runner.row(*row)
        for row in OFFSET_ROWS:
            runner.offset_row(*row)
        runner.file_operand_beside_a_file_on_stdin()
        runner.standard_input_twice()
        runner.blocks_past_memory()
        for row in MAX_VALUES_ROWS + OPTION_ROWS + [token_across_a_read_case()]:
            runner.argument_row(*row)
        runner.answers_before_input_ends("pipe left open", b"3 5\n1 2 3\n",
                                         False)
        runner.answers_before_input_ends("endless input", b"3 5\n1 2 3\n",
                                         True)
        # A thread that reads one of several inputs ahead is ended with its
        # count: the next input is counted, and nothing hangs.
        runner.answers_before_input_ends(
            "pipe left open, then a file, on 3 threads", b"3 5\n1 2 3\n",
            False, ["-T", "3", "-", "sample.txt"], b"5 -\n5 sample.txt\n")
        runner.waits_for_the_byte_after_the_last_value()
        runner.progress_closing_line()
        if linux:
            # These rely on Linux devices and error texts, and a shell.
            runner.terminal()
            runner.unwritable_output()
            runner.unreadable_input()
            runner.rest_passed_on()
            runner.non_blocking_input()
    runner.env = variants.environment()
    runner.label = ""
    windows = any("wine" in part for part in emulator) or sys.platform == "win32"
    run_argument_rows(runner, windows)
    if linux:
        runner.closed_output_pipe()
        runner.progress_on_terminals()
    for variable, kind in (("WINDOWCOUNT_SCAN", "scan"),
                           ("WINDOWCOUNT_COUNT", "count")):
        names = variants.supported(runner.command, variable)
        runner.env = variants.environment(variable, "foo")
        runner.row(*unknown_name_case(variable, kind, names))
        runner.env = variants.environment(variable, "")
        runner.row("empty %s name is the default" % kind, *ROWS[0][1:])
    for variable, value, expected in (
            ("WINDOWCOUNT_STAGES", "0", "1, 2 or 3"),
            ("WINDOWCOUNT_STAGES", "4", "1, 2 or 3"),
            ("WINDOWCOUNT_STAGES", "2x", "1, 2 or 3"),
            ("WINDOWCOUNT_THREADS", "0", "a number from 1 to 1024"),
            ("WINDOWCOUNT_THREADS", "1025", "a number from 1 to 1024"),
            ("WINDOWCOUNT_THREADS", "-2", "a number from 1 to 1024"),
            ("WINDOWCOUNT_BLOCK_SIZE", "x", "a number of bytes")):
        runner.env = variants.environment(variable, value)
        runner.row("%s=%s" % (variable, value), b"3 5\n1 2 3\n", b"",
                   error("%s=%s: expected %s" % (variable, value, expected)),
                   1)
    # The line's delay is read only with --progress.
    runner.env = variants.environment("WINDOWCOUNT_PROGRESS_DELAY", "0")
    runner.argument_row("WINDOWCOUNT_PROGRESS_DELAY=0", ["--progress"],
                        SAMPLE, b"", error("WINDOWCOUNT_PROGRESS_DELAY=0: "
                                           "expected a number of "
                                           "milliseconds"), 1)
    runner.row("WINDOWCOUNT_PROGRESS_DELAY unread without --progress",
               *ROWS[0][1:])
    # --threads wins over the variable, which it leaves unread.
    runner.env = variants.environment("WINDOWCOUNT_THREADS", "x")
    runner.argument_row("--threads over WINDOWCOUNT_THREADS", ["--threads=2"],
                        *ROWS[0][1:])
    runner.argument_row("-T 0 over WINDOWCOUNT_THREADS", ["-T", "0"],
                        *ROWS[0][1:])
    # The older name of WINDOWCOUNT_THREADS, and an empty one.
    for variable, value in (("WINDOWCOUNT_STAGES", "3"),
                            ("WINDOWCOUNT_THREADS", "")):
        runner.env = variants.environment(variable, value)
        runner.row("%s=%s" % (variable, value), *ROWS[0][1:])
    print("end-to-end, %s: %d passed, %d failed"
          % (", ".join(label for label, _ in ways), runner.passed,
             runner.failed))
    sys.exit(1 if runner.failed else 0)


if __name__ == "__main__":
    main()
