#include "korvane/regularisation/lambda_choice.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "korvane/korvane.h"

namespace korvane {

LambdaChoice::LambdaChoice(double lambda, bool falls, std::optional<double> noiseLevel,
                           bool fallsWhenSettled, bool holdsWhereStalled)
    : lambda_(lambda),
      falls_(falls),
      noiseLevel_(noiseLevel),
      fallsWhenSettled_(fallsWhenSettled),
      holdsWhereStalled_(holdsWhereStalled) {}

LambdaChoice LambdaChoice::fixed(double lambda) {
    if (!std::isfinite(lambda) || lambda <= 0) {
        throw Error("lambda must be a positive finite number, not " + std::to_string(lambda));
    }
    return {lambda, false, std::nullopt};
}

LambdaChoice LambdaChoice::discrepancy(double noiseLevel, bool fallsWhenSettled,
                                       bool holdsWhereStalled) {
    if (!std::isfinite(noiseLevel) || noiseLevel < 0) {
        throw Error("the noise level must be a finite number of at least 0");
    }
    return {kStart, true, noiseLevel, fallsWhenSettled, holdsWhereStalled};
}

LambdaChoice LambdaChoice::heldFrom(double lambda, double noiseLevel, bool fallsWhenSettled) {
    LambdaChoice choice = discrepancy(noiseLevel, fallsWhenSettled, true);
    choice.lambda_ = std::max(kFloor, lambda);
    return choice;
}

std::vector<LambdaChoice> LambdaChoice::noiseFreePaths() {
    std::vector<LambdaChoice> paths;
    for (const double start : kNoiseFreeStarts) {
        paths.push_back({start, true, std::nullopt});
    }
    return paths;
}

LambdaChoice LambdaChoice::lCurve() {
    LambdaChoice choice{kStart, false, std::nullopt};
    choice.eachStep_ = true;
    return choice;
}

bool LambdaChoice::atNoiseLevel(double misfit) const {
    return noiseLevel_ && misfit <= kDiscrepancy * *noiseLevel_;
}

bool LambdaChoice::stalled(double misfit) const {
    return holdsWhereStalled_ && beforeFall_ && !atNoiseLevel(misfit) &&
           misfit > (1 - kStalled) * *lastMisfit_;
}

void LambdaChoice::update(double misfit) {
    if (rising_) {
        // lambda_ / kFactor while the misfit holds; the weight before the rise once it does not.
        rising_ = misfit <= (1 + kStalled) * *heldSince_;
        lambda_ = rising_ ? lambda_ / kFactor : lambda_ * kFactor;
        lastMisfit_ = misfit;
        return;
    }
    if (stalled(misfit)) {
        lambda_ = *beforeFall_;
        falls_ = false;
        heldSince_ = misfit;
        rising_ = true;
    }
    const bool settled =
        !fallsWhenSettled_ || (lastMisfit_ && misfit > (1 - kSettled) * *lastMisfit_);
    beforeFall_.reset();
    if (falls_ && settled && !atNoiseLevel(misfit) && lambda_ > kFloor) {
        beforeFall_ = lambda_;
        lambda_ = std::max(kFloor, lambda_ * kFactor);
    }
    lastMisfit_ = misfit;
}

}  // namespace korvane
