// The convergence curve of a run, by generation of the search or iteration of Gauss-Newton and
// the other methods, on logarithmic axes: the best score of the search, or the data misfit in %
// (left axis) and the objective (right axis).
#pragma once

#include <QChartView>
#include <QString>

#include "gui/runhistory.h"

// Whether a method's steps report the misfit of its contrast sources (CSI, MR-CSI and SOM) rather
// than that of the field its map scatters: the two differ, the map's being the larger.
bool ReportsSourcesMisfit(int method);
// "data misfit", or "contrast sources' data misfit" for those methods.
QString MisfitCurveName(int method);

class CConvergencePlot : public QChartView {
    Q_OBJECT

  public:
    CConvergencePlot(const RunRecord& record, QWidget* parent = nullptr);
};
