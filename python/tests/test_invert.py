"""korvane.invert gives the map that korvane-invert --data ... --out writes for the same file and
options, for each method and for the options of a run on a measurement."""

import pickle
import shutil

import numpy as np
import pytest

import korvane
from conftest import FREQUENCIES, SIDE, read_map, run_runner, shared_file

# Born and backpropagation take one frequency.
ONE_FREQUENCY = {"born", "backpropagation"}


def runner_map(tmp_path, data, *options):
    """The map (and the loss) that the runner writes for the measurement file and options."""
    out, sigma = tmp_path / "out.txt", tmp_path / "sigma.txt"
    lossy = "--lossy" in options
    run_runner("--data", data, "--out", out, *(["--out-sigma", sigma] if lossy else []),
               *options)
    return read_map(out), read_map(sigma) if lossy else None


@pytest.mark.parametrize("method", list(korvane.METHODS))
def test_each_method_gives_the_runners_map(small_case, tmp_path, method):
    chosen = [3e9] if method in ONE_FREQUENCY else None
    expected, _ = runner_map(
        tmp_path, small_case / "field.csv", "--mesh", 8, "--side", SIDE, "--method", method,
        "--iterations", 2, *(["--frequencies", "3e9"] if chosen else []))
    measurement = korvane.read_measurement(small_case / "field.csv")
    result = korvane.invert(measurement, method, mesh=8, side=SIDE, iterations=2,
                            frequencies=chosen)
    assert result.permittivity.shape == (8, 8)
    np.testing.assert_allclose(result.permittivity, expected, rtol=0, atol=1e-12)


# The runner's options of a run on a measurement and the same as keyword arguments.
OPTIONS = [
    ("loss", ["--lossy", "--upper-loss", 1.5], dict(lossy=True, upper_loss=1.5)),
    ("joint", ["--joint"], dict(joint=True)),
    ("tikhonov with a weight", ["--regularization", "tikhonov", "--lambda", 0.01],
     dict(regularization="tikhonov", lambda_=0.01)),
    ("known noise", ["--snr", 30], dict(snr=30)),
    ("upper bound", ["--upper", 1.5], dict(upper=1.5)),
    ("centre", ["--centre", "0.005,-0.005"], dict(centre=(0.005, -0.005))),
    ("one frequency of two", ["--frequencies", "4e9"], dict(frequencies=[4e9])),
    ("dbim's own iterations", ["--method", "dbim"], dict(method="dbim")),
]


@pytest.mark.parametrize("name,flags,keywords", OPTIONS, ids=[o[0] for o in OPTIONS])
def test_each_option_is_the_runners(small_case, tmp_path, name, flags, keywords):
    iterations = [] if "method" in keywords else ["--iterations", 2]
    expected, sigma = runner_map(tmp_path, small_case / "field.csv", "--mesh", 8, "--side", SIDE,
                                 *iterations, *flags)
    measurement = korvane.read_measurement(small_case / "field.csv")
    keywords = dict(keywords)
    if not iterations:
        keywords.setdefault("iterations", None)
    else:
        keywords["iterations"] = 2
    result = korvane.invert(measurement, mesh=8, side=SIDE, **keywords)
    np.testing.assert_allclose(result.permittivity, expected, rtol=0, atol=1e-12)
    if sigma is not None:
        np.testing.assert_allclose(result.conductivity, sigma, rtol=0, atol=1e-12)
        assert result.conductivity.max() > 0


def test_the_frequencies_picked_are_used_in_the_measurements_order(small_case):
    measurement = korvane.read_measurement(small_case / "field.csv")
    result = korvane.invert(measurement, mesh=8, side=SIDE, iterations=2,
                            frequencies=[4e9, 3e9 * (1 + 1e-10)])
    np.testing.assert_array_equal(result.frequencies, [3e9, 4e9])
    assert result.misfit.shape == (2,)


def test_a_measurement_pickled_and_back_inverts_alike(small_case):
    measurement = korvane.read_measurement(small_case / "field.csv", tx_turn=1.0)
    copy = pickle.loads(pickle.dumps(measurement))
    np.testing.assert_array_equal(copy.field, measurement.field)
    np.testing.assert_array_equal(copy.transmitter_angles, measurement.transmitter_angles)
    one, other = (korvane.invert(m, mesh=8, side=SIDE, iterations=2) for m in (measurement, copy))
    np.testing.assert_array_equal(one.permittivity, other.permittivity)


def test_a_te_measurement_is_the_runners_and_keeps_its_polarisation(small_case, tmp_path):
    named = tmp_path / "fieldTE.csv"
    shutil.copy(small_case / "field.csv", named)
    expected, _ = runner_map(tmp_path, named, "--mesh", 8, "--side", SIDE, "--iterations", 2)
    by_name = korvane.read_measurement(named)
    given = korvane.read_measurement(small_case / "field.csv", polarisation="te")
    assert (by_name.polarisation, given.polarisation) == ("te", "te")
    assert korvane.read_measurement(named, polarisation="tm").polarisation == "tm"
    assert pickle.loads(pickle.dumps(given)).polarisation == "te"
    assert given.with_field(given.field).polarisation == "te"
    for m in (by_name, given):
        result = korvane.invert(m, mesh=8, side=SIDE, iterations=2)
        np.testing.assert_allclose(result.permittivity, expected, rtol=0, atol=1e-12)
    with pytest.raises(ValueError, match="no TE form"):
        korvane.invert(given, "bim", mesh=8, side=SIDE, iterations=2)


def test_the_transmitters_turned_by_hand_are_the_runners(small_case, tmp_path):
    expected, _ = runner_map(tmp_path, small_case / "field.csv", "--mesh", 8, "--side", SIDE,
                             "--iterations", 2, "--tx-turn", -2.5)
    turned = korvane.read_measurement(small_case / "field.csv", tx_turn=-2.5)
    result = korvane.invert(turned, mesh=8, side=SIDE, iterations=2)
    np.testing.assert_allclose(result.permittivity, expected, rtol=0, atol=1e-12)


def test_a_laboratory_file_gives_the_runners_map(tmp_path):
    path = shared_file("fresnel-2001/dielTM_dec8f.txt")
    expected, _ = runner_map(tmp_path, path, "--data-format", "fresnel", "--mesh", 16, "--side",
                             0.15, "--frequencies", "2e9,3e9", "--iterations", 2)
    measurement = korvane.read_measurement(path, format="fresnel")
    assert measurement.layout.startswith("layout: 36 transmitters on 0.72 m")
    result = korvane.invert(measurement, mesh=16, side=0.15, frequencies=[2e9, 3e9],
                            iterations=2)
    np.testing.assert_allclose(result.permittivity, expected, rtol=0, atol=1e-12)


def test_the_result_holds_each_frequencys_numbers_and_every_iteration(small_case):
    measurement = korvane.read_measurement(small_case / "field.csv")
    result = korvane.invert(measurement, mesh=8, side=SIDE, iterations=3)
    np.testing.assert_array_equal(result.frequencies, [3e9, 4e9])
    assert result.misfit.shape == result.noise_levels.shape == result.factors.shape == (2,)
    assert result.iterations == 6 and not result.stopped
    assert result.history.shape == (6, len(korvane.Result.HISTORY_COLUMNS))
    np.testing.assert_array_equal(result.history[:, 0], [0, 0, 0, 1, 1, 1])
    np.testing.assert_array_equal(result.history[:, 1], np.arange(1, 7))
    # The final map is the last iteration's, at the highest frequency.
    assert result.history[-1, 2] == pytest.approx(result.misfit[-1], rel=1e-12)
    # The values come back in the file's order, frequency, transmitter, receiver (24 x 8 of
    # each frequency), and each frequency's misfit is that of its values.
    per_frequency = 24 * 8
    for f in range(2):
        part = slice(f * per_frequency, (f + 1) * per_frequency)
        measured, modelled = result.measured[part], result.modelled[part]
        np.testing.assert_array_equal(measured, measurement.field[f].T.reshape(-1))
        misfit = np.linalg.norm(modelled - measured) / np.linalg.norm(measured)
        assert misfit == pytest.approx(result.misfit[f], rel=1e-10)


def test_metrics_are_the_runners_errors():
    truth = np.ones((2, 2))
    truth[1, 1] = 2
    m = korvane.metrics(truth, [[1.1, 1], [1, 3]], side=2.0)
    # 10 % on a background cell, 50 % on the object cell; the objects are the bottom right cell
    # and, in the reconstruction, the same cell: no position or shape error.
    assert m.error_percent == pytest.approx(15.0, abs=1e-12)
    assert m.object_error_percent == pytest.approx(50.0, abs=1e-12)
    assert m.background_error_percent == pytest.approx(10.0 / 3.0, abs=1e-12)
    assert m.position_error == 0 and m.shape_error_percent == 0
    # The object one cell to the left: its centroid 1 (a cell of a side of 2 over 2 cells) away,
    # and 2 of the 4 cells in one object only.
    moved = korvane.metrics(truth, [[1, 1], [2, 1]], side=2.0)
    assert moved.position_error == pytest.approx(1.0, abs=1e-12)
    assert moved.shape_error_percent == pytest.approx(50.0, abs=1e-12)


@pytest.mark.parametrize("method", ["gauss-newton", "csi"])
def test_a_te_scene_and_its_field_give_the_runners_te_map(small_case, tmp_path, method):
    layout = korvane.read_measurement(small_case / "field.csv")
    scene = korvane.Scene(layout.transmitter_angles, layout.receivers, layout.frequencies,
                          side=SIDE, polarisation="te")
    field = korvane.scatter(read_map(small_case / "map.txt"), scene)
    run_runner("--model", "physical", "--polarisation", "te", "--method", "none",
               "--frequencies", FREQUENCIES, "--side", SIDE, "--receivers", 24, "--incidences", 8,
               "--field", tmp_path / "te.csv", small_case / "map.txt")
    expected, _ = runner_map(tmp_path, tmp_path / "te.csv", "--polarisation", "te", "--mesh", 8,
                             "--side", SIDE, "--method", method, "--iterations", 2)
    by_scene = korvane.invert((scene, field), method, mesh=8, iterations=2)
    np.testing.assert_allclose(by_scene.permittivity, expected, rtol=0, atol=1e-12)
    tm_scene = layout.scene(side=SIDE)
    by_choice = korvane.invert((tm_scene, field), method, mesh=8, iterations=2,
                               polarisation="te")
    np.testing.assert_array_equal(by_choice.permittivity, by_scene.permittivity)
    with pytest.raises(ValueError, match="no TE form"):
        korvane.invert((scene, field), "bim", mesh=8, iterations=2)
