// The convergence curve of a run, by generation of the search or iteration of Gauss-Newton, on a
// logarithmic axis: the best score of the search, or the data misfit and the objective of
// Gauss-Newton.
#pragma once

#include <QChartView>

#include "gui/runhistory.h"

class CConvergencePlot : public QChartView {
    Q_OBJECT

  public:
    CConvergencePlot(const RunRecord& record, QWidget* parent = nullptr);
};
