"""The field that korvane.scatter gives for a map is the one that the runner writes with
--field for the same map and scene: plane waves or line sources, lossless or with a
conductivity."""

import numpy as np
import pytest

import korvane
from conftest import run_runner, small_map, write_map

CASES = [
    ("plane waves", []),
    ("line sources", ["--tx-radius", 0.5]),
    ("a conductivity", ["--sigma-map", "sigma.txt"]),
]


@pytest.mark.parametrize("name,options", CASES, ids=[c[0] for c in CASES])
def test_the_field_of_a_map_is_the_runners(tmp_path, name, options):
    eps = small_map()
    sigma = np.where(eps > 1, 0.05, 0.0)
    write_map(tmp_path / "map.txt", eps)
    write_map(tmp_path / "sigma.txt", sigma)
    run_runner("--model", "physical", "--method", "none", "--frequencies", "2e9,3e9", "--side",
               0.12, "--receivers", 20, "--incidences", 6, "--field", "field.csv", *options,
               "map.txt", cwd=tmp_path)
    written = korvane.read_measurement(tmp_path / "field.csv")
    assert written.line_sources.all() == (name == "line sources")
    scene = written.scene(side=0.12)
    field = korvane.scatter(eps, scene, sigma if name == "a conductivity" else None)
    assert field.shape == (2, 20, 6)
    np.testing.assert_allclose(field, written.field, rtol=1e-12, atol=0)


def test_the_first_row_is_the_top_of_the_domain():
    # One cell of contrast in the top left corner or in the bottom left one: a plane wave
    # travelling down (-y) meets the top cell first, and a receiver far above sees the bottom
    # cell's field lag by the path down and back up between the two, 2 (side - cell).
    scene = korvane.Scene([-np.pi / 2], [[0.0, 3.0]], [1e9], side=0.1)
    top, bottom = np.ones((4, 4)), np.ones((4, 4))
    top[0, 0] = bottom[3, 0] = 1.01
    k0 = 2 * np.pi * 1e9 / 299792458.0
    ratio = korvane.scatter(bottom, scene)[0, 0, 0] / korvane.scatter(top, scene)[0, 0, 0]
    assert np.angle(ratio) == pytest.approx(np.angle(np.exp(-1j * k0 * 2 * 0.075)), abs=2e-3)


def test_a_scene_and_its_field_invert_as_the_measurement_does(small_case):
    measurement = korvane.read_measurement(small_case / "field.csv")
    scene = measurement.scene(side=0.1)
    field = korvane.scatter(small_map(), scene)
    by_scene = korvane.invert((scene, field), mesh=8, iterations=2)
    by_measurement = korvane.invert(measurement, mesh=8, side=0.1, iterations=2)
    np.testing.assert_array_equal(by_scene.permittivity, by_measurement.permittivity)


def test_the_te_field_of_a_map_is_the_runners(tmp_path):
    eps = small_map()
    write_map(tmp_path / "map.txt", eps)
    run_runner("--model", "physical", "--polarisation", "te", "--method", "none", "--frequencies",
               "2e9,3e9", "--side", 0.12, "--receivers", 20, "--incidences", 6, "--field",
               "field.csv", "map.txt", cwd=tmp_path)
    written = korvane.read_measurement(tmp_path / "field.csv", polarisation="te")
    scene = written.scene(side=0.12)
    assert scene.polarisation == "te"
    np.testing.assert_allclose(korvane.scatter(eps, scene), written.field, rtol=1e-12, atol=0)
    tm = korvane.read_measurement(tmp_path / "field.csv").scene(side=0.12)
    assert tm.polarisation == "tm"
    np.testing.assert_allclose(korvane.scatter(eps, tm, polarisation="te"), written.field,
                               rtol=1e-12, atol=0)
    assert not np.allclose(korvane.scatter(eps, tm), written.field, rtol=0.1, atol=0)
