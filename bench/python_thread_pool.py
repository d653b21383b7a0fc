#!/usr/bin/env python3
"""Times 2 single-threaded inversions one after the other and side by side in a Python thread
pool: with the GIL released while the library computes, the pool takes about half the time.

  ./dev python bench/python_thread_pool.py [--mesh 32] [--repeats 3]

The measurement is the field of a block on a 0.15 m domain (16 plane waves, 32 receivers at
0.5 m, 2 and 3 GHz); the best of the repeats is printed.
"""

import argparse
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import korvane


def measurement(mesh: int):
    angles = np.arange(16) * 2 * np.pi / 16
    receivers = 0.5 * np.column_stack([np.cos(np.arange(32) * 2 * np.pi / 32),
                                       np.sin(np.arange(32) * 2 * np.pi / 32)])
    scene = korvane.Scene(angles, receivers, [2e9, 3e9], side=0.15)
    eps = np.ones((mesh, mesh))
    eps[mesh // 4:mesh // 2, mesh // 3:2 * mesh // 3] = 1.6
    return scene, korvane.scatter(eps, scene)


def best_of(repeats: int, work) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mesh", type=int, default=32)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    data = measurement(args.mesh)

    def run(_=None):
        return korvane.invert(data, mesh=args.mesh, iterations=5, threads=1)

    serial = best_of(args.repeats, lambda: [run() for _ in range(2)])
    with ThreadPoolExecutor(max_workers=2) as pool:
        pooled = best_of(args.repeats, lambda: list(pool.map(run, range(2))))
    print(f"mesh {args.mesh}: 2 runs one after the other {serial:.3f} s, in a thread pool "
          f"{pooled:.3f} s, ratio {pooled / serial:.2f}")


if __name__ == "__main__":
    main()
