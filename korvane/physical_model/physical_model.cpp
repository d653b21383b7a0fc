#include "korvane/physical_model/physical_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korvane/platform/thread_pool.h"

namespace korvane {

namespace {

// Fields per FFT batch: a laboratory file's 36 transmitters make 12 batches and its 72 receivers'
// adjoint fields 24, where four a batch left 6 of 15 cores idle in the first and 3 of them with
// twice the others' work in the second; on one core the run took 0.96 of the processor time and
// 0.9 of the peak memory.
constexpr Index kBatch = 3;
// Cells per task of the Jacobian's products: the same blocks whatever the number of threads.
constexpr Index kCellBlock = 256;
// The blocks of the Jacobian's products split further by groups of incidences, a multiple of the
// matrix product's panel of four columns, which leaves every value as the whole block gives it:
// the conjugate gradients take the products one after the other on one frequency, whose 16
// blocks on a 64 x 64 mesh left one of 15 cores with twice the others' work, where 36
// transmitters make 48 tasks.
constexpr Index kIncidenceGroup = 12;

// Cells first .. first + count - 1 of the pair of products k.
struct CellBlock {
    std::size_t pair;
    Index first, count;
};

// The blocks of every pair's cells, pair after pair, each pair's in the cells' order.
std::vector<CellBlock> cellBlocks(const std::vector<const MatrixXcd*>& a) {
    std::vector<CellBlock> blocks;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Index cells = a[k]->cols();
        for (Index first = 0; first < cells; first += kCellBlock) {
            blocks.push_back({k, first, std::min(kCellBlock, cells - first)});
        }
    }
    return blocks;
}

// Incidences first .. first + count - 1 of item `item` (a block of cells, or a product).
struct IncidenceGroup {
    std::size_t item;
    Index first, count;
};

void addIncidenceGroups(std::vector<IncidenceGroup>& groups, std::size_t item, Index incidences) {
    for (Index first = 0; first < incidences; first += kIncidenceGroup) {
        groups.push_back({item, first, std::min(kIncidenceGroup, incidences - first)});
    }
}

// Every block's groups, incidences[k] those of the pair k.
std::vector<IncidenceGroup> incidenceGroups(const std::vector<CellBlock>& blocks,
                                            const std::vector<Index>& incidences) {
    std::vector<IncidenceGroup> groups;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        addIncidenceGroups(groups, i, incidences[blocks[i].pair]);
    }
    return groups;
}

std::string shortText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

MatrixXcd productToReceivers(const MatrixXcd& a, const MatrixXcd& x) {
    return productsToReceivers({&a}, {&x}).front();
}

MatrixXcd adjointToCells(const MatrixXcd& a, const MatrixXcd& y) {
    return adjointsToCells({&a}, {&y}).front();
}

std::vector<MatrixXcd> productsToReceivers(const std::vector<const MatrixXcd*>& a,
                                           const std::vector<const MatrixXcd*>& x) {
    const std::vector<CellBlock> blocks = cellBlocks(a);
    std::vector<MatrixXcd> terms(blocks.size());
    parallelFor(static_cast<Index>(blocks.size()), [&](Index i) {
        const CellBlock& b = blocks[static_cast<std::size_t>(i)];
        terms[static_cast<std::size_t>(i)].noalias() =
            a[b.pair]->middleCols(b.first, b.count) * x[b.pair]->middleRows(b.first, b.count);
    });
    std::vector<MatrixXcd> out(a.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        MatrixXcd& sum = out[blocks[i].pair];
        if (blocks[i].first == 0) {
            sum = std::move(terms[i]);
        } else {
            sum += terms[i];
        }
    }
    return out;
}

std::vector<MatrixXcd> adjointsToCells(const std::vector<const MatrixXcd*>& a,
                                       const std::vector<const MatrixXcd*>& y) {
    std::vector<MatrixXcd> out(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        out[k].resize(a[k]->cols(), y[k]->cols());
    }
    const std::vector<CellBlock> blocks = cellBlocks(a);
    parallelFor(static_cast<Index>(blocks.size()), [&](Index i) {
        const CellBlock& b = blocks[static_cast<std::size_t>(i)];
        out[b.pair].middleRows(b.first, b.count).noalias() =
            a[b.pair]->middleCols(b.first, b.count).adjoint() * *y[b.pair];
    });
    return out;
}

FieldDerivative::FieldDerivative(MatrixXcd rows, MatrixXcd internal, std::optional<FaceMap> faces)
    : rows_(std::move(rows)), internal_(std::move(internal)), faces_(std::move(faces)) {}

MatrixXcd FieldDerivative::onFaces(const VectorXcd& p) const {
    const VectorXcd change = faces_->slopes * p;
    MatrixXcd out = MatrixXcd::Zero(internal_.rows(), internal_.cols());
    for (Index k = 0; k < change.size(); ++k) {
        const Index f = faces_->pairs(k, 0), g = faces_->pairs(k, 1);
        out.row(f) += change(k) * internal_.row(g);
        if (g != f) {
            out.row(g) += change(k) * internal_.row(f);
        }
    }
    return out;
}

VectorXcd FieldDerivative::onCells(const MatrixXcd& q) const {
    const Index pairs = faces_->pairs.rows();
    VectorXcd t(pairs);
    for (Index k = 0; k < pairs; ++k) {
        const Index f = faces_->pairs(k, 0), g = faces_->pairs(k, 1);
        t(k) = internal_.row(g).dot(q.row(f));  // dot conjugates its left side
        if (g != f) {
            t(k) += internal_.row(f).dot(q.row(g));
        }
    }
    return faces_->slopes.adjoint() * t;
}

MatrixXcd FieldDerivative::times(const VectorXcd& p) const {
    return timesOf({this}, {&p}).front();
}

VectorXcd FieldDerivative::adjointTimes(const MatrixXcd& y) const {
    return adjointTimesOf({this}, {&y}).front();
}

std::vector<MatrixXcd> FieldDerivative::times(const std::vector<FieldDerivative>& d,
                                              const std::vector<VectorXcd>& p) {
    std::vector<const FieldDerivative*> ds;
    std::vector<const VectorXcd*> ps;
    for (std::size_t k = 0; k < d.size(); ++k) {
        ds.push_back(&d[k]);
        ps.push_back(&p[k]);
    }
    return timesOf(ds, ps);
}

std::vector<VectorXcd> FieldDerivative::adjointTimes(const std::vector<FieldDerivative>& d,
                                                     const std::vector<MatrixXcd>& y) {
    std::vector<const FieldDerivative*> ds;
    std::vector<const MatrixXcd*> ys;
    for (std::size_t k = 0; k < d.size(); ++k) {
        ds.push_back(&d[k]);
        ys.push_back(&y[k]);
    }
    return adjointTimesOf(ds, ys);
}

// Each block of cells' term R_b diag(p_b) E_b, incidence group by incidence group, and then the
// terms' sum in the blocks' order, group by group: every step over the threads, each value
// through the same arithmetic whatever their number.
std::vector<MatrixXcd> FieldDerivative::timesOf(const std::vector<const FieldDerivative*>& d,
                                                const std::vector<const VectorXcd*>& p) {
    std::vector<const MatrixXcd*> rows;
    std::vector<Index> incidences;
    for (const FieldDerivative* one : d) {
        rows.push_back(&one->rows_);
        incidences.push_back(one->internal_.cols());
    }
    std::vector<MatrixXcd> faceSources(d.size());  // dK(p) E of each face derivative
    for (std::size_t k = 0; k < d.size(); ++k) {
        if (d[k]->faces_) {
            faceSources[k] = d[k]->onFaces(*p[k]);
        }
    }
    const std::vector<CellBlock> blocks = cellBlocks(rows);
    std::vector<MatrixXcd> terms(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        terms[i].resize(rows[blocks[i].pair]->rows(), d[blocks[i].pair]->internal_.cols());
    }
    const std::vector<IncidenceGroup> tasks = incidenceGroups(blocks, incidences);
    parallelFor(static_cast<Index>(tasks.size()), [&](Index t) {
        const IncidenceGroup& g = tasks[static_cast<std::size_t>(t)];
        const CellBlock& b = blocks[g.item];
        const FieldDerivative& one = *d[b.pair];
        if (one.faces_) {
            terms[g.item].middleCols(g.first, g.count).noalias() =
                one.rows_.middleCols(b.first, b.count) *
                faceSources[b.pair].block(b.first, g.first, b.count, g.count);
        } else {
            terms[g.item].middleCols(g.first, g.count).noalias() =
                one.rows_.middleCols(b.first, b.count) *
                (p[b.pair]->segment(b.first, b.count).asDiagonal() *
                 one.internal_.block(b.first, g.first, b.count, g.count));
        }
    });
    std::vector<MatrixXcd> out(d.size());
    std::vector<IncidenceGroup> sums;
    for (std::size_t k = 0; k < d.size(); ++k) {
        out[k].resize(d[k]->rows_.rows(), d[k]->internal_.cols());
        addIncidenceGroups(sums, k, out[k].cols());
    }
    parallelFor(static_cast<Index>(sums.size()), [&](Index t) {
        const IncidenceGroup& g = sums[static_cast<std::size_t>(t)];
        auto sum = out[g.item].middleCols(g.first, g.count);
        bool first = true;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].pair != g.item) {
                continue;
            }
            if (first) {
                sum = terms[i].middleCols(g.first, g.count);
                first = false;
            } else {
                sum += terms[i].middleCols(g.first, g.count);
            }
        }
    });
    return out;
}

// conj(E) .* (R^H y) block of cells by block and incidence group by group, and then each cell's
// sum over the incidences, block by block: every step over the threads, each value through the
// same arithmetic whatever their number. A face derivative keeps R^H y on the faces for its
// pairs.
std::vector<VectorXcd> FieldDerivative::adjointTimesOf(const std::vector<const FieldDerivative*>& d,
                                                       const std::vector<const MatrixXcd*>& y) {
    std::vector<const MatrixXcd*> rows;
    std::vector<Index> incidences;
    std::vector<MatrixXcd> terms(d.size());  // conj(E) .* (R^H y), N x V (R^H y, F x V)
    std::vector<VectorXcd> out(d.size());
    for (std::size_t k = 0; k < d.size(); ++k) {
        rows.push_back(&d[k]->rows_);
        incidences.push_back(d[k]->internal_.cols());
        terms[k].resize(d[k]->internal_.rows(), d[k]->internal_.cols());
        out[k].resize(d[k]->internal_.rows());
    }
    const std::vector<CellBlock> blocks = cellBlocks(rows);
    const std::vector<IncidenceGroup> tasks = incidenceGroups(blocks, incidences);
    parallelFor(static_cast<Index>(tasks.size()), [&](Index t) {
        const IncidenceGroup& g = tasks[static_cast<std::size_t>(t)];
        const CellBlock& b = blocks[g.item];
        const FieldDerivative& one = *d[b.pair];
        const MatrixXcd toCells = one.rows_.middleCols(b.first, b.count).adjoint() *
                                  y[b.pair]->middleCols(g.first, g.count);
        auto term = terms[b.pair].block(b.first, g.first, b.count, g.count);
        if (one.faces_) {
            term = toCells;
        } else {
            term = one.internal_.block(b.first, g.first, b.count, g.count)
                       .conjugate()
                       .cwiseProduct(toCells);
        }
    });
    parallelFor(static_cast<Index>(blocks.size()), [&](Index i) {
        const CellBlock& b = blocks[static_cast<std::size_t>(i)];
        if (!d[b.pair]->faces_) {
            out[b.pair].segment(b.first, b.count) =
                terms[b.pair].middleRows(b.first, b.count).rowwise().sum();
        }
    });
    for (std::size_t k = 0; k < d.size(); ++k) {
        if (d[k]->faces_) {
            out[k] = d[k]->onCells(terms[k]);
        }
    }
    return out;
}

VectorXd FieldDerivative::columnSquaredNorms(const MaskXb& mask) const {
    const MatrixXd measured = mask.size() == 0 ? MatrixXd::Ones(rows_.rows(), internal_.cols())
                                               : MatrixXd(mask.cast<double>().matrix());
    if (faces_) {
        return faceColumnSquaredNorms(measured);
    }
    const MatrixXd perIncidence = rows_.cwiseAbs2().transpose() * measured;  // N x V
    return perIncidence.cwiseProduct(internal_.cwiseAbs2()).rowwise().sum();
}

// Column n of J_v, R dK_n E_v with dK_n = dK / d eps_n: each face f that dK_n reaches weighs
// R(:, f) by the sum over its pairs (f, g) of slopes(k, n) E_v(g).
MatrixXcd FieldDerivative::faceColumn(Index n) const {
    std::vector<Index> reached;
    MatrixXcd weights(0, internal_.cols());
    const auto add = [&](Index f, const auto& weight) {
        const auto at = std::find(reached.begin(), reached.end(), f);
        if (at != reached.end()) {
            weights.row(at - reached.begin()) += weight;
            return;
        }
        reached.push_back(f);
        weights.conservativeResize(weights.rows() + 1, Eigen::NoChange);
        weights.bottomRows(1) = weight;
    };
    for (SparseMatrixXcd::InnerIterator it(faces_->slopes, n); it; ++it) {
        const Index f = faces_->pairs(it.row(), 0), g = faces_->pairs(it.row(), 1);
        add(f, it.value() * internal_.row(g));
        if (g != f) {
            add(g, it.value() * internal_.row(f));
        }
    }
    MatrixXcd columns(rows_.rows(), static_cast<Index>(reached.size()));
    for (std::size_t k = 0; k < reached.size(); ++k) {
        columns.col(static_cast<Index>(k)) = rows_.col(reached[k]);
    }
    return columns * weights;
}

VectorXd FieldDerivative::faceColumnSquaredNorms(const MatrixXd& measured) const {
    VectorXd out(faces_->slopes.cols());
    parallelFor(out.size(),
                [&](Index n) { out(n) = faceColumn(n).cwiseAbs2().cwiseProduct(measured).sum(); });
    return out;
}

// Members are initialised in declaration order, so scene_ is filled before coupling_ reads it. The
// parameter has been moved from by then, which is why the body reads scene_ only.
PhysicalModel::PhysicalModel(PhysicalScene scene, const KrylovOptions& krylov)
    : scene_(std::move(scene)), krylov_(krylov), coupling_(scene_.k0, scene_.a) {
    const double d = scene_.d;
    g_ = makeGridConvolution(scene_.n, kBatch, [&](Index di, Index dj) {
        // Offsets count whole cells and the coupling depends on distance alone: offset (3, 4) lies
        // 5 d away. A cell's coupling to itself has no distance and takes its own term.
        if (di == 0 && dj == 0) {
            return coupling_.self();
        }
        return coupling_.between(d * std::hypot(static_cast<double>(di), static_cast<double>(dj)));
    });
    gs_ = receiverCoupling(coupling_, scene_.xr, scene_.yr, scene_.xn, scene_.yn);
}

VectorXcd PhysicalModel::contrast(const VectorXcd& eps) const {
    return contrastOf(eps, scene_.n);
}

void PhysicalModel::applyScatteringOperator(const VectorXcd& chi, const MatrixXcd& x,
                                            MatrixXcd& out) const {
    out.resize(x.rows(), x.cols());
    // The calling thread's fields, kept from one product to the next.
    // Spread over the threads batch by batch, but within a solve on the solve's thread alone.
    parallelFor((x.cols() + kBatch - 1) / kBatch, [&](Index batch) {
        thread_local MatrixXcd weighted, scattered;
        const Index first = batch * kBatch;
        const Index count = std::min(kBatch, x.cols() - first);
        weighted = chi.asDiagonal() * x.middleCols(first, count);
        g_->apply(weighted, scattered);
        out.middleCols(first, count) = x.middleCols(first, count) - scattered;
    });
}

KrylovReport PhysicalModel::solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x) const {
    return solve(chi, b, x, krylov_);
}

KrylovReport PhysicalModel::solve(const VectorXcd& chi, const MatrixXcd& b, MatrixXcd& x,
                                  const KrylovOptions& krylov) const {
    std::vector<Solve> one{{this, chi, b, std::move(x), krylov}};
    const KrylovReport report = solveTogether(one).front();
    x = std::move(one.front().x);
    return report;
}

std::vector<KrylovReport> PhysicalModel::solveTogether(std::vector<Solve>& solves) {
    struct Batch {
        std::size_t solve;
        Index first, count;
    };
    std::vector<Batch> batches;
    for (std::size_t k = 0; k < solves.size(); ++k) {
        Solve& s = solves[k];
        if (s.x.rows() != s.b.rows() || s.x.cols() != s.b.cols()) {
            s.x = MatrixXcd::Zero(s.b.rows(), s.b.cols());
        }
        for (Index first = 0; first < s.b.cols(); first += kBatch) {
            batches.push_back({k, first, std::min(kBatch, s.b.cols() - first)});
        }
    }
    std::vector<KrylovReport> reports(batches.size());
    // In turn: the batches of one frequency cost alike, those of the higher ones more.
    parallelForInTurn(static_cast<Index>(batches.size()), [&](Index i) {
        const Batch& batch = batches[static_cast<std::size_t>(i)];
        Solve& s = solves[batch.solve];
        const LinearOperator a = [&](const MatrixXcd& in, MatrixXcd& out) {
            s.model->applyScatteringOperator(s.chi, in, out);
        };
        MatrixXcd xs = s.x.middleCols(batch.first, batch.count);
        reports[static_cast<std::size_t>(i)] =
            bicgstab(a, s.b.middleCols(batch.first, batch.count), xs, s.krylov);
        s.x.middleCols(batch.first, batch.count) = xs;
    });
    std::vector<std::vector<KrylovReport>> parts(solves.size());
    for (std::size_t i = 0; i < batches.size(); ++i) {
        parts[batches[i].solve].push_back(reports[i]);
    }
    std::vector<KrylovReport> out;
    for (const std::vector<KrylovReport>& p : parts) {
        out.push_back(combinedReport(p));
    }
    return out;
}

Scattering PhysicalModel::scatter(const VectorXcd& eps) const {
    const VectorXcd chi = contrast(eps);
    Scattering s;
    s.solve = solve(chi, scene_.incident, s.internal);
    s.measured = gs_ * (chi.asDiagonal() * s.internal);
    return s;
}

MatrixXcd PhysicalModel::keep(const VectorXcd& eps, const VectorXcd& chi,
                              MatrixXcd internal) const {
    MatrixXcd measured = gs_ * (chi.asDiagonal() * internal);
    kept_.keep(eps, std::move(internal));
    return measured;
}

MatrixXcd PhysicalModel::keptInternalFields() const {
    return kept_.last();
}

MatrixXcd PhysicalModel::field(const VectorXcd& eps) const {
    return fields({this}, {eps}).front();
}

std::vector<MatrixXcd> PhysicalModel::fields(const std::vector<const PhysicalModel*>& models,
                                             const std::vector<VectorXcd>& eps) {
    std::vector<Solve> solves;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const PhysicalModel& m = *models[k];
        solves.push_back({&m, m.contrast(eps[k]), m.scene_.incident, MatrixXcd(), m.krylov_});
    }
    return solveAndKeep(models, eps, solves);
}

std::vector<MatrixXcd> PhysicalModel::solveAndKeep(const std::vector<const PhysicalModel*>& models,
                                                   const std::vector<VectorXcd>& eps,
                                                   std::vector<Solve>& solves) {
    solveTogether(solves);
    std::vector<MatrixXcd> out;
    for (std::size_t k = 0; k < models.size(); ++k) {
        out.push_back(models[k]->keep(eps[k], solves[k].chi, std::move(solves[k].x)));
    }
    return out;
}

MatrixXcd PhysicalModel::fieldNearLast(const VectorXcd& eps) const {
    return fieldsNearLast({this}, {eps}).front();
}

std::vector<MatrixXcd> PhysicalModel::fieldsNearLast(
    const std::vector<const PhysicalModel*>& models, const std::vector<VectorXcd>& eps) {
    std::vector<Solve> solves;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const PhysicalModel& m = *models[k];
        // The kept map's own fields start where they end: the solve only checks them.
        solves.push_back(
            {&m, m.contrast(eps[k]), m.scene_.incident, m.keptInternalFields(), m.krylov_});
    }
    return solveAndKeep(models, eps, solves);
}

MatrixXcd PhysicalModel::internalFields(const VectorXcd& eps) const {
    std::optional<MatrixXcd> kept = kept_.of(eps);
    return kept ? std::move(*kept) : scatter(eps).internal;
}

// N x M, column m the transposed row m of G_S (I - diag(chi) G)^-1.
MatrixXcd PhysicalModel::receiverRows(const VectorXcd& chi) const {
    MatrixXcd w;
    solve(chi, gs_.transpose(), w);
    return w;
}

FieldDerivative PhysicalModel::derivative(const VectorXcd& eps) const {
    return derivatives({this}, {eps}).front();
}

std::vector<FieldDerivative> PhysicalModel::derivatives(
    const std::vector<const PhysicalModel*>& models, const std::vector<VectorXcd>& eps) {
    std::vector<Solve> solves;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const PhysicalModel& m = *models[k];
        KrylovOptions steering = m.krylov_;
        steering.tolerance = std::max(m.krylov_.tolerance, kSteeringTolerance);
        solves.push_back(
            {&m, m.contrast(eps[k]), m.gs_.transpose(), m.kept_.lastAdjoint(), steering});
    }
    solveTogether(solves);
    std::vector<FieldDerivative> out;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const PhysicalModel& m = *models[k];
        m.kept_.keepAdjoint(solves[k].x);
        out.emplace_back(solves[k].x.transpose(), m.internalFields(eps[k]));
    }
    return out;
}

void PhysicalModel::jacobian(const VectorXcd& eps, MatrixXcd& j) const {
    const VectorXcd chi = contrast(eps);
    const MatrixXcd internal = internalFields(eps);
    const MatrixXcd rows = receiverRows(chi).transpose();  // M x N
    const Index m = receivers();
    j.resize(m * incidences(), scene_.cells());
    // Column n of J_v is E_v(n) times column n of rows: filled column by column, in memory order.
    parallelFor(scene_.cells(), [&](Index n) {
        for (Index v = 0; v < incidences(); ++v) {
            // Block v fills rows v M to v M + M - 1. Each task writes one column n, so the tasks
            // never share an element.
            j.col(n).segment(v * m, m) = rows.col(n) * internal(n, v);
        }
    });
}

void PhysicalModel::jacobian(const VectorXcd& eps, const std::vector<Index>& rows,
                             MatrixXcd& j) const {
    const VectorXcd chi = contrast(eps);
    const MatrixXcd internal = internalFields(eps);
    const MatrixXcd w = receiverRows(chi);
    const Index m = receivers();
    j.resize(static_cast<Index>(rows.size()), scene_.cells());
    parallelFor(scene_.cells(), [&](Index n) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // The listed row m + M v is split again: with 32 receivers, row 70 is receiver 6 of
            // incidence 2.
            j(static_cast<Index>(k), n) = w(n, rows[k] % m) * internal(n, rows[k] / m);
        }
    });
}

void checkFieldRange(const PhysicalModel& model) {
    const PhysicalScene& s = model.scene();
    const auto wavelengthsAway = [&](double x, double y) {
        return std::hypot(x - s.layout.cx, y - s.layout.cy) / s.settings.wavelength;
    };
    double farthest = 0;
    for (Index m = 0; m < s.receivers(); ++m) {
        farthest = std::max(farthest, wavelengthsAway(s.xr(m), s.yr(m)));
    }
    for (const Transmitter& t : s.layout.transmitters) {
        // A plane wave has no position, so only line sources count here.
        if (t.kind == Source::lineSource) {
            farthest = std::max(farthest, wavelengthsAway(t.x, t.y));
        }
    }
    if (!(farthest <= kFarthest)) {
        throw Error("the receivers or sources lie " + shortText(farthest) +
                    " wavelengths from the domain; at most 1e6 keep the field's phase exact");
    }
    const double envelope =
        (model.receiverKernel() * s.incident * (s.settings.upper - 1.0)).squaredNorm();
    // The negated comparison also refuses a NaN, and the factor 100 leaves headroom above the
    // first-order estimate.
    if (!std::isfinite(100 * envelope) || !(envelope >= DBL_MIN)) {
        throw Error("the scattered field leaves the range of a double: a domain of side " +
                    shortText(s.settings.side) + " is out of proportion to the wavelength " +
                    shortText(s.settings.wavelength));
    }
}

}  // namespace korvane
