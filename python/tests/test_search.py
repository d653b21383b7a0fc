"""korvane.search: the runner's search from a true map, the same map as its --out for the same
seed and options; its progress, its stop, and searches beside other runs."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import korvane
from conftest import SIDE, read_map, run_runner, small_map, write_map

OPTIONS = [
    ({}, []),
    ({"snr": 20.0, "receivers": 16, "incidences": 4, "wavelength": 0.5},
     ["--snr", 20, "--receivers", 16, "--incidences", 4, "--wavelength", 0.5]),
]


@pytest.mark.parametrize("options,flags", OPTIONS, ids=["defaults", "noise and scene"])
def test_a_seed_gives_the_runners_map(tmp_path, options, flags):
    write_map(tmp_path / "truth.txt", small_map())
    run_runner("--method", "search", "--iterations", 30, "--seed", 7, *flags, "--out",
               tmp_path / "out.txt", tmp_path / "truth.txt")
    result = korvane.search(small_map(), iterations=30, seed=7, **options)
    np.testing.assert_array_equal(result.permittivity, read_map(tmp_path / "out.txt"))
    assert result.generations == 29 and not result.stopped and result.seed == 7


def test_the_history_holds_each_generation_with_a_best_so_far_that_never_rises():
    heard = []
    result = korvane.search(small_map(), iterations=20, seed=3,
                            progress=lambda g, best: heard.append((g, best)))
    np.testing.assert_array_equal(result.history, heard)
    assert [g for g, _ in heard] == list(range(1, 20))
    assert all(np.diff(result.history[:, 1]) <= 0)


def test_returning_false_stops_after_that_generation_with_the_best_map_so_far():
    stopped = korvane.search(small_map(), iterations=50, seed=3, progress=lambda g, best: g < 4)
    assert stopped.stopped and stopped.generations == 4
    four = korvane.search(small_map(), iterations=5, seed=3)
    np.testing.assert_array_equal(stopped.permittivity, four.permittivity)


def test_searches_in_a_thread_pool_give_the_serial_maps_beside_an_inversion(small_case):
    measurement = korvane.read_measurement(small_case / "field.csv")
    seeds = [1, 2, 3]

    def run(seed):
        return korvane.search(small_map(), iterations=20, seed=seed, threads=1).permittivity

    serial = [run(s) for s in seeds]
    with ThreadPoolExecutor(max_workers=3) as pool:
        inversion = pool.submit(korvane.invert, measurement, mesh=8, side=SIDE, iterations=2,
                                threads=1)
        parallel = list(pool.map(run, seeds))
        assert inversion.result().iterations == 4
    for one, other in zip(serial, parallel):
        np.testing.assert_array_equal(one, other)
    korvane.set_threads(0)


@pytest.mark.parametrize("options,message", [
    ({"iterations": 1}, "iterations must be at least 2"),
    ({"receivers": 1}, "nMesurement must be a whole number of at least 2"),
    ({"incidences": 0}, "incidences must be at least 1"),
])
def test_bad_options_raise_value_error_with_the_librarys_message(options, message):
    with pytest.raises(ValueError, match=message):
        korvane.search(small_map(), seed=1, **options)


def test_a_map_that_is_not_square_is_refused():
    with pytest.raises(ValueError, match="truth must be an N x N map"):
        korvane.search(np.ones((2, 3)), seed=1)
