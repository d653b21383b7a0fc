#include "korvane/methods/subspace_optimisation.h"

#include <map>
#include <string>
#include <vector>

#include "korvane/methods/contrast_source.h"
#include "korvane/platform/thread_pool.h"
#include "korvane/regularisation/singular_system.h"

namespace korvane {

namespace {

Index dominantCount(const VectorXd& s) {
    return (s.array() > kDominantFraction * s(0)).count();
}

// The transmitters measured by the same receivers, and the singular system of G_S over those
// receivers' rows: one group of every transmitter when every receiver measured every one.
struct ReceiverGroup {
    std::vector<Index> receivers, transmitters;
    MatrixXcd u, v;  // the dominant singular vectors
    VectorXd s;      // and values
};

std::vector<ReceiverGroup> receiverGroups(const PhysicalModel& model,
                                          std::optional<Index> dominant) {
    const MatrixXd mask = measuredMask(model);
    std::map<std::vector<Index>, std::vector<Index>> byReceivers;
    for (Index t = 0; t < mask.cols(); ++t) {
        std::vector<Index> receivers;
        for (Index r = 0; r < mask.rows(); ++r) {
            if (mask(r, t) != 0) {
                receivers.push_back(r);
            }
        }
        byReceivers[receivers].push_back(t);
    }
    std::vector<ReceiverGroup> groups;
    for (auto& [receivers, transmitters] : byReceivers) {
        const SingularSystem<MatrixXcd> system =
            singularSystem(MatrixXcd(model.receiverKernel()(receivers, Eigen::all)));
        const Index l = dominant.value_or(dominantCount(system.s));
        if (l < 0 || l > system.s.size()) {
            throw Error("the subspace optimisation method keeps between 0 and " +
                        std::to_string(system.s.size()) + " singular values, not " +
                        std::to_string(l));
        }
        groups.push_back({receivers, std::move(transmitters), system.u.leftCols(l),
                          system.v.leftCols(l), system.s.head(l)});
    }
    return groups;
}

// Each transmitter's sources along its own receivers' dominant right singular vectors,
//   w_v^s = V_L diag(1 / s) U_L^H f_v,
// and the projector on the rest, g_v - V_L V_L^H g_v.
MatrixXcd dominantSources(const std::vector<ReceiverGroup>& groups, const MatrixXcd& measured,
                          Index cells) {
    MatrixXcd fixed(cells, measured.cols());
    for (const ReceiverGroup& g : groups) {
        fixed(Eigen::all, g.transmitters) =
            g.v * (g.s.cwiseInverse().cast<cdouble>().asDiagonal() *
                   (g.u.adjoint() * measured(g.receivers, g.transmitters)));
    }
    return fixed;
}

// The groups' transmitters are apart, and each group's columns go through the same arithmetic on
// whichever thread takes it.
MatrixXcd outsideDominant(const std::vector<ReceiverGroup>& groups, const MatrixXcd& sources) {
    MatrixXcd rest = sources;
    parallelFor(static_cast<std::ptrdiff_t>(groups.size()), [&](std::ptrdiff_t i) {
        const ReceiverGroup& g = groups[static_cast<std::size_t>(i)];
        rest(Eigen::all, g.transmitters) -=
            g.v * (g.v.adjoint() * sources(Eigen::all, g.transmitters));
    });
    return rest;
}

}  // namespace

Index dominantSingularValues(const PhysicalModel& model) {
    return dominantCount(singularSystem(model.receiverKernel()).s);
}

ContrastResult subspaceOptimisation(const PhysicalModel& model, const MatrixXcd& measured,
                                    const ContrastOptions& options, std::optional<Index> dominant) {
    checkContrastRun(model, measured, options);
    const std::vector<ReceiverGroup> groups = receiverGroups(model, dominant);
    const MatrixXcd fixed = dominantSources(groups, measured, model.scene().cells());
    const SourceProjector rest = [&groups](const MatrixXcd& g) -> MatrixXcd {
        return outsideDominant(groups, g);
    };
    // From a start, its sources' part outside the dominant subspace joins the fixed one.
    const MatrixXcd start =
        options.start ? MatrixXcd(fixed + rest(sourcesOf(model, *options.start))) : fixed;
    return contrastSourceIterations(model, measured, options, start, ContrastUpdate::closedForm,
                                    rest);
}

}  // namespace korvane
