#!/usr/bin/env python3
"""Two builds of the program side by side, their runs interleaved (A, B, A, B, ...), so that a
machine that grows busier or quieter during the measurement weighs on both alike; hyperfine times
all runs of one command before the next.

    bench/ab.py --before OLD --after NEW --dir DIR [--sets 1,10,50,rare,dense] [--pairs 9]

DIR is a list directory that bench/run.sh --keep left (DRAV0494.NAM and answersSET.txt); each run
is `PROGRAM < answersSET.txt > /dev/null` in DIR, as bench/run.sh times it. Prints per set the
median wall time and the median user + system time of each, and after / before for both.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def one_run(program, directory, answers):
    with open(os.path.join(directory, answers), "rb") as given, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen([program], stdin=given, stdout=null, cwd=directory)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{program} < {answers}: exit status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--sets", default="1,10,50,rare,dense")
    parser.add_argument("--pairs", type=int, default=9)
    args = parser.parse_args()
    programs = [os.path.abspath(args.before), os.path.abspath(args.after)]
    print(f"{'set':>8} {'before_s':>9} {'after_s':>9} {'wall a/b':>9} {'cpu_bef':>9} {'cpu_aft':>9} {'cpu a/b':>8}")
    for name in args.sets.split(","):
        answers = f"answers{name}.txt"
        if not os.path.exists(os.path.join(args.dir, answers)):
            sys.exit(f"no {answers} in {args.dir}: run bench/run.sh --keep --dir {args.dir} with that set first")
        one_run(programs[0], args.dir, answers)  # warm-up: the list into the cache
        walls = ([], [])
        cpus = ([], [])
        for _ in range(args.pairs):
            for side, program in enumerate(programs):
                wall, cpu = one_run(program, args.dir, answers)
                walls[side].append(wall)
                cpus[side].append(cpu)
        wb, wa = statistics.median(walls[0]), statistics.median(walls[1])
        cb, ca = statistics.median(cpus[0]), statistics.median(cpus[1])
        print(f"{name:>8} {wb:9.3f} {wa:9.3f} {wa / wb:9.2f} {cb:9.3f} {ca:9.3f} {ca / cb:8.2f}")


if __name__ == "__main__":
    main()
