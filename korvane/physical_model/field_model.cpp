/*
 * Turns a permittivity map into its contrast cell by cell, after refusing a map whose size is not
 * n x n or that holds an infinity or NaN.
 */
#include "korvane/physical_model/field_model.h"

#include <string>

namespace korvane {

VectorXcd contrastOf(const VectorXcd& eps, Index n) {
    if (eps.size() != n * n) {
        throw Error("the permittivity map must have " + std::to_string(n * n) + " cells (" +
                    std::to_string(n) + " x " + std::to_string(n) + "), not " +
                    std::to_string(eps.size()));
    }
    if (!eps.allFinite()) {
        throw Error("the permittivity map holds a value that is not a number");
    }
    return eps.array() - 1.0;
}

}  // namespace korvane
