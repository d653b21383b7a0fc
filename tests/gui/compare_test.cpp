// "Compare…" as a user takes it: the panel's button, the choice of methods, the runs one after the
// other on one measurement (one seed), the progress window and its "Stop", a method that fails, and
// the result window: the maps on one grey scale, the table of metrics, its saved picture and CSV.
// Last, the library's own methods compared against single runs of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QProgressDialog>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "gui/comparedlg.h"
#include "gui/compareresultdlg.h"
#include "gui/convergenceplot.h"
#include "gui/guidlg.h"
#include "gui/imagedlg.h"
#include "gui/scenedlg.h"
#include "modal.h"
#include "modalanswer.h"
#include "workbench.h"

namespace {

using Cells4 = std::vector<double>;

// The object of the tests: a 2 x 2 block of 2 in a 4 x 4 mesh of background, cells (1, 1) to
// (2, 2); in the cell order x + 4 y.
const Cells4 kBlock = {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1};
// The block at 3, and one background cell, (0, 0), at 1.7.
const Cells4 kBrightBlock = {1.7, 1, 1, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 1, 1, 1};
// The block moved one cell to the right: cells (2, 1) to (3, 2).
const Cells4 kMovedBlock = {1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1};

// The first number that the library's random source gives now, on [1, 2] as the population's
// initialisation draws it.
double FirstDraw() {
    const ArrayPtr nind(mlfScalar(1));
    const ArrayPtr range(mclCreateDoubleMatrix(2, 1, mxREAL));
    mclGetPr(range.get())[0] = 1;
    mclGetPr(range.get())[1] = 2;
    const ArrayPtr population(mlfInti_pop(nind.get(), range.get()));
    return mclGetPr(population.get())[0];
}

// What one solver call of a comparison saw.
struct CompareCall {
    int method;
    int model;
    int incidences;
    double nIter;
    std::vector<double> map;
    double firstDraw;
};

// Clicks the check box on its indicator.
void ClickCheckBox(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// The dialog's check box that reads name.
QCheckBox* MethodBox(QWidget* dialog, const QString& name) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        if (box->text() == name) {
            return box;
        }
    }
    ADD_FAILURE() << "no check box " << name.toStdString();
    return nullptr;
}

// What the result window showed: the maps' labels and cells, the seed's line and the table.
struct CompareShown {
    QStringList labels;
    std::vector<std::vector<double>> maps;
    QString seedLine;
    QStringList header;
    std::vector<QStringList> rows;
};

CompareShown ShownIn(CCompareResultDlg* window) {
    CompareShown shown;
    for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text().startsWith(QStringLiteral("Every method"))) {
            shown.seedLine = label->text();
        } else {
            shown.labels.push_back(label->text());
        }
    }
    for (CParamView* view : window->findChildren<CParamView*>()) {
        shown.maps.push_back(Cells(*view));
    }
    auto* table = window->findChild<QTableWidget*>();
    for (int c = 0; c < table->columnCount(); ++c) {
        shown.header.push_back(table->horizontalHeaderItem(c)->text());
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c) {
            row.push_back(table->item(r, c)->text());
        }
        shown.rows.push_back(row);
    }
    return shown;
}

// The seed that the result window names.
std::uint64_t SeedIn(const QString& seedLine) {
    std::smatch match;
    const std::string text = seedLine.toStdString();
    EXPECT_TRUE(std::regex_search(text, match, std::regex("seed ([0-9]+)"))) << text;
    return match.empty() ? 0 : std::stoull(match[1]);
}

// A number as the table writes it.
QString ThreeDigits(double value) {
    return QString::asprintf("%.3g", value);
}

// The workbench with a fake solver that notes each call, reports steps and returns the map given
// for its method; on the 4 x 4 block opened as a map, 7 iterations.
class CompareTest : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(
            [this](mxArray* const inputs[6], const KorvaneRunSettings& settings) {
                return Solve(inputs, settings);
            },
            std::chrono::milliseconds(40),
            [this] {
                ++stopCalls;
                stopSeen.release();
            });
        ShowDialog();
        const std::string path = runtimeDir + "/block.txt";
        std::ofstream(path) << "1 1 1 1\n1 2 2 1\n1 2 2 1\n1 1 1 1\n";
        ASSERT_TRUE(dlg->OpenMap(QString::fromStdString(path)));
        SetField(190, QStringLiteral("7"));
    }

    // On the worker: notes the call, draws from the library's random source as the noise would,
    // reports steps, runs the test's hook, returns the method's map.
    mxArray* Solve(mxArray* const inputs[6], const KorvaneRunSettings& settings) {
        calls.push_back({settings.method, settings.model, settings.incidences, *mclGetPr(inputs[3]),
                         Values(inputs[2]), FirstDraw()});
        for (int step = 1; step <= steps[settings.method]; ++step) {
            const KorvaneProgress report{step, 1.0 / step, 0.5 / step, 0.1, 0.01};
            settings.onProgress(&report, settings.user);
        }
        if (during) {
            during(settings.method);
        }
        const auto map = maps.find(settings.method);
        return Row(map != maps.end() ? map->second : kBlock).release();
    }

    // Answers "Compare": clicks the boxes of the named methods, then OK.
    void AnswerCompare(const QStringList& names) {
        AnswerModal<CCompareDlg>(dlg.get(), [names](CCompareDlg* choice) {
            for (const QString& name : names) {
                ClickCheckBox(MethodBox(choice, name));
            }
            ClickDialogButton(choice, QDialogButtonBox::Ok);
        });
    }

    // Notes what the result window shows, lets check look at it, and closes it with Escape.
    void CloseCompareResult(std::function<void(CCompareResultDlg*)> check = {}) {
        AnswerModal<CCompareResultDlg>(dlg.get(), [this, check](CCompareResultDlg* window) {
            resultShown = true;
            shown = ShownIn(window);
            if (check) {
                check(window);
            }
            QTest::keyClick(window, Qt::Key_Escape);
        });
    }

    void PressCompare() { Press(470); }

    std::vector<CompareCall> calls;
    std::map<int, int> steps;
    std::map<int, std::vector<double>> maps;
    std::function<void(int)> during;
    int stopCalls = 0;
    std::counting_semaphore<> stopSeen{0};
    bool resultShown = false;
    CompareShown shown;
};

TEST_F(CompareTest, TheButtonStandsUnderOpenMeasurement) {
    auto* measurement = PanelControlAt<QPushButton>(150, 430);
    auto* compare = PanelControlAt<QPushButton>(150, 470);
    ASSERT_NE(measurement, nullptr);
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->text(), QStringLiteral("Compare\u2026"));
    EXPECT_EQ(compare->geometry(), measurement->geometry().translated(0, 40));
}

TEST_F(CompareTest, RunsTheCheckedMethodsInTheListsOrderOnOneMeasurement) {
    AnswerCompare({"SOM", "Gauss-Newton", "CSI"});
    CloseCompareResult();
    PressCompare();

    ASSERT_TRUE(resultShown);
    ASSERT_EQ(calls.size(), 3u);
    const int order[] = {KORVANE_METHOD_GAUSS_NEWTON, KORVANE_METHOD_CSI, KORVANE_METHOD_SOM};
    for (std::size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].method, order[k]) << k;
        EXPECT_EQ(calls[k].model, KORVANE_MODEL_PHYSICAL) << k;
        EXPECT_EQ(calls[k].incidences, KORVANE_PHYSICAL_INCIDENCES) << k;
        EXPECT_EQ(calls[k].nIter, 7) << k;
        EXPECT_EQ(calls[k].map, kBlock) << k;
        EXPECT_EQ(calls[k].firstDraw, calls[0].firstDraw) << "every method draws the same noise";
    }
    // The seed that the window names is the one every method started from.
    EXPECT_TRUE(shown.seedLine.startsWith(
        "Every method inverted the same measurement, without noise (seed "))
        << shown.seedLine.toStdString();
    korvaneSetSeed(SeedIn(shown.seedLine));
    EXPECT_EQ(FirstDraw(), calls[0].firstDraw);

    EXPECT_EQ(shown.labels, (QStringList{"Truth", "Gauss-Newton", "CSI", "SOM"}));
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(shown.rows[0][0], "Gauss-Newton");
    EXPECT_EQ(shown.rows[1][0], "CSI");
    EXPECT_EQ(shown.rows[2][0], "SOM");
    EXPECT_EQ(dlg->GetCompareMethods(), (std::vector<int>(std::begin(order), std::end(order))));
    EXPECT_EQ(Cells(*view), kBlock) << "the mesh keeps the object";
}

TEST_F(CompareTest, OkWithoutAMethodIsRefusedAndTheDialogStays) {
    MessageSeen seen;
    bool stayed = false;
    AnswerModal<CCompareDlg>(dlg.get(), [this, &seen, &stayed](CCompareDlg* choice) {
        CloseMessageBox(choice, &seen);
        ClickDialogButton(choice, QDialogButtonBox::Ok);
        stayed = choice->isVisible();
        ClickCheckBox(MethodBox(choice, "BIM"));
        ClickDialogButton(choice, QDialogButtonBox::Ok);
    });
    CloseCompareResult();
    PressCompare();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text, "Check at least one method to compare.");
    EXPECT_TRUE(stayed);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, KORVANE_METHOD_BIM);

    // The next comparison opens with that choice, and Cancel runs nothing.
    std::vector<QString> checked;
    AnswerModal<CCompareDlg>(dlg.get(), [&checked](CCompareDlg* choice) {
        for (QCheckBox* box : choice->findChildren<QCheckBox*>()) {
            if (box->isChecked()) {
                checked.push_back(box->text());
            }
        }
        ClickDialogButton(choice, QDialogButtonBox::Cancel);
    });
    PressCompare();
    EXPECT_EQ(checked, std::vector<QString>{"BIM"});
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CompareTest, OffersEveryMethodOfThePhysicalModelAndSaysWhatItCompares) {
    QStringList boxes;
    QString text;
    AnswerModal<CCompareDlg>(dlg.get(), [&](CCompareDlg* choice) {
        for (QCheckBox* box : choice->findChildren<QCheckBox*>()) {
            boxes.push_back(box->text());
            EXPECT_FALSE(box->isChecked());
        }
        text = choice->findChild<QLabel*>()->text();
        ClickDialogButton(choice, QDialogButtonBox::Cancel);
    });
    PressCompare();
    EXPECT_EQ(boxes, (QStringList{"Gauss-Newton", "DBIM", "Born", "BIM", "CSI", "MR-CSI", "SOM"}));
    EXPECT_TRUE(text.contains("same measurement of the physical model")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Scene\u2026\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Max Iterations\"")) << text.toStdString();
}

// The panel is checked as "Run" checks it, with the same messages, before any method is asked
// for.
struct PanelCase {
    const char* name;
    const char* iterations;
    const char* wavelength;
    bool object;
    const char* message;
};

void PrintTo(const PanelCase& c, std::ostream* os) {
    *os << c.name;
}

class ComparePanelCheck : public CompareTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(ComparePanelCheck, RefusesAsRunDoes) {
    const PanelCase& c = GetParam();
    SetField(190, QString::fromUtf8(c.iterations));
    SetField(110, QString::fromUtf8(c.wavelength));
    if (!c.object) {
        MakeMesh(4);
    }
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    bool asked = false;
    AnswerModal<CCompareDlg>(dlg.get(), [&asked](CCompareDlg* choice) {
        asked = true;
        ClickDialogButton(choice, QDialogButtonBox::Cancel);
    });
    PressCompare();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text, QString::fromUtf8(c.message));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Panels, ComparePanelCheck,
    ::testing::Values(PanelCase{"NoIterations", "0", "0.25", true, "Bad parameter."},
                      PanelCase{"IterationsThatAreNoNumber", "abc", "0.25", true, "Bad parameter."},
                      PanelCase{"ANegativeWavelength", "7", "-1", true, "Bad parameter."},
                      PanelCase{"AWavelengthWhoseSceneVanishes", "7", "1e300", true,
                                "Bad parameter."},
                      PanelCase{"NoObject", "7", "0.25", false,
                                "Please assign medium parameters to some interest cells."}),
    [](const auto& info) { return std::string(info.param.name); });

// The table's rows hold each method's metrics, worked out here by hand for maps of the block.
TEST_F(CompareTest, TheTableHoldsEachMethodsMetrics) {
    maps = {{KORVANE_METHOD_GAUSS_NEWTON, kBrightBlock}, {KORVANE_METHOD_CSI, kMovedBlock}};
    steps = {{KORVANE_METHOD_GAUSS_NEWTON, 3}, {KORVANE_METHOD_CSI, 5}};
    during = [](int method) {
        if (method == KORVANE_METHOD_CSI) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    };
    // A domain of 0.5 at the wavelength 0.25: two wavelengths, a cell half a wavelength. Noisy
    // data, so that Gauss-Newton follows one path and returns its last step's map.
    AnswerModal<CSceneDlg>(dlg.get(), [](CSceneDlg* scene) {
        TypeOver(SceneField(scene, QStringLiteral("Domain side")), QStringLiteral("0.5"));
        TypeOver(SceneField(scene, QStringLiteral("Noise, SNR (dB)")), QStringLiteral("30"));
        ClickDialogButton(scene, QDialogButtonBox::Ok);
    });
    Press(391);
    AnswerCompare({"Gauss-Newton", "CSI"});
    CloseCompareResult();
    PressCompare();

    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_EQ(shown.header,
              (QStringList{"Method", "Iterations", "Time s", "Data misfit %", "Error %", "Object %",
                           "Background %", "Position error\n(wavelengths)", "Shape %"}));
    KorvaneRunSettings settings;
    korvaneDefaultRunSettings(&settings);
    settings.method = KORVANE_METHOD_GAUSS_NEWTON;
    settings.model = KORVANE_MODEL_PHYSICAL;
    settings.incidences = KORVANE_PHYSICAL_INCIDENCES;
    settings.side = 0.5;
    const auto misfit = [&](const Cells4& map) {
        return ThreeDigits(100 * korvane::physicalDataMisfit(4, 0.25, kRunMeasurements,
                                                             kBlock.data(), map.data(), settings));
    };
    // The bright block: 0.5 off on each object cell, 0.7 on one background cell of twelve; its
    // object (cells at or above 2, the middle of 1 ... 3) is the true one.
    const QStringList bright = shown.rows[0];
    EXPECT_EQ(bright[1], "3");
    // Gauss-Newton's map is its last step's: its misfit over the measured values is the one that
    // step reported, 0.5 / 3. CSI's steps report its contrast sources' misfit, so its map's is
    // the physical model's against the true map's field.
    EXPECT_EQ(bright[3], ThreeDigits(100 * 0.5 / 3));
    EXPECT_EQ(bright[4], ThreeDigits(100 * (4 * 0.5 + 0.7) / 16));
    EXPECT_EQ(bright[5], "50");
    EXPECT_EQ(bright[6], ThreeDigits(100 * 0.7 / 12));
    EXPECT_EQ(bright[7], "0");
    EXPECT_EQ(bright[8], "0");
    // The moved block: two object cells at 1 (0.5 off), two background cells at 2 (1 off); the
    // objects' centres are a cell apart, and four cells of sixteen lie in one object only.
    const QStringList moved = shown.rows[1];
    EXPECT_EQ(moved[1], "5");
    EXPECT_GE(moved[2].toDouble(), 0.06);
    EXPECT_EQ(moved[3], misfit(kMovedBlock));
    EXPECT_EQ(moved[4], ThreeDigits(100 * 3.0 / 16));
    EXPECT_EQ(moved[5], "25");
    EXPECT_EQ(moved[6], ThreeDigits(100 * 2.0 / 12));
    EXPECT_EQ(moved[7], "0.5");
    EXPECT_EQ(moved[8], "25");
}

// The grey of cell (x, y) of a view.
int GreyOfCell(CParamView* view, int x, int y) {
    const QRectF square = view->MeshSquare();
    const double cell = square.width() / view->GetMeshSize();
    const QPoint centre(qRound(square.left() + (x + 0.5) * cell),
                        qRound(square.top() + (y + 0.5) * cell));
    const QImage image = view->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor colour =
        image.pixelColor(QPoint(qRound(centre.x() * ratio), qRound(centre.y() * ratio)));
    EXPECT_EQ(colour.red(), colour.green());
    EXPECT_EQ(colour.red(), colour.blue());
    return colour.red();
}

// Every map on one scale, white at the largest value of them all (3, of the bright block):
// g = (e - 1) / (3 - 1) x 255, truncated. Four maps stand on a row, the fifth under them.
TEST_F(CompareTest, TheMapsStandFourARowOnOneGreyScale) {
    maps = {{KORVANE_METHOD_GAUSS_NEWTON, kBrightBlock}, {KORVANE_METHOD_CSI, kMovedBlock}};
    AnswerCompare({"Gauss-Newton", "DBIM", "CSI", "SOM"});
    std::vector<QRect> places;
    std::vector<std::vector<int>> greys;
    QString white;
    CloseCompareResult([&](CCompareResultDlg* window) {
        const QList<CParamView*> views = window->findChildren<CParamView*>();
        for (CParamView* view : views) {
            places.push_back(view->geometry());
        }
        ASSERT_EQ(views.size(), 5);
        for (CParamView* view : views) {
            greys.push_back(
                {GreyOfCell(view, 1, 1), GreyOfCell(view, 0, 0), GreyOfCell(view, 3, 1)});
        }
        const QList<CScaleBar*> scales = window->findChildren<CScaleBar*>();
        ASSERT_EQ(scales.size(), 1);
        white = scales[0]->GetWhiteText();
        EXPECT_EQ(scales[0]->geometry().top(), places[4].bottom() + 1);
        EXPECT_EQ(scales[0]->width(), 4 * places[0].width());
    });
    PressCompare();

    ASSERT_EQ(places.size(), 5u);
    const int side = places[0].width();
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(places[k].size(), QSize(side, side)) << k;
        EXPECT_EQ(places[k].left(), static_cast<int>(k) * side) << k;
        EXPECT_EQ(places[k].top(), places[0].top()) << k;
    }
    EXPECT_EQ(places[4].left(), 0);
    EXPECT_GT(places[4].top(), places[0].bottom());
    EXPECT_EQ(white, "3");
    // Cells (1, 1), (0, 0) and (3, 1) of the truth, Gauss-Newton's bright block, DBIM's block,
    // CSI's moved block and SOM's block: 2, 1 and 1; 3, 1.7 and 1; 1, 1 and 2.
    EXPECT_EQ(greys, (std::vector<std::vector<int>>{
                         {127, 0, 0}, {255, 89, 0}, {127, 0, 0}, {0, 0, 127}, {127, 0, 0}}));
}

TEST_F(CompareTest, StopDuringTheSecondMethodShowsTheTwoMethodsDone) {
    steps = {{KORVANE_METHOD_CSI, 4}};
    maps = {{KORVANE_METHOD_CSI, kMovedBlock}};
    during = [this](int method) {
        if (method == KORVANE_METHOD_CSI) {
            stopSeen.acquire();
        }
    };
    QString label;
    int value = -1, maximum = -1;
    // Once the second method has reported its fourth step, requests of the panel that come in
    // are dropped, and "Stop" is clicked.
    std::function<void(QProgressDialog*)> whenAtStepFour = [&](QProgressDialog* bar) {
        if (bar->value() != 4) {
            QTimer::singleShot(10, bar, [&, bar] { whenAtStepFour(bar); });
            return;
        }
        label = bar->labelText();
        value = bar->value();
        maximum = bar->maximum();
        QCoreApplication::postEvent(dlg.get(), new CGuiRequestEvent(WM_GUI_COMPARE, 0));
        QCoreApplication::postEvent(dlg.get(), new CGuiRequestEvent(WM_GUI_RUN, 0));
        QCoreApplication::sendPostedEvents(dlg.get());
        QTest::mouseClick(Button(bar, QStringLiteral("Stop")), Qt::LeftButton);
    };
    AnswerCompare({"Gauss-Newton", "CSI", "SOM"});
    AnswerModal<QProgressDialog>(dlg.get(), whenAtStepFour);
    CloseCompareResult();
    PressCompare();

    EXPECT_EQ(label, "CSI (2 of 3)");
    EXPECT_EQ(value, 4);
    EXPECT_EQ(maximum, 7);
    EXPECT_EQ(stopCalls, 1);
    ASSERT_EQ(calls.size(), 2u) << "SOM is skipped";
    EXPECT_EQ(shown.labels, (QStringList{"Truth", "Gauss-Newton", "CSI"}));
    ASSERT_EQ(shown.maps.size(), 3u);
    EXPECT_EQ(shown.maps[2], kMovedBlock) << "the stopped method's best map";
    EXPECT_EQ(shown.rows.size(), 2u);
    EXPECT_FALSE(dlg->IsRunning());
}

TEST_F(CompareTest, AFailingMethodIsNamedAndTheOthersAreShown) {
    during = [](int method) {
        if (method == KORVANE_METHOD_CSI) {
            throw korvane::Error("the contrast sources diverged");
        }
    };
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    AnswerCompare({"Gauss-Newton", "CSI", "SOM"});
    CloseCompareResult();
    PressCompare();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text, "CSI: The inversion failed: the contrast sources diverged");
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(shown.labels, (QStringList{"Truth", "Gauss-Newton", "SOM"}));
    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_EQ(shown.rows[1][0], "SOM");
}

TEST_F(CompareTest, AComparisonWhoseMethodsAllFailShowsOnlyTheError) {
    during = [](int) { throw std::bad_alloc(); };
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    AnswerCompare({"Born"});
    CloseCompareResult();
    PressCompare();
    EXPECT_EQ(seen.text, "Born: The inversion ran out of memory.");
    EXPECT_FALSE(resultShown);
    EXPECT_FALSE(dlg->IsRunning());
}

// The result window's context menu writes the runner's picture and CSV.
class CompareSaveTest : public CompareTest {
  protected:
    // Compares Gauss-Newton (the bright block) and CSI (the moved block) and, in the result
    // window, chooses entry with chosenPath as the file.
    void SaveFromTheResult(const QString& entry) {
        maps = {{KORVANE_METHOD_GAUSS_NEWTON, kBrightBlock}, {KORVANE_METHOD_CSI, kMovedBlock}};
        AnswerCompare({"Gauss-Newton", "CSI"});
        CloseCompareResult([this, entry](CCompareResultDlg* window) {
            window->SetSaveFileChooser([this](QWidget*, const QString& caption, const QString&) {
                captions.push_back(caption);
                return chosenPath;
            });
            ChooseFromContextMenu(window->findChildren<CParamView*>().at(1), QPoint(100, 100),
                                  entry);
        });
        PressCompare();
    }

    QTemporaryDir dir;
    QString chosenPath;
    std::vector<QString> captions;
};

TEST_F(CompareSaveTest, TheTableIsTheRunnersCsv) {
    chosenPath = dir.filePath(QStringLiteral("methods.csv"));
    SaveFromTheResult(QStringLiteral("Save table\u2026"));
    EXPECT_EQ(captions, std::vector<QString>{QStringLiteral("Save table")});
    std::ifstream file(chosenPath.toStdString());
    std::string header, first, second;
    std::getline(file, header);
    std::getline(file, first);
    std::getline(file, second);
    EXPECT_EQ(header.substr(0, 39), "method,runs,iterations,iterations_sd,se");
    EXPECT_EQ(first.substr(0, 15), "gauss-newton,1,");
    // The moved block's fields: error, then its spread, at fields 8 and 9; shape at 16.
    std::vector<std::string> fields;
    std::istringstream in(second);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    ASSERT_EQ(fields.size(), 18u) << second;
    EXPECT_EQ(fields[0], "csi");
    EXPECT_EQ(std::stod(fields[8]), 100 * 3.0 / 16);
    EXPECT_EQ(std::stod(fields[9]), 0.0);
    EXPECT_EQ(std::stod(fields[16]), 25.0);
}

TEST_F(CompareSaveTest, ThePictureHoldsTheTruthAndEveryMethodOnOneScale) {
    chosenPath = dir.filePath(QStringLiteral("methods.png"));
    SaveFromTheResult(QStringLiteral("Save picture\u2026"));
    EXPECT_EQ(captions, std::vector<QString>{QStringLiteral("Save picture")});
    const QImage image(chosenPath);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 3 * image.height() / 2) << "three maps on one row";
}

struct CompareSaveFailure {
    const char* entry;
    const char* what;
};

class CompareSaveFails : public CompareSaveTest,
                         public ::testing::WithParamInterface<CompareSaveFailure> {};

TEST_P(CompareSaveFails, InAnErrorBox) {
    chosenPath = dir.filePath(QStringLiteral("missing/methods"));
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    SaveFromTheResult(QString::fromUtf8(GetParam().entry));
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_TRUE(seen.text.startsWith(QString::fromUtf8(GetParam().what) +
                                     " cannot be saved: " + chosenPath))
        << seen.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Entries, CompareSaveFails,
                         ::testing::Values(CompareSaveFailure{"Save picture\u2026", "The picture"},
                                           CompareSaveFailure{"Save table\u2026", "The table"}));

// The library's own methods on a 6 x 6 disc-like object with noise at 30 dB, three iterations:
// the comparison's rows are what single runs of the same methods with the same seed show.
class CompareRealSolverTest : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(&LibrarySolverCall, std::chrono::milliseconds(40),
                                        korvaneRequestStop);
        ShowDialog();
        objectPath = QString::fromStdString(runtimeDir + "/object.txt");
        std::ofstream(objectPath.toStdString())
            << "1 1 1 1 1 1\n1 1 2 2 1 1\n1 2 2 2 2 1\n1 2 2 2 2 1\n"
               "1 1 2 2 1 1\n1 1 1 1 1 1\n";
        ASSERT_TRUE(dlg->OpenMap(objectPath));
        SetField(190, QStringLiteral("3"));
        AnswerModal<CSceneDlg>(dlg.get(), [](CSceneDlg* scene) {
            TypeOver(SceneField(scene, QStringLiteral("Noise, SNR (dB)")), QStringLiteral("30"));
            ClickDialogButton(scene, QDialogButtonBox::Ok);
        });
        Press(391);
    }

    // A single run of the method entry `down` places down the list, on the physical model, from
    // the seed: its row as the comparison's table would hold it (iterations and the metrics). The
    // object is opened again first: a run leaves its last live map on the mesh.
    QStringList SingleRun(int down, std::uint64_t seed) {
        EXPECT_TRUE(dlg->OpenMap(objectPath));
        for (const auto& [y, presses] : {std::pair{311, down}, std::pair{351, 1}}) {
            auto* list = PanelControlAt<QComboBox>(150, y);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Home);
            for (int k = 0; k < presses; ++k) {
                QTest::keyClick(list, Qt::Key_Down);
            }
        }
        QStringList row;
        AnswerModal<CImageDlg>(dlg.get(), [&row](CImageDlg* image) {
            const QList<QLabel*> lines = image->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            const auto* curve = static_cast<QLineSeries*>(
                image->findChild<CConvergencePlot*>()->chart()->series().at(0));
            const std::string quality = lines.at(0)->text().toStdString();
            const std::string object = lines.at(1)->text().toStdString();
            std::smatch q, o;
            EXPECT_TRUE(std::regex_match(quality, q,
                                         std::regex("data misfit (\\S+) %, permittivity error "
                                                    "(\\S+) % \\(object (\\S+) %, background "
                                                    "(\\S+) %\\)")))
                << quality;
            EXPECT_TRUE(std::regex_match(
                object, o, std::regex("position error (\\S+) wavelengths, shape error (\\S+) %")))
                << object;
            row = {QString::number(curve->count())};
            for (const auto* match : {&q, &o}) {
                for (std::size_t k = 1; k < match->size(); ++k) {
                    row.push_back(QString::fromStdString((*match)[k]));
                }
            }
            QTest::keyClick(image, Qt::Key_Escape);
        });
        korvaneSetSeed(seed);
        Run();
        return row;
    }

    QString objectPath;
};

TEST_F(CompareRealSolverTest, RowsMatchSingleRunsWithTheSameSeed) {
    AnswerModal<CCompareDlg>(dlg.get(), [](CCompareDlg* choice) {
        ClickCheckBox(MethodBox(choice, "Gauss-Newton"));
        ClickCheckBox(MethodBox(choice, "CSI"));
        ClickDialogButton(choice, QDialogButtonBox::Ok);
    });
    CompareShown shown;
    AnswerModal<CCompareResultDlg>(dlg.get(), [&shown](CCompareResultDlg* window) {
        shown = ShownIn(window);
        QTest::keyClick(window, Qt::Key_Escape);
    });
    Press(470);
    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_TRUE(shown.seedLine.contains("its noise drawn from seed "))
        << shown.seedLine.toStdString();
    const std::uint64_t seed = SeedIn(shown.seedLine);
    const int downs[] = {1, 5};  // "Gauss-Newton" and "CSI" in the panel's list
    for (std::size_t k = 0; k < 2; ++k) {
        QStringList compared = shown.rows[k];
        compared.removeAt(2);  // the time
        compared.removeAt(0);  // the name
        EXPECT_EQ(compared, SingleRun(downs[k], seed)) << shown.rows[k][0].toStdString();
    }
}

}  // namespace

namespace {

// The line under the scale of a comparison of Gauss-Newton and CSI on a scene with noise snrDb.
QString SeedLineOf(double snrDb) {
    Comparison comparison;
    comparison.nMesh = 2;
    comparison.truth = {1, 2, 1, 1};
    comparison.record.model = KORVANE_MODEL_PHYSICAL;
    comparison.record.scene.snrDb = snrDb;
    comparison.seed = 7;
    comparison.runs.push_back({KORVANE_METHOD_GAUSS_NEWTON, {1, 2, 1, 1}, 2, 0.1, {}});
    comparison.runs.push_back({KORVANE_METHOD_CSI, {1, 2, 1, 1}, 2, 0.1, {}});
    CCompareResultDlg window(nullptr, comparison);
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Every method"))) {
            return label->text();
        }
    }
    return {};
}

}  // namespace

// With noise the data misfit over the measured values and the one against the true map's field
// differ: the line names the methods whose column holds the latter. Without noise they agree.
TEST(CompareWindow, NamesTheMethodsWhoseMisfitIsAgainstTheTrueField) {
    EXPECT_EQ(SeedLineOf(30),
              "Every method inverted the same measurement, its noise drawn from seed 7. Data "
              "misfit over the measured values; CSI's against the true map's noise-free field "
              "(their iterations report their sources').");
    EXPECT_EQ(SeedLineOf(std::numeric_limits<double>::infinity()),
              "Every method inverted the same measurement, without noise (seed 7).");
}

namespace {

// A comparison of the truth and one Gauss-Newton run, both every cell at eps, on n x n cells.
Comparison UniformComparison(int n, double eps) {
    Comparison comparison;
    comparison.nMesh = n;
    comparison.truth.assign(static_cast<std::size_t>(n) * n, eps);
    comparison.runs.push_back({KORVANE_METHOD_GAUSS_NEWTON, comparison.truth, 2, 0.1, {}});
    return comparison;
}

// The window shown at size, its events handled.
void ShowAt(CCompareResultDlg& window, QSize size) {
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
}

}  // namespace

// Larger windows give larger maps, smaller ones smaller maps; the squares stay equal.
TEST(CompareWindow, ItsMapsGrowWithTheWindow) {
    CCompareResultDlg window(nullptr, UniformComparison(4, 2));
    const auto sides = [&window] {
        std::vector<double> found;
        for (const CParamView* view : window.findChildren<CParamView*>()) {
            found.push_back(view->MeshSquare().width());
        }
        return found;
    };
    ShowAt(window, QSize(700, 500));
    const std::vector<double> small = sides();
    ShowAt(window, QSize(1400, 1000));
    const std::vector<double> large = sides();
    ASSERT_EQ(small.size(), 2u);
    ASSERT_EQ(large.size(), 2u);
    EXPECT_EQ(small[0], small[1]);
    EXPECT_EQ(large[0], large[1]);
    // Twice the window, more than twice the square: the axes' margins stay as they are.
    EXPECT_GT(large[0], 2 * small[0]);
}

// Five maps in a window twice as wide as tall stand on one row, larger than four a row would
// make them on two.
TEST(CompareWindow, AWideWindowTakesAsManyMapsARowAsMakeThemLargest) {
    Comparison comparison = UniformComparison(4, 2);
    for (const int method : {KORVANE_METHOD_DBIM, KORVANE_METHOD_CSI, KORVANE_METHOD_SOM}) {
        comparison.runs.push_back({method, comparison.truth, 2, 0.1, {}});
    }
    CCompareResultDlg window(nullptr, comparison);
    ShowAt(window, QSize(1400, 700));
    const QList<CParamView*> views = window.findChildren<CParamView*>();
    ASSERT_EQ(views.size(), 5);
    const int side = 1400 / 5;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(views[k]->geometry(), QRect(k * side, views[0]->y(), side, side)) << k;
    }
    EXPECT_EQ(window.findChild<CScaleBar*>()->geometry().top(), views[0]->geometry().bottom() + 1);
}

// Grid lines around cells of 8 pixels and more, none around finer cells: on a map white
// throughout, the row through the middle of the square is white from edge to edge on 64 x 64
// cells, and crossed by the 3 inner lines of 4 x 4 cells, each pixel of a line light grey.
struct GridCase {
    int n;
    bool lines;
};

class CompareWindowGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(CompareWindowGrid, DrawsLinesOnlyAroundCellsLargeEnoughToSee) {
    const GridCase grid = GetParam();
    CCompareResultDlg window(nullptr, UniformComparison(grid.n, 2));
    ShowAt(window, QSize(960, 700));
    for (CParamView* view : window.findChildren<CParamView*>()) {
        const QRectF square = view->MeshSquare();
        ASSERT_EQ(square.width() / grid.n >= 8, grid.lines) << square.width();
        const QImage image = view->grab().toImage();
        const int y = qRound(square.center().y() + square.width() / (4.0 * grid.n));
        int crossed = 0;
        bool previousWhite = true;
        for (int x = qCeil(square.left()) + 2; x < qFloor(square.right()) - 1; ++x) {
            const QColor colour = image.pixelColor(x, y);
            const bool white = colour == QColor(255, 255, 255);
            if (!white) {
                EXPECT_EQ(colour.red(), colour.green()) << x;
                EXPECT_EQ(colour.red(), colour.blue()) << x;
                EXPECT_GE(colour.red(), 90) << x;
                crossed += previousWhite ? 1 : 0;
            }
            previousWhite = white;
        }
        EXPECT_EQ(crossed, grid.lines ? grid.n - 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, CompareWindowGrid,
                         ::testing::Values(GridCase{64, false}, GridCase{4, true}),
                         [](const ::testing::TestParamInfo<GridCase>& info) {
                             return std::to_string(info.param.n) + "x" +
                                    std::to_string(info.param.n);
                         });
