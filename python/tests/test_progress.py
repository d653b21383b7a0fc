"""The progress callable of korvane.invert: it hears every iteration, and stops the run with
the map so far when it returns False, when Ctrl+C comes (KeyboardInterrupt) or when it raises,
which is raised again. Runs in Python threads go side by side and give the serial loop's maps."""

import os
import signal
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import korvane
from conftest import SIDE


@pytest.fixture
def measurement(small_case):
    return korvane.read_measurement(small_case / "field.csv")


def test_the_callable_hears_every_iteration_with_its_misfit(measurement):
    heard = []
    result = korvane.invert(measurement, mesh=8, side=SIDE, iterations=3,
                            progress=lambda i, misfit: heard.append((i, misfit)))
    assert [i for i, _ in heard] == list(range(1, 7))
    np.testing.assert_array_equal([m for _, m in heard], result.history[:, 2])
    assert not result.stopped


def test_returning_false_stops_after_that_iteration_with_the_map_so_far(measurement):
    stopped = korvane.invert(measurement, mesh=8, side=SIDE, iterations=3,
                             progress=lambda i, misfit: i < 2)
    assert stopped.stopped and stopped.iterations == 2
    # The map so far is that of a run of two iterations.
    two = korvane.invert(measurement, mesh=8, side=SIDE, iterations=2, frequencies=[3e9])
    np.testing.assert_array_equal(stopped.permittivity, two.permittivity)


def test_none_or_true_goes_on(measurement):
    for answer in (None, True):
        result = korvane.invert(measurement, mesh=8, side=SIDE, iterations=2,
                                progress=lambda i, misfit: answer)
        assert not result.stopped and result.iterations == 4


def test_ctrl_c_in_the_callable_stops_the_run_cleanly(measurement):
    def interrupt(i, misfit):
        if i == 2:
            os.kill(os.getpid(), signal.SIGINT)

    result = korvane.invert(measurement, mesh=8, side=SIDE, iterations=3, progress=interrupt)
    assert result.stopped and result.iterations == 2
    assert result.permittivity.max() > 1


def test_ctrl_c_stops_a_run_without_a_callable(measurement):
    # SIGINT comes from another thread while CSI runs for far longer than that.
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        result = korvane.invert(measurement, "csi", mesh=8, side=SIDE, iterations=10**7)
    finally:
        timer.cancel()
    assert result.stopped and 0 < result.iterations < 10**7


def test_an_error_in_the_callable_ends_the_run_and_is_raised_again(measurement):
    heard = []

    def fail(i, misfit):
        heard.append(i)
        raise RuntimeError("the callable failed")

    with pytest.raises(RuntimeError, match="the callable failed"):
        korvane.invert(measurement, mesh=8, side=SIDE, iterations=3, progress=fail)
    assert heard == [1]


def test_runs_in_a_thread_pool_give_the_serial_maps(measurement):
    methods = ["gauss-newton", "csi", "bim", "dbim"]

    def run(method):
        return korvane.invert(measurement, method, mesh=8, side=SIDE, iterations=3,
                              threads=1).permittivity

    serial = [run(m) for m in methods]
    with ThreadPoolExecutor(max_workers=2) as pool:
        parallel = list(pool.map(run, methods))
    for one, other in zip(serial, parallel):
        np.testing.assert_array_equal(one, other)
    korvane.set_threads(0)


def test_a_stop_ends_only_its_own_run_of_those_side_by_side(measurement):
    # The stopped run waits, with the GIL released, until the other has begun, so that both are
    # in the library at once.
    started = threading.Event()

    def stop_once_the_other_runs(i, misfit):
        started.wait(timeout=10)
        return False

    def run(progress):
        return korvane.invert(measurement, "csi", mesh=8, side=SIDE, iterations=50, threads=1,
                              progress=progress)

    with ThreadPoolExecutor(max_workers=2) as pool:
        stopped = pool.submit(run, stop_once_the_other_runs)
        going = pool.submit(run, lambda i, misfit: started.set())
        assert stopped.result().stopped and stopped.result().iterations == 1
        assert not going.result().stopped and going.result().iterations == 100
