#!/usr/bin/env python3
"""The README's notebook example: two discs scattered on a laboratory-like scene, 30 dB of noise,
a Gauss-Newton inversion that reports its misfit, its metrics, and a figure of the truth, the
reconstruction and the convergence curve (docs/python-example.png).

  ./dev python examples/notebook_example.py [FIGURE]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import korvane

# 16 plane waves and 32 receivers on a circle of 0.5 m round a 0.15 m domain, at 2, 4 and 6 GHz.
angles = np.arange(16) * 2 * np.pi / 16
circle = np.arange(32) * 2 * np.pi / 32
scene = korvane.Scene(angles, 0.5 * np.column_stack([np.cos(circle), np.sin(circle)]),
                      [2e9, 4e9, 6e9], side=0.15)

# The truth on 32 x 32 cells, the first row the top of the domain: two discs of 1.8 and 2.5.
n = 32
centres = (np.arange(n) + 0.5) / n * 0.15 - 0.075
x, y = np.meshgrid(centres, -centres)
truth = np.ones((n, n))
truth[np.hypot(x + 0.03, y - 0.02) < 0.02] = 1.8
truth[np.hypot(x - 0.03, y + 0.015) < 0.015] = 2.5

field = korvane.scatter(truth, scene)  # 3 x 32 x 16 complex: frequency, receiver, transmitter
rng = np.random.default_rng(1)
noise = rng.standard_normal(field.shape) + 1j * rng.standard_normal(field.shape)
field += np.sqrt(np.mean(np.abs(field) ** 2) * 10 ** (-30 / 10) / 2) * noise

result = korvane.invert((scene, field), "gauss-newton", mesh=n,
                        progress=lambda i, misfit: print(f"iteration {i}: misfit {misfit:.3g}"))
print(korvane.metrics(truth, result.permittivity, side=0.15))

figure, (left, middle, right) = plt.subplots(1, 3, figsize=(12, 3.6), layout="constrained")
extent = (-0.075, 0.075, -0.075, 0.075)
for axes, eps, title in ((left, truth, "truth"), (middle, result.permittivity, "Gauss-Newton")):
    image = axes.imshow(eps, extent=extent, vmin=1, vmax=2.6, cmap="gray_r")
    axes.set_title(title)
    axes.set_xlabel("x (m)")
    axes.set_xticks([-0.05, 0, 0.05])
left.set_ylabel("y (m)")
figure.colorbar(image, ax=middle, label="relative permittivity")
iteration, misfit = result.history[:, 1], result.history[:, 2]
right.semilogy(iteration, misfit, marker="o")
right.set_xlabel("iteration (2, 4 then 6 GHz)")
right.set_title("relative data misfit")
figure.savefig(sys.argv[1] if len(sys.argv) > 1 else "docs/python-example.png", dpi=100,
               bbox_inches="tight")
