"""The example sweep on a LocalCluster of 2 single-threaded workers gives the table of the
serial loop, and its rows of a job array gathered give the same table."""

import importlib
import os
import sys
from pathlib import Path

import pytest

from conftest import ROOT, SIDE, write_map, small_map

EXAMPLES = Path(os.environ.get("KORVANE_EXAMPLES", str(ROOT / "examples")))


@pytest.fixture(scope="module")
def sweep_dask():
    # The workers import the example by its name, as this process does.
    sys.path.insert(0, str(EXAMPLES))
    os.environ["PYTHONPATH"] = os.pathsep.join([str(EXAMPLES), os.environ.get("PYTHONPATH", "")])
    return importlib.import_module("sweep_dask")


def without_times(rows):
    return [{k: v for k, v in row.items() if k != "seconds"} for row in rows]


@pytest.fixture
def runs(sweep_dask, small_case, tmp_path):
    write_map(tmp_path / "truth.txt", small_map())
    return sweep_dask.sweep_runs([small_case / "field.csv"], ["gauss-newton", "csi"], [1, 2],
                                 [30.0, float("inf")], mesh=8, side=SIDE, iterations=2,
                                 truth=str(tmp_path / "truth.txt"), threads=1)


def test_the_sweep_on_two_workers_is_the_serial_loop(sweep_dask, runs):
    distributed = pytest.importorskip("dask.distributed")
    serial = sweep_dask.serial(runs)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            table = sweep_dask.on_cluster(client, runs)
    assert without_times(table) == without_times(serial)
    # Each seed draws its own noise, and no noise leaves the seeds alike.
    misfits = {(r["method"], r["seed"], r["snr"]): r["misfit_percent"] for r in serial}
    assert misfits[("csi", 1, 30.0)] != misfits[("csi", 2, 30.0)]
    assert misfits[("csi", 1, float("inf"))] == misfits[("csi", 2, float("inf"))]


def test_a_job_arrays_rows_gather_into_the_same_table(sweep_dask, small_case, tmp_path, capsys):
    args = [str(small_case / "field.csv"), "--methods", "gauss-newton,bim", "--seeds", "1,2",
            "--snrs", "25", "--mesh", "8", "--side", str(SIDE), "--iterations", "2"]
    assert sweep_dask.main(args + ["--count"]) == 0
    count = int(capsys.readouterr().out)
    assert count == 4
    for task in range(count):
        sweep_dask.main(args + ["--task", str(task), "--rows", str(tmp_path / "rows")])
    sweep_dask.main(args + ["--gather", str(tmp_path / "rows"), "--table",
                            str(tmp_path / "table.csv")])
    serial = sweep_dask.serial(sweep_dask.sweep_runs(
        [small_case / "field.csv"], ["gauss-newton", "bim"], [1, 2], [25.0], mesh=8, side=SIDE,
        iterations=2))
    gathered = sweep_dask.gathered(tmp_path / "rows")
    assert [r["method"] for r in gathered] == [r["method"] for r in serial]
    for row, expected in zip(gathered, serial):
        assert float(row["misfit_percent"]) == expected["misfit_percent"]
    assert (tmp_path / "table.csv").read_text().startswith("file,method,seed,snr,iterations")
