#!/usr/bin/env python3
"""Whole-process figures of lumivex-render's batch jobs.

    bench/batch_bench.py [path/to/lumivex-render] [--jobs 1000] [--memory-jobs 100000]

Makes 1000 jobs of 800 x 200 PNG pictures with varied texts and colours and times, in
the same run and as whole processes:
  - a shell loop of one lumivex-render call per picture,
  - --batch with the default threads, with -j 1 and with -j 2,
and prints the ratios the batch must reach (at least 10 x the loop; -j 2 at least 1.7 x
-j 1 on a machine with two cores) and the pictures per second. Then it feeds 100,000 jobs
through standard input with -j 2 and prints the peak resident memory of that process
(under 128 MiB), its outputs going to one file name per job in a folder that is emptied
as it goes, so the disk holds few of them at a time.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

WORDS = ["Sommer", "Sale", "Neu", "Angebot", "Lumivex", "Glas", "Licht", "Herbst", "Winter", "Bestseller",
         "Kaufen", "Willkommen", "Ausverkauf", "Tickets", "Konzert", "Party", "Cafe", "Bistro", "Studio", "Atelier"]


def job(k, output):
    word = WORDS[k % len(WORDS)] + " " + str(k)
    colour = "%02X%02X%02X" % ((k * 37) % 256, (k * 91) % 256, (k * 53) % 256)
    top = "%02X%02X%02X" % (200 + k % 56, 200 + (k * 7) % 56, 200 + (k * 3) % 56)
    return {"output": output, "text": word, "textColor": colour, "backgroundTop": top,
            "width": 800, "height": 200}


def run_timed(args, **kwargs):
    start = time.monotonic()
    subprocess.run(args, check=True, **kwargs)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("render", nargs="?", default="build/bin/lumivex-render")
    parser.add_argument("--jobs", type=int, default=1000)
    parser.add_argument("--memory-jobs", type=int, default=100000)
    args = parser.parse_args()
    render = os.path.abspath(args.render)
    work = tempfile.mkdtemp(prefix="lumivex-batch-bench-")
    try:
        jobs_path = os.path.join(work, "jobs.jsonl")
        loop_path = os.path.join(work, "loop.sh")
        with open(jobs_path, "w", encoding="utf-8") as jobs, open(loop_path, "w", encoding="utf-8") as loop:
            loop.write("set -e\n")
            for k in range(args.jobs):
                j = job(k, os.path.join(work, "b%d.png" % k))
                jobs.write(json.dumps(j, ensure_ascii=False) + "\n")
                loop.write("'%s' --text '%s' --set textColor=%s --set backgroundTop=%s --size 800x200 --output '%s'\n"
                           % (render, j["text"], j["textColor"], j["backgroundTop"],
                              os.path.join(work, "l%d.png" % k)))

        quiet = {"stdout": subprocess.DEVNULL}
        loop = run_timed(["sh", loop_path], **quiet)
        batch = run_timed([render, "--batch", jobs_path, "--progress", "never"], **quiet)
        one = run_timed([render, "--batch", jobs_path, "-j", "1", "--progress", "never"], **quiet)
        two = run_timed([render, "--batch", jobs_path, "-j", "2", "--progress", "never"], **quiet)
        for k in range(0, args.jobs, max(1, args.jobs // 10)):
            with open(os.path.join(work, "b%d.png" % k), "rb") as a, open(os.path.join(work, "l%d.png" % k), "rb") as b:
                if a.read() != b.read():
                    print("FEHLER: Bild %d des Stapels weicht vom Einzelaufruf ab" % k)
                    return 1
        cores = os.cpu_count()
        print("%d Bilder 800x200 PNG, %d Kerne" % (args.jobs, cores))
        print("  Schleife von Einzelaufrufen: %7.2f s  %7.1f Bilder/s" % (loop, args.jobs / loop))
        print("  --batch (Vorgabe -j %d):      %7.2f s  %7.1f Bilder/s  %5.1fx schneller als die Schleife (Ziel >= 10)"
              % (cores, batch, args.jobs / batch, loop / batch))
        print("  --batch -j 1:                %7.2f s  %7.1f Bilder/s" % (one, args.jobs / one))
        print("  --batch -j 2:                %7.2f s  %7.1f Bilder/s  %5.2fx -j 1 (Ziel >= 1.7 bei 2 Kernen)"
              % (two, args.jobs / two, one / two))

        # Memory: jobs from standard input, written by a generator as the batch reads them.
        out_dir = os.path.join(work, "many")
        os.mkdir(out_dir)
        proc = subprocess.Popen([render, "--batch", "-", "-j", "2", "--progress", "never"],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        for k in range(args.memory_jobs):
            # Names repeat every 1000 jobs in folders of their own, so no output is named twice.
            folder = os.path.join(out_dir, str(k // 1000))
            if k % 1000 == 0:
                os.mkdir(folder)
                old = os.path.join(out_dir, str(k // 1000 - 3))
                shutil.rmtree(old, ignore_errors=True)
            line = json.dumps(job(k, os.path.join(folder, "%d.png" % (k % 1000)))) + "\n"
            proc.stdin.write(line.encode())
        proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        peak_kib = usage.ru_maxrss
        print("  %d Aufträge über die Standardeingabe, -j 2: Spitze %.1f MiB resident (Ziel < 128)"
              % (args.memory_jobs, peak_kib / 1024.0))
        return 0 if proc.returncode == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
