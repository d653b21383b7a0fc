// The weight lambda of the penalty, iteration by iteration. Given by the caller, it stays fixed.
// Chosen automatically, it starts where the penalty holds the first steps close to a smooth map
// and falls by a constant factor after every accepted iteration (continuation):
//  - with a known noise level delta (||noise|| / ||data||), from kStart until the relative misfit
//    reaches tau delta (the discrepancy principle); from then on it stays where it is. Under the
//    Tikhonov penalty, which pulls every cell towards the background, it falls only once the
//    iterations at the current weight have settled (the misfit fell by less than kSettled of
//    itself): falling after every iteration, it reached the floor long before the misfit reached
//    the noise, and a disc of 2 at 30 dB came out as cells of 1 to 4 (error 15 %, 4.9 % so);
//    A measurement's error is more than its random noise (antenna positions, the horns' patterns,
//    the target's third dimension, drift), and its misfit may stop falling far above the noise:
//    a run that asks for it then takes the misfit it stalled at as the level that the data
//    support. Once an iteration after the weight fell lowers the misfit by less than kStalled of
//    itself, the weight goes back to where it was before that fall. Falling on, it let the
//    laboratory's plastic cylinders come back as rings at the upper bound. A weight that the
//    misfit does not feel is not the data's either: from there it rises by 1 / kFactor after
//    every iteration whose misfit stays within kStalled of the one it stalled at, and steps back
//    once a rise costs more, the largest weight the data support. Such a held weight is where
//    the next problem of a hop starts (heldFrom); held at the start, the laboratory's cylinders
//    still had cells at the bound on their rims;
//  - without one, down to a floor, from each of kNoiseFreeStarts: on blocks, discs, rings, crosses
//    and smooth bumps from 16 x 16 to 32 x 32 the path from a small start finds the lower
//    objective on some objects and the path from a larger one on others;
//  - without one under the Tikhonov penalty, when the run asks for it, afresh at every iteration:
//    the corner of the L-curve of that iteration's linearised problem (the distorted Born iterative
//    method as Chew and Wang weigh it, the weight of the Born iterative method's linear problems
//    too). Falling to the floor, the penalty let the physical model's map fit the model's own
//    error: a disc of 2 from data of a finer mesh came out at 7.2 % after 93 iterations; at the
//    corner, 2.5 % after 21, and 2.0 % after 8 where the run ends once a corner falls to the
//    floor of the curve's span (gauss_newton.cpp).
#pragma once

#include <optional>
#include <vector>

namespace korvane {

class LambdaChoice {
  public:
    static LambdaChoice fixed(double lambda);
    static LambdaChoice discrepancy(double noiseLevel, bool fallsWhenSettled = false,
                                    bool holdsWhereStalled = false);
    // The same from a weight that the data held in an earlier problem, in place of kStart.
    static LambdaChoice heldFrom(double lambda, double noiseLevel, bool fallsWhenSettled);
    static std::vector<LambdaChoice> noiseFreePaths();
    static LambdaChoice lCurve();

    // Whether each iteration takes its own weight (setForStep) instead of following the path.
    bool eachStep() const { return eachStep_; }
    void setForStep(double lambda) { lambda_ = lambda; }

    double lambda() const { return lambda_; }
    // Whether the relative misfit has come down to the noise level (never, without one).
    bool atNoiseLevel(double misfit) const;
    // After an accepted iteration that reached the relative misfit.
    void update(double misfit);
    // Whether the weight is one the misfit stalled at (holdsWhereStalled), held or rising.
    bool held() const { return heldSince_.has_value(); }

    static constexpr double kStart = 1e-3;
    static constexpr double kNoiseFreeStarts[] = {1e-5, 1e-8};
    static constexpr double kFactor = 0.3;
    static constexpr double kFloor = 1e-9;
    static constexpr double kDiscrepancy = 1.1;  // tau
    static constexpr double kSettled = 0.1;
    static constexpr double kStalled = 0.05;

  private:
    LambdaChoice(double lambda, bool falls, std::optional<double> noiseLevel,
                 bool fallsWhenSettled = false, bool holdsWhereStalled = false);

    // Whether the misfit, above the noise, fell by less than kStalled after the weight fell.
    bool stalled(double misfit) const;

    double lambda_;
    bool falls_;
    std::optional<double> noiseLevel_;
    bool fallsWhenSettled_;
    bool holdsWhereStalled_;
    std::optional<double> beforeFall_;  // the weight before it fell after the last iteration
    std::optional<double> lastMisfit_;
    std::optional<double> heldSince_;  // the misfit it stalled at
    bool rising_ = false;
    bool eachStep_ = false;
};

}  // namespace korvane
