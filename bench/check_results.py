#!/usr/bin/env python3
"""Checks RESULTS.TXT against what `LC_ALL=C grep -iF WORD LIST` finds, word by word.

    check_results.py RESULTS.TXT LIST WORDS_FILE

RESULTS.TXT must hold the heading line; then for every word of WORDS_FILE, in order, a line of
byte 11, "RESULTS FROM " and the word, a line of byte 11 and exactly the lines grep prints for
that word, byte for byte with their CR LF; then a line of byte 12 and nothing more. Both sides
are streamed, so a results file of gigabytes needs no memory. Prints one line per word with its
number of matching lines; exits 1 at the first difference, saying where it is.
"""
import os
import subprocess
import sys

HEADING = b"###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n"
VT = b"\x0b\r\n"
FF = b"\x0c\r\n"


def shown(line):
    return repr(line[:100]) if line is not None else "end of file"


def fail(message):
    print("CHECK FAILED: " + message)
    sys.exit(1)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    results_path, list_path, words_path = sys.argv[1:]
    with open(words_path, "rb") as f:
        words = [w.rstrip(b"\r\n") for w in f if w.strip()]
    env = dict(os.environ, LC_ALL="C")

    with open(results_path, "rb") as results:
        def next_line():
            line = results.readline()
            return line if line else None

        number = 1
        line = next_line()
        if line != HEADING:
            fail(f"line 1 is {shown(line)}, not the heading")
        for word in words:
            for expected in (VT, b"RESULTS FROM " + word + b"\r\n", VT):
                number += 1
                line = next_line()
                if line != expected:
                    fail(f"line {number} is {shown(line)}, expected {shown(expected)}")
            grep = subprocess.Popen(["grep", "-iF", "--", word.decode("latin-1"), list_path],
                                    stdout=subprocess.PIPE, env=env)
            matches = 0
            for want in grep.stdout:
                number += 1
                line = next_line()
                if line != want:
                    grep.kill()
                    grep.wait()
                    fail(f"word {word.decode('latin-1')!r}, its match {matches + 1}: "
                         f"line {number} of the results is {shown(line)}, grep gives {shown(want)}")
                matches += 1
            if grep.wait() not in (0, 1):
                fail(f"grep failed for {word!r}")
            # The next line must close the block: the next word's byte 11 or the final byte 12.
            peek = results.tell()
            line = next_line()
            if line not in (VT, FF):
                fail(f"word {word.decode('latin-1')!r}: after its {matches} matches line "
                     f"{number + 1} is {shown(line)}, grep has no more")
            results.seek(peek)
            print(f"  {word.decode('latin-1'):<14} {matches:>10} lines")
        number += 1
        line = next_line()
        if line != FF:
            fail(f"line {number} is {shown(line)}, expected the form-feed line")
        line = next_line()
        if line is not None:
            fail(f"line {number + 1} is {shown(line)} after the form-feed line")
    return 0


if __name__ == "__main__":
    sys.exit(main())
