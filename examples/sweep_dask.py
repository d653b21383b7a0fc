#!/usr/bin/env python3
"""A comparison of methods over measurement files, seeds and noise levels, one task per run on a
dask.distributed cluster, gathered into one table.

Each run reads its file, adds complex white Gaussian noise of its seed at its signal-to-noise
ratio (noise power relative to the mean power of the field, as korvane-invert --snr has it; none
for "inf"), inverts it by its method, and gives a row: the mean data misfit over the
frequencies, and with --truth the runner's errors against the true map; a run that fails has its
message in the row's error.

  ./dev python examples/sweep_dask.py FILE... [--format fresnel] [--methods gauss-newton,csi]
      [--seeds 1,2,3] [--snrs 30,20] [--mesh 32 --side 0.15] [--truth MAP] [--table out.csv]
      [--scheduler tcp://host:8786]

Without --scheduler a LocalCluster of one single-threaded worker per core runs it (--workers
sets how many). The same runs without Dask, one per job of an array (Slurm, say): --count
prints how many there are, --task K runs the K-th (from 0) and writes its row to --rows DIR,
and --gather DIR makes the table of the rows there.
"""

from __future__ import annotations

import argparse
import csv
import itertools
import math
import os
import sys
import time
from pathlib import Path
from typing import Dict, List, Optional, Sequence

import numpy as np

import korvane

COLUMNS = ["file", "method", "seed", "snr", "iterations", "misfit_percent", "error_percent",
           "object_error_percent", "background_error_percent", "position_error",
           "shape_error_percent", "seconds", "error"]


def sweep_runs(files: Sequence[str], methods: Sequence[str], seeds: Sequence[int],
               snrs: Sequence[float], **options) -> List[Dict]:
    """Every run of the sweep: each file by each method with the noise of each seed and ratio;
    ``options`` are the runs' own (format, mesh, side, iterations, truth, threads)."""
    return [dict(file=str(f), method=m, seed=s, snr=r, **options)
            for f, m, s, r in itertools.product(files, methods, seeds, snrs)]


def noisy(measurement: korvane.Measurement, seed: int, snr: float) -> korvane.Measurement:
    """The measurement with complex white Gaussian noise of power |d|^2 10^(-snr / 10) per
    value, drawn from the seed."""
    field, mask = measurement.field, measurement.mask
    if math.isinf(snr):
        return measurement
    rng = np.random.default_rng(seed)
    power = np.mean(np.abs(field[mask]) ** 2) * 10 ** (-snr / 10)
    noise = rng.standard_normal(field.shape) + 1j * rng.standard_normal(field.shape)
    return measurement.with_field(field + math.sqrt(power / 2) * noise)


def one_run(run: Dict) -> Dict:
    """The row of one run; a run that the library refuses or that fails has its message in the
    row's error, and the sweep goes on."""
    row = {c: math.nan for c in COLUMNS}
    row.update(file=Path(run["file"]).name, method=run["method"], seed=run["seed"],
               snr=run["snr"], error="")
    measurement = korvane.read_measurement(run["file"], format=run.get("format", "csv"))
    start = time.perf_counter()
    try:
        result = korvane.invert(noisy(measurement, run["seed"], run["snr"]), run["method"],
                                mesh=run["mesh"], side=run["side"],
                                iterations=run.get("iterations"), threads=run.get("threads", 1))
    except ValueError as e:
        row.update(error=str(e), seconds=time.perf_counter() - start)
        return row
    row.update(iterations=result.iterations, misfit_percent=100 * float(np.mean(result.misfit)),
               seconds=time.perf_counter() - start)
    if run.get("truth"):
        truth = np.loadtxt(run["truth"], delimiter=",", ndmin=2)
        row.update(vars(korvane.metrics(truth, result.permittivity, side=run["side"])))
    return row


def serial(runs: Sequence[Dict]) -> List[Dict]:
    """The table of the runs one after the other, in this process."""
    return [one_run(run) for run in runs]


def on_cluster(client, runs: Sequence[Dict]) -> List[Dict]:
    """The table of the runs as tasks on the cluster of ``client``, in the runs' order."""
    futures = client.map(one_run, runs, pure=False)
    return client.gather(futures)


def write_table(rows: Sequence[Dict], out) -> None:
    writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)


def gathered(folder: Path) -> List[Dict]:
    """The rows that --task wrote to the folder, in the order of their tasks."""
    rows = []
    for path in sorted(folder.glob("row-*.csv")):
        with open(path, newline="") as f:
            rows.extend(csv.DictReader(f))
    return rows


def client_of(args):
    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler)
    # One single-threaded worker per core: each run computes on its own core.
    cluster = LocalCluster(n_workers=args.workers or os.cpu_count(), threads_per_worker=1,
                           processes=True, dashboard_address=None)
    return Client(cluster)


def numbers(kind):
    return lambda text: [kind(item) for item in text.split(",")]


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", help="measurement files")
    parser.add_argument("--format", default="csv", choices=["csv", "fresnel"])
    parser.add_argument("--methods", type=lambda t: t.split(","), default=["gauss-newton"])
    parser.add_argument("--seeds", type=numbers(int), default=[1])
    parser.add_argument("--snrs", type=numbers(float), default=[math.inf])
    parser.add_argument("--mesh", type=int, default=32)
    parser.add_argument("--side", type=float, default=0.15)
    parser.add_argument("--iterations", type=int, help="per frequency (the method's own)")
    parser.add_argument("--truth", help="the true map, of --mesh cells a side")
    parser.add_argument("--table", help="write the table here as CSV (default: print it)")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, help="the LocalCluster's workers (every core)")
    parser.add_argument("--threads", type=int, default=1, help="each run's threads (1)")
    parser.add_argument("--count", action="store_true", help="print the number of runs")
    parser.add_argument("--task", type=int, help="run only this run, from 0, into --rows")
    parser.add_argument("--rows", type=Path, help="the folder of --task's rows")
    parser.add_argument("--gather", type=Path, help="the table of the rows in this folder")
    args = parser.parse_args(argv)

    runs = sweep_runs(args.files, args.methods, args.seeds, args.snrs, format=args.format,
                      mesh=args.mesh, side=args.side, iterations=args.iterations,
                      truth=args.truth, threads=args.threads)
    if args.count:
        print(len(runs))
        return 0
    if args.task is not None:
        if not args.rows:
            parser.error("--task writes its row to --rows DIR")
        args.rows.mkdir(parents=True, exist_ok=True)
        with open(args.rows / f"row-{args.task:06d}.csv", "w") as out:
            write_table([one_run(runs[args.task])], out)
        return 0
    if args.gather:
        rows = gathered(args.gather)
    else:
        if not runs:
            parser.error("no measurement file given")
        with client_of(args) as client:
            rows = on_cluster(client, runs)
    if args.table:
        with open(args.table, "w") as out:
            write_table(rows, out)
    else:
        write_table(rows, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
