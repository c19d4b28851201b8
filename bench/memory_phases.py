#!/usr/bin/env python3
"""Resident memory of one process phase by phase.

    bench/memory_phases.py [--interval S] [--min-step MIB] -- command [args...]

Runs the command, stamps each line it prints (standard output and error
together) and samples its resident memory (VmRSS of /proc/<pid>/status)
every interval seconds (default 0.01). A phase is the stretch between two
printed lines; the table gives, for each phase whose peak or end moved by
at least --min-step MiB (default 8) from the previous printed phase, the
time it ended, the resident memory at its end, its highest sample and the
line that ended it. The last row is the process's own high-water mark
(VmHWM, which no sample can miss). Output of the command goes to
memory_phases.log in the working folder unless --log names another file.
"""
import argparse
import subprocess
import sys
import threading
import time


def rss_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interval", type=float, default=0.01)
    parser.add_argument("--min-step", type=float, default=8.0)
    parser.add_argument("--log", default="memory_phases.log")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace")
    lines = []  # (time, text)
    lock = threading.Lock()

    def reader():
        with open(args.log, "w") as log:
            for text in proc.stdout:
                log.write(text)
                with lock:
                    lines.append((time.monotonic() - start, text.rstrip("\n")))

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    samples = []  # (time, KiB)
    hwm = 0
    while proc.poll() is None:
        kib = rss_kib(proc.pid, "VmRSS:")
        peak = rss_kib(proc.pid, "VmHWM:")
        if kib is not None:
            samples.append((time.monotonic() - start, kib))
        if peak is not None:
            hwm = max(hwm, peak)
        time.sleep(args.interval)
    thread.join()
    code = proc.wait()

    print(f"{'t_s':>8} {'end_MiB':>8} {'peak_MiB':>9}  phase ended by")
    boundaries = lines + [(float("inf"), "(exit)")]
    s = 0
    last_end = last_peak = -1e9
    for t, text in boundaries:
        peak = 0
        end = None
        while s < len(samples) and samples[s][0] <= t:
            peak = max(peak, samples[s][1])
            end = samples[s][1]
            s += 1
        if end is None:
            continue
        peak_mib, end_mib = peak / 1024, end / 1024
        if abs(peak_mib - last_peak) >= args.min_step or abs(end_mib - last_end) >= args.min_step:
            shown_t = samples[s - 1][0] if t == float("inf") else t
            print(f"{shown_t:8.2f} {end_mib:8.0f} {peak_mib:9.0f}  {text[:90]}")
            last_end, last_peak = end_mib, peak_mib
    print(f"VmHWM {hwm / 1024:.0f} MiB; exit {code}")
    return code


if __name__ == "__main__":
    sys.exit(main())
