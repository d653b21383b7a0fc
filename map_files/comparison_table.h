// The comparison of methods on one scene: every method's runs (one per noise draw), their metrics'
// mean and spread, printed as a table and written as CSV, by the runner and the workbench alike.
#pragma once

#include <string>
#include <vector>

namespace map_files {

// One run's metrics; errors in percent, the position error in the unit of the domain's side.
struct MethodRun {
    double iterations = 0;
    double seconds = 0;
    double dataMisfitPercent = 0;
    double errorPercent = 0;
    double objectErrorPercent = 0;
    double backgroundErrorPercent = 0;
    double positionError = 0;  // NaN when a map has no object
    double shapeErrorPercent = 0;
};

struct MethodRuns {
    std::string method;
    std::vector<MethodRun> runs;
};

// The mean and the sample standard deviation (0 for one value) of the values that are not NaN;
// NaN for none.
struct Spread {
    double mean, deviation;
};
Spread spreadOf(const std::vector<double>& values);

// A header line and one line per method: "mean" or, over several runs, "mean+-deviation".
std::string comparisonTable(const std::vector<MethodRuns>& methods);

// The header "method,runs,iterations,iterations_sd,seconds,seconds_sd,data_misfit_pct,...", then
// one row per method, every number in full precision, "nan" for none. Raises std::runtime_error
// when the file cannot be written.
void writeComparisonTable(const std::string& path, const std::vector<MethodRuns>& methods);

}  // namespace map_files
