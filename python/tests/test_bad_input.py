"""Bad input of each kind gets its exception with the library's message: files by
file:line:column, measurements and options by what is wrong with them."""

import numpy as np
import pytest

import korvane
from conftest import SIDE

HEADER = "frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im\n"
ROW = "3e9,plane,0,0,0,1,1,0,0.5,0.25\n"

FILES = [
    ("another header", "frequency,re,im\n", "csv", "bad.csv:1:1:"),
    ("a word for a number", HEADER + "3e9,plane,zero,0,0,1,1,0,0.5,0.25\n", "csv",
     "bad.csv:2:"),
    ("a fresnel row of six numbers", "1 2 3 4 5 6\n", "fresnel", "bad.csv:1:"),
]

BEYOND_BOTH_CAMPAIGNS = "1 1 3 0.1 0.2 0.3 0.4\n1 201 3 0.1 0.2 0.3 0.4\n1 400 3 0.1 0.2 0.3 0.4\n"


@pytest.mark.parametrize("name,text,format,where", FILES, ids=[f[0] for f in FILES])
def test_a_file_that_is_no_measurement_is_named_by_line_and_column(tmp_path, name, text, format,
                                                                   where):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(ValueError) as error:
        korvane.read_measurement(path, format=format)
    assert str(error.value).startswith(str(tmp_path / where))


def test_a_layout_that_the_file_cannot_settle_names_the_keywords_to_give(tmp_path):
    path = tmp_path / "f.txt"
    path.write_text(BEYOND_BOTH_CAMPAIGNS)
    with pytest.raises(ValueError) as error:
        korvane.read_measurement(path, format="fresnel")
    assert str(error.value) == (
        f"{path}:3:3: receiver 400 fits neither of the laboratory's layouts (receivers up to 72 "
        "in 2001, up to 360 in 2005); give receivers, tx_radius and rx_radius")
    with pytest.raises(ValueError, match="; give rx_radius$"):
        korvane.read_measurement(path, format="fresnel", receivers=400, tx_radius=1.2)
    m = korvane.read_measurement(path, format="fresnel", receivers=400, tx_radius=1.2,
                                 rx_radius=1.3, calibration="least-squares")
    assert m.layout == ("layout: 1 transmitter on 1.2 m, 400 receiver positions on 1.3 m, 3 "
                        "measured per transmitter")


def test_a_missing_file_is_not_found(tmp_path):
    with pytest.raises(FileNotFoundError, match="no such file"):
        korvane.read_measurement(tmp_path / "none.csv")


READ_OPTIONS = [
    (dict(format="mat"), "format: 'mat' is not one of csv, fresnel"),
    (dict(calibration="least-squares"), "calibration: csv files hold the scattered field"),
    (dict(receivers=72), "the layout options are for format=\"fresnel\""),
    (dict(format="fresnel", calibration="none"), "calibration: 'none' is not one of facing"),
]


@pytest.mark.parametrize("options,message", READ_OPTIONS, ids=[m for _, m in READ_OPTIONS])
def test_reading_options_that_do_not_fit_are_refused(small_case, options, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        korvane.read_measurement(small_case / "field.csv", **options)


RUN_OPTIONS = [
    (dict(method="search"), "method: 'search' is not one of gauss-newton"),
    (dict(mesh=0), "nMesh must be from 1 to 4096, not 0"),
    (dict(side=-0.1), "side must be a positive finite number, not -0.1"),
    (dict(iterations=0), "iterations must be at least 1, not 0"),
    (dict(upper=1), "upper must be a finite number above 1, not 1"),
    (dict(lambda_=-1), "lambda must be a positive finite number or 0"),
    (dict(regularization="l1"), "regularization: 'l1' is not one of tv, tikhonov"),
    (dict(method="dbim", regularization="tv"), "dbim is gauss-newton with the tikhonov penalty"),
    (dict(frequencies=[5e9]), "the measurement holds no frequency 5e+09 Hz"),
    (dict(method="born"), "born is linear and takes one frequency"),
    (dict(threads=-1), "the thread count must be 0 (the default) or more, not -1"),
    (dict(polarisation="h"), "polarisation: 'h' is not one of tm, te"),
    (dict(polarisation="te", method="som"), "born, bim and som have no TE form"),
]


@pytest.mark.parametrize("options,message", RUN_OPTIONS, ids=[m for _, m in RUN_OPTIONS])
def test_run_options_that_cannot_make_a_run_are_refused(small_case, options, message):
    measurement = korvane.read_measurement(small_case / "field.csv")
    options = {"mesh": 8, "side": SIDE, "iterations": 2, **options}
    with pytest.raises(ValueError) as error:
        korvane.invert(measurement, **options)
    assert message in str(error.value)


def arrays(**changes):
    """A measurement of 2 plane waves, 3 receivers and one frequency, with changes."""
    angles = np.array([0.0, np.pi])
    receivers = 2 * np.column_stack([np.cos([0, 2, 4]), np.sin([0, 2, 4])])
    made = dict(transmitters=angles, receivers=receivers, frequencies=[1e9],
                field=np.full((1, 3, 2), 0.1 + 0.2j))
    made.update(changes)
    return made


MEASUREMENTS = [
    # Receiver 1 of transmitter 2: the values are counted frequency, transmitter, receiver.
    ("a value not finite", dict(mask=np.ones((1, 3, 2), bool),
                                field=np.array([[[0.1, np.inf], [0.1, 0.1], [0.1, 0.1]]])),
     "value 4 is not finite"),
    ("frequencies falling", dict(frequencies=[2e9, 1e9], field=np.full((2, 3, 2), 0.1)),
     "positive, distinct and rising"),
    ("a field of another shape", dict(field=np.zeros((1, 2, 2))),
     "frequencies x receivers x transmitters, 1 x 3 x 2"),
    ("transmitters of three columns", dict(transmitters=np.zeros((2, 3))),
     "V angles (plane waves) or V x 2 positions"),
    ("no value", dict(mask=np.zeros((1, 3, 2), bool)), "the measurement holds no value"),
    ("an unknown calibration", dict(calibration="horn", incident=np.ones((1, 3, 2))),
     "calibration: 'horn' is not one of none, least-squares, facing"),
    ("a calibration without the incident field", dict(calibration="facing"),
     "a calibrated measurement needs the incident field"),
]


@pytest.mark.parametrize("name,changes,message", MEASUREMENTS, ids=[m[0] for m in MEASUREMENTS])
def test_a_measurement_made_of_arrays_that_cannot_make_a_run_is_refused(name, changes, message):
    with pytest.raises(ValueError) as error:
        korvane.Measurement(**arrays(**changes))
    assert message in str(error.value)


def test_a_measurement_made_of_arrays_holds_them():
    m = korvane.Measurement(**arrays())
    assert m.mask.shape == (1, 3, 2) and m.mask.all()
    np.testing.assert_array_equal(m.field, np.full((1, 3, 2), 0.1 + 0.2j))
    np.testing.assert_array_equal(m.transmitter_angles, [0, np.pi])
    assert not m.line_sources.any()


def test_maps_that_are_not_square_are_refused():
    scene = korvane.Scene([0.0], [[2.0, 0.0]], [1e9])
    with pytest.raises(ValueError, match="eps must be an N x N map"):
        korvane.scatter(np.ones((2, 3)), scene)
    with pytest.raises(ValueError, match="the truth is 2 x 2, the reconstruction 3 x 3"):
        korvane.metrics(np.ones((2, 2)), np.ones((3, 3)))
    with pytest.raises(ValueError, match="every true permittivity must be finite and above 0"):
        korvane.metrics(np.zeros((2, 2)), np.ones((2, 2)))


def test_a_receiver_inside_the_domain_is_the_librarys_refusal():
    scene = korvane.Scene([0.0], [[0.01, 0.0]], [1e9], side=0.15)
    with pytest.raises(ValueError, match="receiver"):
        korvane.scatter(np.ones((4, 4)), scene)


def test_an_unknown_polarisation_of_a_scene_is_refused():
    with pytest.raises(ValueError, match="polarisation: 'h' is not one of tm, te"):
        korvane.Scene([0.0], [[2.0, 0.0]], [1e9], polarisation="h")
    scene = korvane.Scene([0.0], [[2.0, 0.0]], [1e9])
    with pytest.raises(ValueError, match="polarisation: 'h' is not one of tm, te"):
        korvane.scatter(np.ones((4, 4)), scene, polarisation="h")
