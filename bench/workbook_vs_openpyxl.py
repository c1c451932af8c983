#!/usr/bin/python3
"""Times our xlsx reader and openpyxl's read-only mode side by side on the
same 100,000 x 20 workbook, and our writer on the same table.

Usage (Debian's python3 has python3-openpyxl):
    /usr/bin/python3 bench/workbook_vs_openpyxl.py [path/to/bench_workbook]

The benchmark binary defaults to $BENCH_WORKBOOK or build/bin/bench_workbook.
It writes the workbook, then both readers read that one file. Exits with
status 1 when our read is not at least 10 times faster.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import openpyxl

REQUIRED_SPEEDUP = 10.0


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = (sys.argv[1] if len(sys.argv) > 1
              else os.environ.get("BENCH_WORKBOOK", os.path.join(root, "build", "bin", "bench_workbook")))
    if not os.access(binary, os.X_OK):
        sys.exit("no benchmark binary at %s (build the target bench_workbook)" % binary)

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "results_100000x20.xlsx")
        run = subprocess.run([binary, "--workbook-file=" + path, "--benchmark_format=json"],
                             check=True, capture_output=True, text=True)
        times = {b["name"].split("/")[0]: b["real_time"] for b in json.loads(run.stdout)["benchmarks"]}
        ours_read = times["BM_ReadWorkbook"] / 1000.0
        ours_write = times["BM_WriteWorkbook"] / 1000.0

        start = time.perf_counter()
        wb = openpyxl.load_workbook(path, read_only=True)
        rows = list(wb.worksheets[0].iter_rows(values_only=True))
        wb.close()
        theirs_read = time.perf_counter() - start
        size_mb = os.path.getsize(path) / 1e6

    assert len(rows) == 100001 and len(rows[0]) == 20, (len(rows), len(rows[0]))
    speedup = theirs_read / ours_read
    print("workbook: 100,000 data rows x 20 columns (+ header), %.1f MB" % size_mb)
    print("%-34s %8.2f s" % ("our read (mean of 5)", ours_read))
    print("%-34s %8.2f s" % ("openpyxl read-only read", theirs_read))
    print("%-34s %8.1f x (required: %.0f x)" % ("speed-up", speedup, REQUIRED_SPEEDUP))
    print("%-34s %8.2f s" % ("our write (mean of 3)", ours_write))
    return 0 if speedup >= REQUIRED_SPEEDUP else 1


if __name__ == "__main__":
    sys.exit(main())
