#!/usr/bin/env python3
"""Runs DRAVSEEK in an 80x25 pseudo-terminal and measures what the terminal has to take.

    pty_drive.py --bin DRAVSEEK --dir DIR --words WORDS_FILE [--code 0494] [--runs 3]

DIR holds the list DRAV<code>.NAM. Each run answers the dialog like a fast typist: the driver
reads the screen output until the program asks for the list code, then types every answer at
once (list code, word count, the words, N for the print question), each ended by Enter; the
keys wait in the terminal and each prompt takes its own. Every byte the program writes is read
and counted, as a terminal would. For comparison the same answers are fed to the program with
standard input and output redirected (output to /dev/null), alternating with the pty runs.

Prints medians: wall time in the pty, wall time redirected, their ratio, bytes sent to the
terminal in all and during the scan (from "NOW SCANING FOR ITEM:" to the print question), and
those bytes per second of scan. Exits 1 if a run fails or stalls (the timeout is generous).
"""
import argparse
import fcntl
import os
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

ROWS, COLS = 25, 80
ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|.)")
# Texts are looked for without their blanks: a renderer may skip cells that already show a
# blank and move the cursor over them instead.
LIST_CODE_PROMPT = b"TYPEIN0494"      # last text printed before the list code is asked
SCAN_START = b"NOWSCANINGFORITEM:"
PRINT_QUESTION = b"WOULDYOULIKETOPRINT"
FAILURE_PROMPT = b"Hitanykeytoreturntosystem"
# Queries a terminal answers: where the cursor is, and what terminal it is.
QUERIES = ((b"\x1b[6n", b"\x1b[1;1R"), (b"\x1b[c", b"\x1b[?1;2c"), (b"\x1b[0c", b"\x1b[?1;2c"))


def answers(code, words):
    keys = [code, str(len(words))] + words + ["N"]
    return keys


class Watch:
    """Finds a text in the stream even when escape sequences or cursor moves stand between its
    characters or it is split across reads: the search runs on the recent output without its
    escape sequences and blanks."""

    def __init__(self):
        self.tail = b""

    def feed(self, chunk):
        text = self.tail + ESCAPES.sub(b"", chunk).replace(b" ", b"")
        self.tail = text[-256:]
        return text


def pty_run(args, keys, timeout):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    env = dict(os.environ, TERM=args.term, LINES=str(ROWS), COLUMNS=str(COLS))

    def controlling_tty():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    start = time.perf_counter()
    child = subprocess.Popen([args.bin], cwd=args.dir, env=env, stdin=slave, stdout=slave,
                             stderr=slave, start_new_session=True, preexec_fn=controlling_tty,
                             close_fds=True)
    os.close(slave)
    watch = Watch()
    raw_tail = b""
    dump = open(args.dump, "wb") if args.dump else None
    total = 0
    typed = False
    scan_start = scan_end = None       # (time, byte count) at the two marks
    seen_prompt = False
    prompt_time = None                 # when the first prompt had been painted
    failure = None
    deadline = start + timeout
    try:
        while True:
            left = deadline - time.perf_counter()
            if left <= 0:
                failure = "no end within %d s; last output: %r" % (timeout, watch.tail[-200:])
                break
            ready, _, _ = select.select([master], [], [], min(left, 5.0))
            if not ready:
                continue
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:          # the program has ended and closed the terminal
                break
            if not chunk:
                break
            now = time.perf_counter()
            if dump:
                dump.write(chunk)
            text = watch.feed(chunk)
            recent = raw_tail + chunk
            for query, reply in QUERIES:
                # A query split across two reads is seen once: count only those ending here.
                at = recent.find(query, max(0, len(raw_tail) - len(query) + 1))
                while at >= 0:
                    os.write(master, reply)
                    at = recent.find(query, at + 1)
            raw_tail = recent[-8:]
            if scan_start is None and SCAN_START in text:
                scan_start = (now, total)
            if scan_end is None and PRINT_QUESTION in text:
                scan_end = (now, total)
            total += len(chunk)
            if FAILURE_PROMPT in text:
                failure = "the program reported a failure: %r" % text[-400:]
                os.write(master, b" ")
            if not typed:
                seen_prompt = seen_prompt or LIST_CODE_PROMPT in text
                if seen_prompt and prompt_time is None:
                    prompt_time = now
                # Keys go in only once the program reads raw keys: typed earlier, the terminal
                # would still turn Enter into a line feed.
                raw = not termios.tcgetattr(master)[3] & termios.ICANON
                if seen_prompt and raw:
                    data = b"".join(k.encode("latin-1") + b"\r" for k in keys)
                    while data:
                        data = data[os.write(master, data):]
                    typed = True
    finally:
        if child.poll() is None and failure:
            os.killpg(child.pid, signal.SIGKILL)
        status = child.wait()
        os.close(master)
        if dump:
            dump.close()
    wall = time.perf_counter() - start
    if failure is None and status != 0:
        failure = "exit status %d; last output: %r" % (status, watch.tail[-200:])
    # The screen is drawn at most once a frame: a scan over within one frame may never be seen,
    # and then takes no time and no bytes of its own.
    if scan_start is None and scan_end is not None:
        scan_start = scan_end
    if failure is None and scan_end is None:
        failure = "the print question was not seen in the output"
    if failure:
        return None, failure
    return {"wall": wall, "bytes": total, "scan_bytes": scan_end[1] - scan_start[1],
            "scan_time": scan_end[0] - scan_start[0], "startup": prompt_time - start}, None


def redirected_run(args, keys):
    data = b"".join(k.encode("latin-1") + b"\r\n" for k in keys)
    start = time.perf_counter()
    done = subprocess.run([args.bin], cwd=args.dir, input=data, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return wall, done.returncode


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bin", required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--words", required=True)
    p.add_argument("--code", default="0494")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--term", default="xterm-256color")
    p.add_argument("--lines", type=int, default=0, help="lines in the list, for bytes per line")
    p.add_argument("--dump", help="write every byte the program sent to this file (last run)")
    p.add_argument("--timeout", type=float, default=1800)
    args = p.parse_args()
    args.bin = os.path.abspath(args.bin)
    with open(args.words, encoding="latin-1") as f:
        words = [w.rstrip("\r\n") for w in f if w.strip()]
    keys = answers(args.code, words)

    ptys, plains = [], []
    for _ in range(args.runs):
        result, failure = pty_run(args, keys, args.timeout)
        if failure:
            print("pty run failed: " + failure)
            return 1
        ptys.append(result)
        wall, status = redirected_run(args, keys)
        if status != 0:
            print("redirected run failed with exit status %d" % status)
            return 1
        plains.append(wall)

    med = lambda key: statistics.median(r[key] for r in ptys)
    pty_wall, plain_wall = med("wall"), statistics.median(plains)
    scan_bytes, scan_time = med("scan_bytes"), med("scan_time")
    print("  pty 80x25, %d words, %d runs (medians):" % (len(words), args.runs))
    print("    wall time pty / redirected        %8.2f" % (pty_wall / plain_wall))
    print("    wall time pty, s                  %8.3f" % pty_wall)
    print("    wall time redirected, s           %8.3f" % plain_wall)
    print("    bytes to the terminal, whole run  %12d" % med("bytes"))
    print("    bytes to the terminal, scan       %12d" % scan_bytes)
    print("    scan bytes per second             %12.0f" % (scan_bytes / scan_time if scan_time else 0))
    if args.lines:
        print("    scan bytes per list line scanned  %12.4f" % (scan_bytes / (args.lines * len(words))))
    print("    scan share of pty wall time       %8.2f" % (scan_time / pty_wall))
    print("    start to the first prompt, ms     %8.1f" % (1000 * med("startup")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
