# The extension's entries, which the package korvane wraps; not for direct use.
from typing import Any, Callable, Dict, Optional

import numpy as np

class Measurement:
    def __init__(self, kinds: np.ndarray, angles: np.ndarray, x: np.ndarray, y: np.ndarray,
                 xr: np.ndarray, yr: np.ndarray, frequencies: np.ndarray, field: np.ndarray,
                 mask: np.ndarray, incident: Optional[np.ndarray], calibration: int) -> None: ...
    def turned(self, radians: float) -> Measurement: ...
    def with_polarisation(self, polarisation: int) -> Measurement: ...
    kinds: np.ndarray
    angles: np.ndarray
    x: np.ndarray
    y: np.ndarray
    xr: np.ndarray
    yr: np.ndarray
    frequencies: np.ndarray
    calibration: int
    layout: Optional[str]
    polarisation: int
    mask: np.ndarray
    values: np.ndarray
    incident: np.ndarray
    scattered: np.ndarray

def read_csv(path: str) -> Measurement: ...
def read_fresnel(path: str, transmitters: Optional[int], receivers: Optional[int],
                 tx_radius: Optional[float], rx_radius: Optional[float],
                 calibration: int) -> Measurement: ...
def invert(measurement: Measurement, method: int, mesh: int, side: float, cx: float, cy: float,
           upper: float, lossy: bool, upper_loss: float, iterations: int,
           frequencies: Optional[np.ndarray], snr_db: float, joint: bool, regularization: int,
           lambda_: float, threads: Optional[int],
           progress: Optional[Callable[[int, float], Any]]) -> Dict[str, Any]: ...
def scatter(kinds: np.ndarray, angles: np.ndarray, x: np.ndarray, y: np.ndarray,
            xr: np.ndarray, yr: np.ndarray, frequencies: np.ndarray, mesh: int, side: float,
            cx: float, cy: float, eps: np.ndarray, sigma: Optional[np.ndarray],
            polarisation: int, threads: Optional[int]) -> np.ndarray: ...
def search(truth: np.ndarray, mesh: int, wavelength: float, receivers: int, incidences: int,
           iterations: int, snr_db: float, seed: int, threads: Optional[int],
           progress: Optional[Callable[[int, float], Any]]) -> Dict[str, Any]: ...
def metrics(truth: np.ndarray, result: np.ndarray, mesh: int, side: float) -> Dict[str, float]: ...
def measurement_iterations(method: int) -> int: ...
def set_threads(threads: int) -> None: ...
