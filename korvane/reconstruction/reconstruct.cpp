#include "korvane/reconstruction/reconstruct.h"

namespace korvane {

RowVectorXd reconstruct(double nMesh, double waveLength, const MatrixXd& matPermittivity,
                        double nIter, double nMesurement, const RunOptions& options) {
    if (options.method == Method::gaussNewton) {
        throw Error("the Gauss-Newton method is not built yet");
    }
    const DriverOptions driver{.cputime = options.cputime,
                               .log = options.log,
                               .onGeneration = options.onGeneration,
                               .stop = options.stop,
                               .snrDb = options.snrDb,
                               .writeProgress = options.writeProgress};
    return ovrin(nMesh, waveLength, matPermittivity, nIter, nMesurement, driver);
}

}  // namespace korvane
