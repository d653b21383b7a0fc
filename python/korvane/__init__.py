"""Korvane from Python: 2-D electromagnetic inverse scattering, NumPy in and out.

A thin layer over the korvane library's own entries, the same computations as the workbench and
``korvane-invert``:

- :func:`read_measurement` reads a measurement file (the project's CSV or the laboratory's
  layout) with the runner's options, and :class:`Measurement` makes one from arrays;
- :class:`Scene` is a domain with transmitters, receivers and frequencies, and :func:`scatter`
  the field that a map scatters on it;
- :func:`invert` reconstructs a map by any of the runner's methods on a measurement, with the
  runner's options as keyword arguments, and a progress callable that can stop it;
- :func:`search` runs the runner's population-based search on the workbench's model from a true
  map, seeded as ``korvane-invert --seed`` is;
- :func:`metrics` gives the runner's errors of a reconstruction against the true map.

Maps are N x N arrays whose first row is the top of the domain and whose first column its left
side, as in the map files. Lengths are in metres, frequencies in Hz, and the time dependence
exp(j omega t). Bad input raises ValueError with the library's message (file:line:column for a
file). The library computes with the GIL released: a thread pool of runs goes in parallel.
"""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, field
from typing import Callable, Optional, Sequence, Tuple, Union

import numpy as np

from . import _korvane

__all__ = [
    "METHODS",
    "Measurement",
    "Metrics",
    "Result",
    "Scene",
    "SearchResult",
    "invert",
    "metrics",
    "read_measurement",
    "scatter",
    "search",
    "set_threads",
]

# The runner's --method names and the library's codes (KORVANE_METHOD_*).
METHODS = {
    "gauss-newton": 1,
    "dbim": 2,
    "born": 3,
    "bim": 4,
    "csi": 5,
    "mr-csi": 6,
    "som": 7,
    "backpropagation": 8,
    "lsm": 9,
}
_PLANE, _LINE = 0, 1  # KORVANE_SOURCE_*
_CALIBRATIONS = {"none": 0, "least-squares": 1, "facing": 2}  # KORVANE_CALIBRATION_*
_POLARISATIONS = {"tm": 0, "te": 1}  # KORVANE_POLARISATION_*
_REGULARIZATIONS = {"tv": 0, "tikhonov": 1}  # KORVANE_REGULARIZATION_*

ArrayLike = Union[np.ndarray, Sequence[float]]
Progress = Callable[[int, float], Optional[bool]]


def _transmitter_arrays(transmitters: ArrayLike) -> Tuple[np.ndarray, ...]:
    """Kinds, angles, x and y of transmitters given as V angles (plane waves, the direction of
    travel in radians) or V x 2 positions (line sources, their polar angle their angle)."""
    t = np.asarray(transmitters, dtype=float)
    if t.ndim == 1:
        zeros = np.zeros(len(t))
        return np.full(len(t), _PLANE, dtype=np.intc), t, zeros, zeros
    if t.ndim == 2 and t.shape[1] == 2:
        return (np.full(len(t), _LINE, dtype=np.intc), np.arctan2(t[:, 1], t[:, 0]),
                t[:, 0].copy(), t[:, 1].copy())
    raise ValueError("transmitters must be V angles (plane waves) or V x 2 positions "
                     f"(line sources), not an array of shape {t.shape}")


def _receiver_arrays(receivers: ArrayLike) -> Tuple[np.ndarray, np.ndarray]:
    r = np.asarray(receivers, dtype=float)
    if r.ndim != 2 or r.shape[1] != 2:
        raise ValueError(f"receivers must be M x 2 positions, not an array of shape {r.shape}")
    return r[:, 0].copy(), r[:, 1].copy()


def _polarisation_name(code: int) -> str:
    return {v: k for k, v in _POLARISATIONS.items()}[code]


def _square_map(values: ArrayLike, name: str) -> np.ndarray:
    a = np.asarray(values, dtype=float)
    if a.ndim != 2 or a.shape[0] != a.shape[1] or a.shape[0] < 1:
        raise ValueError(f"{name} must be an N x N map, not an array of shape {a.shape}")
    return a


def _choice(table: dict, name: str, value: str) -> int:
    if value not in table:
        raise ValueError(f"{name}: {value!r} is not one of {', '.join(table)}")
    return table[value]


class Measurement:
    """A measured field: where the transmitters and receivers were, and for each frequency what
    each receiver measured of each transmitter.

    Made from arrays: ``transmitters`` V angles (plane waves, the direction of travel in
    radians) or V x 2 positions (line sources); ``receivers`` M x 2 positions; ``frequencies``
    F values in Hz, distinct and rising; ``field`` F x M x V complex values, the scattered field
    (or with ``calibration`` the total field, beside the ``incident`` field measured without
    the target); ``mask`` F x M x V, where a receiver measured (default: where ``field`` is
    finite). ``calibration`` is "none", "facing" (the receiver facing each transmitter, as for
    directive horns) or "least-squares" (over all its receivers). ``polarisation`` is "tm" (the
    electric field along the cylinders' axis) or "te" (the electric field along the receivers'
    circle, inverted by gauss-newton, dbim, csi and mr-csi). Raises ValueError with the
    library's message for a measurement that cannot make a run; its values are counted from 1
    in the order frequency, transmitter, receiver.
    """

    def __init__(self, transmitters: ArrayLike, receivers: ArrayLike, frequencies: ArrayLike,
                 field: np.ndarray, mask: Optional[np.ndarray] = None,
                 incident: Optional[np.ndarray] = None, calibration: str = "none",
                 polarisation: str = "tm") -> None:
        kinds, angles, x, y = _transmitter_arrays(transmitters)
        xr, yr = _receiver_arrays(receivers)
        values = np.asarray(field, dtype=complex)
        measured = np.isfinite(values) if mask is None else np.asarray(mask, dtype=bool)
        values = np.where(measured, values, 0)
        if calibration != "none" and incident is None:
            raise ValueError("calibration: a calibrated measurement needs the incident field")
        self._core = _korvane.Measurement(
            kinds, angles, x, y, xr, yr, np.asarray(frequencies, dtype=float), values, measured,
            None if incident is None else np.asarray(incident, dtype=complex),
            _choice(_CALIBRATIONS, "calibration", calibration)).with_polarisation(
                _choice(_POLARISATIONS, "polarisation", polarisation))

    @classmethod
    def _of(cls, core: "_korvane.Measurement") -> "Measurement":
        m = cls.__new__(cls)
        m._core = core
        return m

    @property
    def frequencies(self) -> np.ndarray:
        """F frequencies in Hz, rising."""
        return self._core.frequencies

    @property
    def receivers(self) -> np.ndarray:
        """M x 2 receiver positions in metres."""
        return np.column_stack([self._core.xr, self._core.yr])

    @property
    def line_sources(self) -> np.ndarray:
        """V flags: the transmitter is a line source (otherwise a plane wave)."""
        return self._core.kinds == _LINE

    @property
    def transmitter_angles(self) -> np.ndarray:
        """V angles in radians: a plane wave's direction of travel, a line source's polar
        angle."""
        return self._core.angles

    @property
    def transmitter_positions(self) -> np.ndarray:
        """V x 2 line-source positions in metres (0 for a plane wave)."""
        return np.column_stack([self._core.x, self._core.y])

    @property
    def mask(self) -> np.ndarray:
        """F x M x V: where a receiver measured a transmitter at a frequency."""
        return self._core.mask

    @property
    def field(self) -> np.ndarray:
        """F x M x V complex: the scattered field that the library inverts, calibrated when the
        measurement asks for it; NaN where nothing was measured."""
        return self._core.scattered

    @property
    def values(self) -> np.ndarray:
        """F x M x V complex: the values as given (the total field of a calibrated
        measurement); NaN where nothing was measured."""
        return self._core.values

    @property
    def incident(self) -> np.ndarray:
        """F x M x V complex: the incident field measured beside each value (0 when there is
        none); NaN where nothing was measured."""
        return self._core.incident

    @property
    def calibration(self) -> str:
        """"none", "facing" or "least-squares"."""
        return {v: k for k, v in _CALIBRATIONS.items()}[self._core.calibration]

    @property
    def polarisation(self) -> str:
        """"tm" or "te"."""
        return _polarisation_name(self._core.polarisation)

    @property
    def layout(self) -> Optional[str]:
        """For a file in the laboratory layout, the layout it settled, as the runner prints
        it; None otherwise."""
        return self._core.layout

    def with_field(self, field: np.ndarray) -> "Measurement":
        """This measurement's transmitters, receivers and frequencies with another F x M x V
        scattered field (noise added, say), measured where this one was."""
        c = self._core
        mask = c.mask
        values = np.where(mask, np.asarray(field, dtype=complex), 0)
        return Measurement._of(
            _korvane.Measurement(c.kinds, c.angles, c.x, c.y, c.xr, c.yr, c.frequencies, values,
                                 mask, None, 0).with_polarisation(c.polarisation))

    def scene(self, side: float = 0.15, centre: Tuple[float, float] = (0.0, 0.0)) -> "Scene":
        """The scene of this measurement's transmitters, receivers and frequencies on a square
        domain of ``side`` metres centred at ``centre``."""
        return Scene._of(self._core.kinds, self._core.angles, self._core.x, self._core.y,
                         self._core.xr, self._core.yr, self.frequencies, side, centre,
                         self._core.polarisation)

    def __repr__(self) -> str:
        f, m, v = self.mask.shape
        return (f"<korvane.Measurement: {v} transmitters, {m} receivers, {f} frequencies, "
                f"{int(self.mask.sum())} values>")


def read_measurement(path: Union[str, os.PathLike], format: str = "csv", *,
                     calibration: str = "facing", tx_turn: float = 0.0,
                     transmitters: Optional[int] = None, receivers: Optional[int] = None,
                     tx_radius: Optional[float] = None, rx_radius: Optional[float] = None,
                     polarisation: Optional[str] = None) -> Measurement:
    """Reads a measurement file as ``korvane-invert --data PATH`` does.

    ``format`` is "csv" (the project's file of the scattered field, header
    ``frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im``) or "fresnel" (the laboratory's
    layout of total and incident fields, calibrated by ``calibration``: "facing", the default,
    or "least-squares"). ``tx_turn`` turns the transmitters against the receivers by that many
    degrees (--tx-turn). With "fresnel", ``transmitters``, ``receivers``, ``tx_radius`` and
    ``rx_radius`` (metres) replace what the file settles of its layout (--transmitters,
    --receivers, --tx-radius, --rx-radius). ``polarisation`` is "tm" or "te" (--polarisation);
    without it, as the runner, "te" when the file's name holds "TE" and "tm" otherwise.

    Raises FileNotFoundError for a missing file and ValueError "path:line:column: what" for a
    file that is not a measurement.
    """
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(f"{path}: no such file")
    if format == "csv":
        if calibration != "facing":
            raise ValueError("calibration: csv files hold the scattered field; only "
                             "format=\"fresnel\" is calibrated")
        if (transmitters, receivers, tx_radius, rx_radius) != (None, None, None, None):
            raise ValueError("format: csv files hold their own transmitters and receivers; the "
                             "layout options are for format=\"fresnel\"")
        core = _korvane.read_csv(path)
    elif format == "fresnel":
        if calibration not in ("facing", "least-squares"):
            raise ValueError(f"calibration: {calibration!r} is not one of facing, least-squares")
        core = _korvane.read_fresnel(path, transmitters, receivers, tx_radius, rx_radius,
                                     _CALIBRATIONS[calibration])
    else:
        raise ValueError(f"format: {format!r} is not one of csv, fresnel")
    if polarisation is None:
        polarisation = "te" if "TE" in os.path.basename(path) else "tm"
    core = core.with_polarisation(_choice(_POLARISATIONS, "polarisation", polarisation))
    return Measurement._of(core.turned(math.radians(tx_turn)) if tx_turn else core)


class Scene:
    """A square domain of ``side`` metres centred at ``centre``, with V transmitters (V angles:
    plane waves, the direction of travel in radians; or V x 2 positions: line sources), M x 2
    receiver positions and F frequencies in Hz. The mesh is the map's that goes on it.
    ``polarisation`` is what the receivers measure: "tm" (the electric field along the
    cylinders' axis) or "te" (the electric field along the receivers' circle)."""

    def __init__(self, transmitters: ArrayLike, receivers: ArrayLike, frequencies: ArrayLike,
                 side: float = 0.15, centre: Tuple[float, float] = (0.0, 0.0),
                 polarisation: str = "tm") -> None:
        kinds, angles, x, y = _transmitter_arrays(transmitters)
        xr, yr = _receiver_arrays(receivers)
        self._set(kinds, angles, x, y, xr, yr, frequencies, side, centre,
                  _choice(_POLARISATIONS, "polarisation", polarisation))

    @classmethod
    def _of(cls, *layout) -> "Scene":
        s = cls.__new__(cls)
        s._set(*layout)
        return s

    def _set(self, kinds, angles, x, y, xr, yr, frequencies, side, centre, polarisation) -> None:
        self._kinds = np.asarray(kinds, dtype=np.intc)
        self._angles, self._x, self._y = (np.asarray(a, dtype=float) for a in (angles, x, y))
        self._xr, self._yr = np.asarray(xr, dtype=float), np.asarray(yr, dtype=float)
        self.frequencies = np.atleast_1d(np.asarray(frequencies, dtype=float))
        self.side = float(side)
        self.centre = (float(centre[0]), float(centre[1]))
        self._polarisation = int(polarisation)

    @property
    def polarisation(self) -> str:
        """"tm" or "te": what the receivers measure."""
        return _polarisation_name(self._polarisation)

    @property
    def receivers(self) -> np.ndarray:
        """M x 2 receiver positions in metres."""
        return np.column_stack([self._xr, self._yr])

    def _layout(self) -> tuple:
        return (self._kinds, self._angles, self._x, self._y, self._xr, self._yr,
                self.frequencies)

    def measurement(self, field: np.ndarray) -> Measurement:
        """The measurement of this scene's F x M x V scattered ``field``, every receiver
        measuring every transmitter."""
        values = np.asarray(field, dtype=complex)
        m = Measurement.__new__(Measurement)
        m._core = _korvane.Measurement(*self._layout(), values,
                                       np.ones(values.shape, dtype=bool), None,
                                       0).with_polarisation(self._polarisation)
        return m

    def __repr__(self) -> str:
        return (f"<korvane.Scene: side {self.side} m at {self.centre}, {len(self._kinds)} "
                f"transmitters, {len(self._xr)} receivers, {len(self.frequencies)} frequencies>")


def scatter(eps: ArrayLike, scene: Scene, sigma: Optional[ArrayLike] = None, *,
            polarisation: Optional[str] = None, threads: Optional[int] = None) -> np.ndarray:
    """The field scattered by the map ``eps`` (N x N relative permittivities, the first row the
    top of the domain) with the conductivity ``sigma`` (N x N, S/m; None: lossless) on the
    ``scene``: F x M x V complex, frequency by receiver by transmitter, every receiver taking
    every transmitter. ``polarisation`` ("tm" or "te") is the scene's unless given."""
    eps = _square_map(eps, "eps")
    cells_sigma = None
    if sigma is not None:
        s = _square_map(sigma, "sigma")
        if s.shape != eps.shape:
            raise ValueError(f"sigma is {s.shape[0]} x {s.shape[0]}, eps {eps.shape[0]} x "
                             f"{eps.shape[0]}")
        cells_sigma = s.ravel()
    code = (scene._polarisation if polarisation is None else
            _choice(_POLARISATIONS, "polarisation", polarisation))
    return _korvane.scatter(*scene._layout(), eps.shape[0], scene.side, *scene.centre,
                            eps.ravel(), cells_sigma, code, threads)


@dataclass
class Result:
    """What :func:`invert` gives back. The maps are N x N, the first row the top of the
    domain, as the map files (``korvane-invert --out``) hold them."""

    permittivity: np.ndarray  #: N x N relative permittivity eps' (LSM: its indicator)
    conductivity: np.ndarray  #: N x N conductivity in S/m; 0 unless ``lossy``
    misfit: np.ndarray  #: per frequency used, ||F - d|| / ||d||; NaN for the closed forms
    noise_levels: np.ndarray  #: per frequency, ||noise|| / ||d|| estimated; NaN where none
    factors: np.ndarray  #: per frequency, the complex factor fitted to the map (1 where none)
    frequencies: np.ndarray  #: the frequencies used, Hz
    history: np.ndarray  #: one row per iteration, the columns :attr:`HISTORY_COLUMNS`
    iterations: int  #: iterations made over all frequencies
    stopped: bool  #: the run was stopped (progress returned False, or Ctrl+C)
    measured: np.ndarray = field(repr=False)  #: the scattered field inverted, value by value
    modelled: np.ndarray = field(repr=False)  #: the reconstruction's field at the same places

    HISTORY_COLUMNS = ("frequency", "iteration", "misfit", "penalty", "lambda", "objective")


def invert(data: Union[Measurement, Tuple[Scene, np.ndarray]], method: str = "gauss-newton", *,
           mesh: int = 64, side: Optional[float] = None,
           centre: Optional[Tuple[float, float]] = None, iterations: Optional[int] = None,
           frequencies: Optional[ArrayLike] = None, upper: float = 4.0, lossy: bool = False,
           upper_loss: float = 2.0, joint: bool = False, regularization: Optional[str] = None,
           lambda_: Optional[float] = None, snr: Optional[float] = None,
           polarisation: Optional[str] = None, threads: Optional[int] = None,
           progress: Optional[Progress] = None) -> Result:
    """Reconstructs the map that explains a measurement, as ``korvane-invert --data`` does.

    ``data`` is a :class:`Measurement` or a pair (scene, field) of a :class:`Scene` and its
    F x M x V scattered field (from :func:`scatter`, say). ``method`` is one of the runner's:
    "gauss-newton", "dbim" (Gauss-Newton with the Tikhonov penalty), "born" (one frequency),
    "bim", "csi", "mr-csi", "som" (every receiver measuring every transmitter), or the closed
    forms "backpropagation" (one frequency) and "lsm" (an indicator, 1 where the object is).

    The options are the runner's: the reconstruction's ``mesh`` N and a square domain of
    ``side`` metres (default 0.15, or the scene's) centred at ``centre`` (default the origin,
    or the scene's); ``iterations`` per frequency (default the method's own: a few for
    Gauss-Newton, DBIM and BIM, hundreds for CSI, MR-CSI and SOM); ``frequencies`` (Hz) picks
    some of the measurement's; each cell within 1 <= eps' <= ``upper``, and with ``lossy`` its
    loss reconstructed too (eps'' up to ``upper_loss`` at the lowest frequency); Gauss-Newton's
    ``joint`` run of all frequencies at once, its ``regularization`` ("tv" or "tikhonov") and
    weight ``lambda_`` (default chosen by the run); ``snr``, the data's signal-to-noise ratio in
    dB when it is known; ``polarisation``, "tm" or "te" (--polarisation; default the
    measurement's or the scene's); ``threads`` the process computes on (default every core; 1 for
    a sweep with a run per core).

    ``progress(iteration, misfit)`` is called after every iteration, numbered on across the
    frequencies; when it returns False, or on Ctrl+C (KeyboardInterrupt), the run ends after
    that iteration and the result holds the map so far, with ``stopped`` set. An exception that
    it raises ends the run and is raised again.

    Raises ValueError with the library's message for a measurement or options that cannot make
    a run.
    """
    code = _choice(METHODS, "method", method)
    if isinstance(data, Measurement):
        measurement = data
        side = 0.15 if side is None else side
        centre = (0.0, 0.0) if centre is None else centre
    elif isinstance(data, tuple) and len(data) == 2 and isinstance(data[0], Scene):
        scene, field_ = data
        measurement = scene.measurement(field_)
        side = scene.side if side is None else side
        centre = scene.centre if centre is None else centre
    else:
        raise ValueError("data must be a korvane.Measurement or a pair (korvane.Scene, field)")
    if polarisation is not None:
        measurement = Measurement._of(measurement._core.with_polarisation(
            _choice(_POLARISATIONS, "polarisation", polarisation)))
    if method == "dbim" and regularization not in (None, "tikhonov"):
        raise ValueError("regularization: dbim is gauss-newton with the tikhonov penalty")
    if iterations is None:
        iterations = _korvane.measurement_iterations(code)
    chosen = None if frequencies is None else np.atleast_1d(np.asarray(frequencies, float))
    out = _korvane.invert(
        measurement._core, code, int(mesh), float(side), float(centre[0]), float(centre[1]),
        float(upper), bool(lossy), float(upper_loss), int(iterations), chosen,
        math.nan if snr is None else float(snr), bool(joint),
        _choice(_REGULARIZATIONS, "regularization", regularization or "tv"),
        0.0 if lambda_ is None else float(lambda_), threads, progress)
    n = int(mesh)
    return Result(permittivity=out["eps"].reshape(n, n),
                  conductivity=out["sigma"].reshape(n, n),
                  misfit=out["misfits"], noise_levels=out["noise_levels"],
                  factors=out["factors"],
                  frequencies=_used(measurement.frequencies, chosen),
                  history=out["history"], iterations=out["iterations"],
                  stopped=out["stopped"], measured=out["measured"], modelled=out["modelled"])


@dataclass
class SearchResult:
    """What :func:`search` gives back. The map is N x N, the first row the top of the domain,
    as ``korvane-invert --method search --out`` writes it."""

    permittivity: np.ndarray  #: N x N relative permittivity, the best map found
    history: np.ndarray  #: one row per generation, the columns :attr:`HISTORY_COLUMNS`
    generations: int  #: generations made
    stopped: bool  #: the run was stopped (progress returned False, or Ctrl+C)
    seed: int  #: the seed of the run's random numbers

    HISTORY_COLUMNS = ("generation", "best_so_far")


def search(truth: ArrayLike, *, iterations: int = 2000, wavelength: float = 0.25,
           receivers: int = 25, incidences: int = 5, snr: Optional[float] = None,
           seed: Optional[int] = None, threads: Optional[int] = None,
           progress: Optional[Progress] = None) -> SearchResult:
    """The population-based stochastic search on the workbench's model, as ``korvane-invert
    --method search MAP`` runs it: the field that the N x N map ``truth`` scatters is
    synthesised, with noise at ``snr`` dB when it is given, and the map that explains it is
    searched for in at most ``iterations - 1`` generations.

    The options are the runner's: ``wavelength`` (also the domain's side and the receivers'
    radius), ``receivers`` per incidence and ``incidences`` plane waves; ``seed`` (0 to
    2**64 - 1) sets the random numbers of the noise and the search, so that a seed gives the
    runner's map of ``--seed``; None draws a fresh one, which the result holds. ``threads`` as
    for :func:`invert`.

    ``progress(generation, best_so_far)`` is called after every generation; when it returns
    False, or on Ctrl+C (KeyboardInterrupt), the run ends after that generation and the result
    holds the best map so far, with ``stopped`` set. An exception that it raises ends the run
    and is raised again.

    The search draws from the library's one random engine, seeded for the run, so that
    searches go one at a time; runs of :func:`invert` go beside them. Raises ValueError with the
    library's message for options that cannot make a run.
    """
    t = _square_map(truth, "truth")
    n = t.shape[0]
    if iterations < 2:
        raise ValueError(f"iterations must be at least 2 (the search makes at most iterations - 1 "
                         f"generations), not {iterations}")
    seed = int.from_bytes(os.urandom(8), "little") if seed is None else int(seed)
    out = _korvane.search(t.ravel(), n, float(wavelength), int(receivers), int(incidences),
                          int(iterations), math.inf if snr is None else float(snr), seed,
                          threads, progress)
    return SearchResult(permittivity=out["eps"].reshape(n, n), history=out["history"],
                        generations=len(out["history"]), stopped=out["stopped"], seed=seed)


def _used(held: np.ndarray, chosen: Optional[np.ndarray]) -> np.ndarray:
    """The measurement's frequencies that a run uses, in its order: those within 1e-9 of one
    chosen, as the library picks them."""
    if chosen is None:
        return held
    return np.array([f for f in held if np.any(np.abs(chosen - f) <= 1e-9 * f)])


@dataclass
class Metrics:
    """The runner's errors of a reconstruction against the true map. The errors are the mean
    of |result - truth| / truth in percent over all cells, the object's (truth above 1) and the
    background's (NaN for a class without cells); each map's object is its cells at or above
    the middle of its range: the distance between their centroids in the unit of ``side`` (NaN
    when a map has none), and the share of the cells in one object and not the other, in
    percent."""

    error_percent: float
    object_error_percent: float
    background_error_percent: float
    position_error: float
    shape_error_percent: float


def metrics(truth: ArrayLike, reconstruction: ArrayLike, side: float = 1.0) -> Metrics:
    """The :class:`Metrics` of the N x N ``reconstruction`` against the N x N ``truth`` over a
    square domain of ``side`` (the unit of the position error)."""
    t = _square_map(truth, "truth")
    r = _square_map(reconstruction, "reconstruction")
    if t.shape != r.shape:
        raise ValueError(f"the truth is {t.shape[0]} x {t.shape[0]}, the reconstruction "
                         f"{r.shape[0]} x {r.shape[0]}")
    return Metrics(**_korvane.metrics(t.ravel(), r.ravel(), t.shape[0], float(side)))


def set_threads(threads: int) -> None:
    """The number of threads every run of the process computes on (0: the default, the
    environment's KORVANE_THREADS or every core). The results are the same bit for bit
    whatever the number."""
    _korvane.set_threads(int(threads))
