// Experiment: the TE model's face contrast as a tensor on cut cells, against the TE series.
#include <Eigen/Sparse>
#include <cstdio>
#include <array>
#include <cstdlib>

#include "te_series.h"

using namespace korvane;
using namespace korvane::cylinder;

namespace {

using Sparse = Eigen::SparseMatrix<cdouble>;
using Triplet = Eigen::Triplet<cdouble>;

struct Tensor {
    cdouble xx = 0, xy = 0, yy = 0;  // K = I - eps_eff^-1
};

// K = I - (a P + b (I - P)), P = g g^T / g^T g.
Tensor tensorOf(cdouble a, cdouble b, cdouble gx, cdouble gy) {
    const cdouble gg = gx * gx + gy * gy;
    if (std::abs(gg) < 1e-30) {
        return {1.0 - b, 0.0, 1.0 - b};
    }
    const cdouble pxx = gx * gx / gg, pxy = gx * gy / gg, pyy = gy * gy / gg;
    return {1.0 - (a * pxx + b * (1.0 - pxx)), -(a - b) * pxy, 1.0 - (a * pyy + b * (1.0 - pyy))};
}

// The disc's <eps>, <1/eps> over a square of side s at (x, y), S x S points.
Tensor discTensor(const Cylinder& c, double x, double y, double s, int S = 40, double sy = 0) {
    if (sy == 0) sy = s;
    cdouble me = 0, mi = 0;
    for (int p = 0; p < S; ++p) {
        for (int q = 0; q < S; ++q) {
            const double px = x + s * ((p + 0.5) / S - 0.5), py = y + sy * ((q + 0.5) / S - 0.5);
            const cdouble e = std::hypot(px - c.cx, py - c.cy) < c.radius ? c.eps : 1.0;
            me += e;
            mi += 1.0 / e;
        }
    }
    me /= double(S * S);
    mi /= double(S * S);
    return tensorOf(mi, 1.0 / me, x - c.cx, y - c.cy);
}

struct Faces {
    Index n, F;
    Index x(Index i, Index jj) const { return i * (n + 1) + jj; }
    Index y(Index i, Index jj) const { return F + i * n + jj; }
};

// Face-based: per face tensor; coupling x-face f with its 4 y-faces (K_xy(f) + K_xy(g)) / 8.
Sparse faceBased(const Faces& fc, const std::vector<Tensor>& t) {
    const Index n = fc.n;
    std::vector<Triplet> e;
    for (Index i = 0; i < n; ++i) {
        for (Index jj = 0; jj <= n; ++jj) {
            const Index f = fc.x(i, jj);
            e.emplace_back(f, f, t[f].xx);
            for (Index cj : {jj - 1, jj}) {
                if (cj < 0 || cj >= n) continue;
                for (Index gi : {i, i + 1}) {
                    const Index g = fc.y(gi, cj);
                    const cdouble c = (t[f].xy + t[g].xy) / 8.0;
                    e.emplace_back(f, g, c);
                    e.emplace_back(g, f, c);
                }
            }
        }
    }
    for (Index i = 0; i <= n; ++i) {
        for (Index jj = 0; jj < n; ++jj) {
            const Index g = fc.y(i, jj);
            e.emplace_back(g, g, t[g].yy);
        }
    }
    Sparse k(2 * fc.F, 2 * fc.F);
    k.setFromTriplets(e.begin(), e.end());
    return k;
}

// Cell-based: per cell tensor; face diagonal the mean of its two cells', the cell couples its
// two x-faces with its two y-faces by K_xy(c) / 4.
[[maybe_unused]] Sparse cellBased(const Faces& fc, const std::vector<Tensor>& t) {
    const Index n = fc.n;
    std::vector<Triplet> e;
    for (Index i = 0; i < n; ++i) {
        for (Index jj = 0; jj < n; ++jj) {
            const Tensor& c = t[i * n + jj];
            for (Index xf : {fc.x(i, jj), fc.x(i, jj + 1)}) {
                e.emplace_back(xf, xf, c.xx / 2.0);
                for (Index yf : {fc.y(i, jj), fc.y(i + 1, jj)}) {
                    e.emplace_back(xf, yf, c.xy / 4.0);
                    e.emplace_back(yf, xf, c.xy / 4.0);
                }
            }
            for (Index yf : {fc.y(i, jj), fc.y(i + 1, jj)}) {
                e.emplace_back(yf, yf, c.yy / 2.0);
            }
        }
    }
    Sparse k(2 * fc.F, 2 * fc.F);
    k.setFromTriplets(e.begin(), e.end());
    return k;
}

// From the map alone: 3 x 3 neighbourhood mixture, Sobel normal.
[[maybe_unused]] std::vector<Tensor> mapTensors(const VectorXcd& eps, Index n, bool sobel = true) {
    const auto at = [&](Index i, Index jj) -> cdouble {
        return i < 0 || jj < 0 || i >= n || jj >= n ? cdouble(1.0) : eps(i * n + jj);
    };
    std::vector<Tensor> t(static_cast<std::size_t>(n * n));
    for (Index i = 0; i < n; ++i) {
        for (Index jj = 0; jj < n; ++jj) {
            cdouble lo = at(i, jj), hi = lo;
            for (Index di = -1; di <= 1; ++di) {
                for (Index dj = -1; dj <= 1; ++dj) {
                    const cdouble v = at(i + di, jj + dj);
                    if (v.real() > hi.real()) hi = v;
                    if (v.real() < lo.real()) lo = v;
                }
            }
            const cdouble e = at(i, jj);
            if (hi.real() - lo.real() < 1e-12 || e == hi || e == lo) {
                t[i * n + jj] = {1.0 - 1.0 / e, 0.0, 1.0 - 1.0 / e};
                continue;
            }
            const cdouble f = (e - lo) / (hi - lo);
            const cdouble a = f / hi + (1.0 - f) / lo;
            // x rises with the column, y falls with the row.
            cdouble gx, gy;
            if (sobel) {
                gx = (at(i - 1, jj + 1) + 2.0 * at(i, jj + 1) + at(i + 1, jj + 1)) -
                     (at(i - 1, jj - 1) + 2.0 * at(i, jj - 1) + at(i + 1, jj - 1));
                gy = (at(i - 1, jj - 1) + 2.0 * at(i - 1, jj) + at(i - 1, jj + 1)) -
                     (at(i + 1, jj - 1) + 2.0 * at(i + 1, jj) + at(i + 1, jj + 1));
            } else {
                gx = at(i, jj + 1) - at(i, jj - 1);
                gy = at(i - 1, jj) - at(i + 1, jj);
            }
            t[i * n + jj] = tensorOf(a, 1.0 / e, gx, gy);
        }
    }
    return t;
}

// From the map on the faces: <eps> the mean of the two cells', hi/lo over both cells' 3 x 3,
// <1/eps> = (hi + lo - <eps>) / (hi lo), g the sum of the two cells' Sobel gradients.
std::vector<Tensor> mapFaceTensors(const VectorXcd& eps, const Faces& fc, bool harmonicAlong = false) {
    const Index n = fc.n;
    const auto at = [&](Index i, Index jj) -> cdouble {
        return i < 0 || jj < 0 || i >= n || jj >= n ? cdouble(1.0) : eps(i * n + jj);
    };
    const auto sobel = [&](Index i, Index jj) -> std::array<cdouble, 2> {
        return {(at(i - 1, jj + 1) + 2.0 * at(i, jj + 1) + at(i + 1, jj + 1)) -
                    (at(i - 1, jj - 1) + 2.0 * at(i, jj - 1) + at(i + 1, jj - 1)),
                (at(i - 1, jj - 1) + 2.0 * at(i - 1, jj) + at(i - 1, jj + 1)) -
                    (at(i + 1, jj - 1) + 2.0 * at(i + 1, jj) + at(i + 1, jj + 1))};
    };
    const auto face = [&](Index i0, Index j0, Index i1, Index j1) {
        cdouble lo = at(i0, j0), hi = lo;
        for (Index di = -1; di <= 1; ++di) {
            for (Index dj = -1; dj <= 1; ++dj) {
                for (const cdouble v : {at(i0 + di, j0 + dj), at(i1 + di, j1 + dj)}) {
                    if (v.real() > hi.real()) hi = v;
                    if (v.real() < lo.real()) lo = v;
                }
            }
        }
        const cdouble e = (at(i0, j0) + at(i1, j1)) / 2.0;
        const cdouble a = (hi + lo - e) / (hi * lo);
        const auto g0 = sobel(i0, j0), g1 = sobel(i1, j1);
        const cdouble b = harmonicAlong ? (1.0 / at(i0, j0) + 1.0 / at(i1, j1)) / 2.0 : 1.0 / e;
        return tensorOf(a, b, g0[0] + g1[0], g0[1] + g1[1]);
    };
    std::vector<Tensor> t(static_cast<std::size_t>(2 * fc.F));
    for (Index i = 0; i < n; ++i) {
        for (Index jj = 0; jj <= n; ++jj) {
            t[fc.x(i, jj)] = face(i, jj - 1, i, jj);
        }
    }
    for (Index i = 0; i <= n; ++i) {
        for (Index jj = 0; jj < n; ++jj) {
            t[fc.y(i, jj)] = face(i - 1, jj, i, jj);
        }
    }
    return t;
}

double errorOf(const TeModel& model, const TeFaceOperator& g, const Sparse& k,
               const MatrixXcd& series) {
    MatrixXcd d;
    bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) {
            const MatrixXcd w = k * in;
            g.apply(w, out);
            out = in - w - out;
        },
        model.incident(), d, 4, {.tolerance = 1e-8});
    const MatrixXcd measured = model.receiverKernel() * (k * d);
    return (measured - series).norm() / series.norm();
}

}  // namespace

MatrixXcd fieldOf(const TeModel& model, const Sparse& k) {
    const PhysicalScene& s = model.scene();
    const CellCoupling coupling(s.k0, s.a);
    const TeFaceOperator g(s.n, s.d, coupling, s.k0, 8);
    MatrixXcd d;
    bicgstabInBatches(
        [&](const MatrixXcd& in, MatrixXcd& out) {
            const MatrixXcd w = k * in;
            g.apply(w, out);
            out = in - w - out;
        },
        model.incident(), d, 4, {.tolerance = 1e-9});
    return model.receiverKernel() * (k * d);
}

Sparse diagonal(const VectorXcd& kappa) {
    std::vector<Triplet> e;
    for (Index f = 0; f < kappa.size(); ++f) e.emplace_back(f, f, kappa(f));
    Sparse k(kappa.size(), kappa.size());
    k.setFromTriplets(e.begin(), e.end());
    return k;
}

VectorXcd squareMap(const PhysicalScene& s) {
    VectorXcd eps = VectorXcd::Ones(s.cells());
    for (Index c = 0; c < s.cells(); ++c) {
        if (std::abs(s.xn(c)) < 0.25 && std::abs(s.yn(c)) < 0.25) eps(c) = 3.0;
    }
    return eps;
}

void square() {
    PhysicalSettings settings = cylinderSettings(16, 32);
    settings.side = 1.0;
    std::vector<MatrixXcd> today, tensor;
    for (const Index n : {32, 64, 128, 256}) {
        const TeModel model(makePhysicalScene(settings, n));
        const VectorXcd eps = squareMap(model.scene());
        const Faces fc{n, model.faces()};
        today.push_back(fieldOf(model, diagonal(model.faceContrast(eps))));
        tensor.push_back(fieldOf(model, faceBased(fc, mapFaceTensors(eps, fc))));
    }
    for (int k = 0; k < 3; ++k) {
        std::printf("square n %d: today %.3f%%  tensor %.3f%%  (tensor vs today's 256 %.3f%%)\n",
                    32 << k, 100 * (today[k] - today[3]).norm() / today[3].norm(),
                    100 * (tensor[k] - tensor[3]).norm() / tensor[3].norm(),
                    100 * (tensor[k] - today[3]).norm() / today[3].norm());
    }
    std::printf("256: tensor vs today %.3g%%\n", 100 * (tensor[3] - today[3]).norm() / today[3].norm());
}

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == 's') {
        square();
        return 0;
    }
    const Index n = argc > 1 ? std::atoi(argv[1]) : 64;
    const bool lineSources = argc > 2 && argv[2][0] == 'l';
    std::printf("n %ld %s\n", static_cast<long>(n), lineSources ? "line" : "plane");
    std::printf("eps  r     side | today  A-face A-cell B-harm  A-union B-face\n");
    for (const double side : {1.0, 1.2}) {
        for (const double epsv : {1.5, 2.0, 2.5, 3.0}) {
            for (const double r : {0.15, 0.2, 0.3}) {
                PhysicalSettings settings = cylinderSettings(16, 32);
                settings.side = side;
                if (lineSources) settings.sourceRadius = 2.0;
                const TeModel model(makePhysicalScene(settings, n));
                const PhysicalScene& s = model.scene();
                const CellCoupling coupling(s.k0, s.a);
                const TeFaceOperator g(n, s.d, coupling, s.k0, 8);
                const Cylinder c{epsv, r, 0.0, 0.0};
                const MatrixXcd series = teSeriesAtReceivers(s, {c});
                const VectorXcd eps = cylinderMap(s, c);
                const Faces fc{n, model.faces()};
                const VectorXcd kappa = model.faceContrast(eps);
                Sparse today(2 * fc.F, 2 * fc.F);
                {
                    std::vector<Triplet> e;
                    for (Index f = 0; f < kappa.size(); ++f) e.emplace_back(f, f, kappa(f));
                    today.setFromTriplets(e.begin(), e.end());
                }
                // A: faces' dual squares from the disc.
                std::vector<Tensor> faceT(static_cast<std::size_t>(2 * fc.F));
                for (Index i = 0; i < n; ++i) {
                    for (Index jj = 0; jj <= n; ++jj) {
                        const double x = s.xn(0) + (jj - 0.5) * s.d, y = s.yn(i * n);
                        faceT[fc.x(i, jj)] = discTensor(c, x, y, s.d);
                    }
                }
                for (Index i = 0; i <= n; ++i) {
                    for (Index jj = 0; jj < n; ++jj) {
                        const double x = s.xn(jj), y = s.yn(0) - (i - 0.5) * s.d;
                        faceT[fc.y(i, jj)] = discTensor(c, x, y, s.d);
                    }
                }
                std::vector<Tensor> unionT(static_cast<std::size_t>(2 * fc.F));
                for (Index i = 0; i < n; ++i) {
                    for (Index jj = 0; jj <= n; ++jj) {
                        const double x = s.xn(0) + (jj - 0.5) * s.d, y = s.yn(i * n);
                        unionT[fc.x(i, jj)] = discTensor(c, x, y, 2 * s.d, 40, s.d);
                    }
                }
                for (Index i = 0; i <= n; ++i) {
                    for (Index jj = 0; jj < n; ++jj) {
                        const double x = s.xn(jj), y = s.yn(0) - (i - 0.5) * s.d;
                        unionT[fc.y(i, jj)] = discTensor(c, x, y, s.d, 40, 2 * s.d);
                    }
                }
                std::vector<Tensor> cellT(static_cast<std::size_t>(n * n));
                for (Index cell = 0; cell < n * n; ++cell) {
                    cellT[cell] = discTensor(c, s.xn(cell), s.yn(cell), s.d);
                }
                const double e0 = errorOf(model, g, today, series);
                const double eA = errorOf(model, g, faceBased(fc, faceT), series);
                const double eAc = errorOf(model, g, cellBased(fc, cellT), series);
                const double eB = errorOf(model, g, faceBased(fc, mapFaceTensors(eps, fc, true)), series);
                const double eBc = errorOf(model, g, faceBased(fc, unionT), series);
                const double eBf = errorOf(model, g, faceBased(fc, mapFaceTensors(eps, fc)), series);
                std::printf("%.1f %.2f %.1f | %.2f%%  %.2f%%  %.2f%%  %.2f%%  %.2f%%  %.2f%%\n", epsv, r,
                            side, 100 * e0, 100 * eA, 100 * eAc, 100 * eB, 100 * eBc, 100 * eBf);
                std::fflush(stdout);
            }
        }
    }
}
