/*
 * Supplies a fixed table of four routines, pairing each name with its input names, output names
 * and body function. The table is built on the first call and shared by reference afterwards.
 */
#include "korvane/frame.h"
#include "korvane/inti_pop.h"
#include "korvane/move.h"
#include "korvane/rep.h"
#include "korvane/value_compare.h"

namespace korvane {

const std::vector<Routine>& routineTable() {
    static const std::vector<Routine> table = {
        {"inti_pop", {"Nind", "FieldDR"}, {"Chrom"}, inti_popBody},
        {"move", {"local_best", "r", "FieldDR", "globle_best_value"}, {"newpop"}, moveBody},
        {"value_compare", {"value"}, {"best", "best_element"}, value_compareBody},
        {"rep", {"MatIn", "REPN"}, {"MatOut"}, repBody},
    };
    return table;
}

}  // namespace korvane
