/*
 * Drives the real dialog with mouse and key events and checks what a run does to the mesh view,
 * the panel, the log and the result view. In most tests a scripted fake stands in for the solver:
 * it notes its inputs, writes progress files, waits on gates or a semaphore and then returns a map
 * or throws. The worker and the GUI thread meet only at those waits, so a test can look at the
 * window while the run is held. Answers to modal windows and watchers on the mesh are armed before
 * the run starts, since the test's own code goes on only after the run has ended. The last group
 * runs the solver library itself on small meshes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <regex>
#include <semaphore>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gui/convergenceplot.h"
#include "gui/guidlg.h"
#include "gui/imagedlg.h"
#include "modal.h"
#include "workbench.h"

namespace {

using Map = std::vector<double>;

// Short, so that the tests wait little for a poll, yet eight times the 5 ms at which
// WhenFirstCellIs looks, so that a shown map is noticed before the next poll replaces it.
constexpr std::chrono::milliseconds kTestPollInterval{40};

// Written whole and then renamed into place, as the solver does, so that a poll never meets a
// half-written file.
void WriteProgressFile(const std::string& path, const Map& values, std::size_t extraBytes = 0) {
    {
        // The temporary file lies in the same directory as the target, so the rename stays within
        // one file system and replaces an older progress file in one step.
        std::ofstream file(path + ".tmp", std::ios::binary | std::ios::trunc);
        // The file is the bare doubles in row order, cell (x, y) of an n x n mesh at index x + y *
        // n, with no header or length.
        file.write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(double)));
        // extraBytes may be 0 to 8, the size of this array. Fewer than 8 leave a last double that
        // is cut short; the default 0 adds nothing.
        const char partial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        file.write(partial, static_cast<std::streamsize>(extraBytes));
    }
    // The inner block has closed the stream by now, so the bytes are written out before the file
    // appears under its final name.
    std::filesystem::rename(path + ".tmp", path);
}

// What the fake solver saw on its worker.
struct SolverInputs {
    // In the order of the solver's six inputs; Call() fills them by position, so a change of order
    // here must be made there too.
    Map nMesh, waveLength, matPermittivity, nIter, nMesurement, matTmpRet;
};

// Stands in for the solver on the worker thread: notes its inputs and its method, reports the
// given steps to the run's observer, then plays a script of steps (write a progress file, wait
// for the test to let it go on), then returns a map or throws.
class FakeSolver {
  public:
    // Handed to the observer in this order, all before the first step runs.
    std::vector<KorvaneProgress> reports;
    // Run one after another on the worker. A step that waits holds the run open, which is how a
    // test gets time to look at the window.
    std::vector<std::function<void()>> steps;
    // Must be set before a run starts. The array it returns passes to the caller, hence the
    // release() wherever a test builds one with Row.
    std::function<mxArray*()> finish;
    SolverInputs seen;
    // -1 in this and the next two fields means that the solver has not been called, a value that
    // no run expected to succeed is checked against.
    int method = -1;
    int model = -1;
    int incidences = -1;
    int calls = 0;

    SolverCall Call() {
        // Captures the object itself and not a copy of its script, so steps, reports or finish
        // changed after the dialog was opened still count for the next run. The object must stay
        // where it is while the dialog can call it.
        return [this](mxArray* const inputs[6], const KorvaneRunSettings& settings) -> mxArray* {
            ++calls;
            // Copies the values out of the arrays, so that the test can still compare them after
            // the run.
            seen = {Values(inputs[0]), Values(inputs[1]), Values(inputs[2]),
                    Values(inputs[3]), Values(inputs[4]), Values(inputs[5])};
            method = settings.method;
            model = settings.model;
            incidences = settings.incidences;
            // The observer gets a pointer into reports, so the list must not change while a run is
            // going on.
            for (const KorvaneProgress& report : reports) {
                settings.onProgress(&report, settings.user);
            }
            for (auto& step : steps) {
                step();
            }
            // Whatever finish throws leaves through here, on the worker, just as an error of a
            // solver would.
            return finish();
        };
    }
};

class RunControllerTest : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        // Reads result when the run ends and not now, so a test may assign its own map at any time
        // before that.
        fake.finish = [this] { return Row(result).release(); };
        Open(fake.Call(), kTestPollInterval);
    }

    // A dialog whose "Stop" button lets the fake solver see the stop.
    void Open(SolverCall solver, std::chrono::milliseconds pollInterval) {
        // The release lets a step that waits in stopSeen.acquire() go on. The count tells a test
        // how many requests got through to the solver.
        Open(std::move(solver), pollInterval, [this] {
            ++stopCalls;
            stopSeen.release();
        });
    }

    // The dialog under test; a former one is closed first, so that its end does not stop the
    // solver library under the new one. Its "Stop" button calls stop.
    void Open(SolverCall solver, std::chrono::milliseconds pollInterval, StopCall stop) {
        // Needed apart from the assignment below: make_unique would build the new dialog first,
        // and only then would the assignment destroy the old one.
        dlg.reset();
        dlg = std::make_unique<CGuiDlg>(std::move(solver), pollInterval, std::move(stop));
        ShowDialog();
    }

    // Types text into a field of the panel key by key, over what it held.
    void Type(int fieldY, const QString& text) {
        // Fields are found by their place in the panel. In these tests y = 110 holds the wave
        // length and y = 190 the iteration limit, so a change of the panel's layout must be
        // followed here.
        auto* field = PanelControlAt<QLineEdit>(150, fieldY);
        // A failed assertion leaves only this helper; the calling test goes on with the field
        // unchanged.
        ASSERT_NE(field, nullptr);
        QTest::mouseClick(field, Qt::LeftButton);
        // Select all and delete first, so that an empty text really leaves an empty field and does
        // not keep the default.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // The same button reads "Run" or "Stop" as the run goes, so it is looked up by place and not
    // by its text.
    QPushButton* RunButton() { return PanelControlAt<QPushButton>(150, 270); }

    // Double-clicks the centre of cell (x, y) and confirms text in "Config".
    void EditCell(int x, int y, const QString& text) {
        // Armed before the double-click, because "Config" is modal and the click does not return
        // until the dialog has been answered.
        AnswerConfig(dlg.get(), text);
        QTest::mouseDClick(view, Qt::LeftButton, {}, CellCentre(x, y));
    }

    // The grey at the centre of cell (x, y) of the mesh view, as it is on the screen now.
    int GreyAt(int x, int y) {
        // Reads the pixel shown on the screen, so it also tells whether the view has been
        // repainted after a poll, not only whether its cells changed.
        const QColor colour = ColourAt(x, y);
        EXPECT_EQ(colour.red(), colour.blue());
        return colour.red();
    }

    // Calls check(dialog) once the result view is open, then closes it with Escape.
    void CloseResultView(std::function<void(CImageDlg*)> check) {
        // Must be called before the run that opens the view. The Escape is needed for the run to
        // be over for the test: an open modal view would hold it.
        AnswerModal<CImageDlg>(dlg.get(), [check](CImageDlg* image) {
            check(image);
            QTest::keyClick(image, Qt::Key_Escape);
        });
    }

    // Runs whenever a poll has changed the first cell of the mesh view to value.
    void WhenFirstCellIs(double value, std::function<void()> then) {
        // Looks every 5 ms and arms itself again until the value is there; it has no limit of its
        // own. The dialog as the timer's context drops the timer if the dialog goes. The value
        // must differ from what the cell shows already, or then is called before any poll.
        // Equality of doubles is exact here because the file carries the values bit for bit.
        QTimer::singleShot(5, dlg.get(), [this, value, then] {
            if (view->GetCell(0, 0).dPermittivity == value) {
                then();
            } else {
                WhenFirstCellIs(value, then);
            }
        });
    }

    FakeSolver fake;
    // Fits a 2 x 2 mesh only; a test with a larger mesh sets its own map with one value for each
    // cell.
    Map result = {1.0, 2.0, 3.0, 4.0};
    int stopCalls = 0;
    // Starts at 0, so the worker waits until "Stop" has reached the solver. A release that comes
    // before the acquire is kept and not lost.
    std::counting_semaphore<> stopSeen{0};
};

std::string Block(const char* header, const Map& map, int n, const char* format,
                  const char* rowEnd) {
    std::string text = header;
    char number[64];
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            std::snprintf(number, sizeof number, format, map[x + y * n]);
            text += number;
        }
        text += rowEnd;
    }
    return text;
}

// Follows one run from the edits to the result view. The two gates hold the worker after each
// progress file until the window has shown it, so neither map can be missed.
TEST_F(RunControllerTest, TheMeshViewFollowsTheProgressFileAndTheResultOpensBesideTheInput) {
    MakeMesh(3);
    EditCell(1, 1, "3");
    EditCell(0, 2, "2");
    Type(110, "7");
    Type(190, "300");
    // Cell (1, 1) is index 1 + 1 * 3 = 4 and holds 3; cell (0, 2) is index 0 + 2 * 3 = 6 and holds
    // 2.
    const Map input = {1, 1, 1, 1, 3, 1, 2, 1, 1};
    ASSERT_EQ(Cells(*view), input);

    // The first cell is the mark that the watchers wait for: 1 in the input, 1.5 in this map and 1
    // again in the next.
    const Map first = {1.5, 1, 1, 1, 2, 1, 1, 1, 1};
    const Map second = {1, 1, 1, 1, 2.5, 1, 1.75, 1, 1};
    result = {1, 1, 1, 1, 2.9, 1, 2.1, 1, 1};
    Gate firstShown, secondShown;
    // Writes and waits alternate, so the second file cannot replace the first before the checks on
    // the first map are done.
    fake.steps = {[&] { WriteProgressFile(progressPath, first); }, [&] { firstShown.Wait(); },
                  [&] { WriteProgressFile(progressPath, second); }, [&] { secondShown.Wait(); }};

    bool refusedWhileRunning = false;
    QString runButtonWhileRunning;
    // Armed before the run, and called on the GUI thread while the worker waits for firstShown.
    WhenFirstCellIs(1.5, [&] {
        runButtonWhileRunning = RunButton()->text();
        EXPECT_EQ(Cells(*view), first);
        EXPECT_EQ(view->GetCell(0, 0).bAssigned, 1);
        EXPECT_EQ(view->GetCell(1, 0).bAssigned, 0) << "1.0 is background";
        // Grey (e - 1) / (2 - 1) * 255 of the largest value 2.
        EXPECT_EQ(GreyAt(0, 0), 127);
        // The cell with 2 is the largest of the map and so gets the full 255. The 1.5 above gives
        // 0.5 * 255 = 127.5, cut to 127.
        EXPECT_EQ(GreyAt(1, 1), 255);
        EXPECT_EQ(GreyAt(1, 0), 0);
        // The window refuses to close, to remesh or to start another run.
        dlg->close();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        Press(230);
        // Taken as a value and checked after the run. The call count of 1 is the run that is going
        // on now, so a second start would show as 2.
        refusedWhileRunning = dlg->isVisible() && view->GetMeshSize() == 3 && fake.calls == 1;
        firstShown.Release();
        // Armed only now: the user's map has 1 in this cell too, so a watcher set before the run
        // would have been satisfied at once.
        WhenFirstCellIs(1.0, [&] {
            EXPECT_EQ(Cells(*view), second);
            secondShown.Release();
        });
    });
    Map left, right;
    CloseResultView([&](CImageDlg* image) {
        const QList<CParamView*> views = image->findChildren<CParamView*>();
        // Leaves only this callback if it fails; left and right then stay empty and the
        // comparisons after the run fail as well.
        ASSERT_EQ(views.size(), 2);
        left = Cells(*views[0]);
        right = Cells(*views[1]);
    });

    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(refusedWhileRunning);
    EXPECT_EQ(runButtonWhileRunning, "Stop");
    // None of the attempts to close, to leave or to remesh may reach the solver as a request to
    // stop.
    EXPECT_EQ(stopCalls, 0);
    EXPECT_EQ(RunButton()->text(), "Run");
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, result);
    EXPECT_EQ(fake.seen.nMesh, Map{3});
    EXPECT_EQ(fake.seen.waveLength, Map{7});
    EXPECT_EQ(fake.seen.matPermittivity, input);
    EXPECT_EQ(fake.seen.nIter, Map{300});
    EXPECT_EQ(fake.seen.nMesurement, Map{25});
    EXPECT_EQ(fake.seen.matTmpRet, Map(9, 0.0));
    // Only the two cells set by the user count; the maps shown by the polls leave the count alone.
    EXPECT_EQ(view->GetEditCount(), 2);
    EXPECT_TRUE(PanelControlAt<QPushButton>(150, 270)->isEnabled());

    // input block, then poll blocks (zeros until the first file, then the first map, then the
    // second), then the output block.
    const std::string inputBlock = Block("input:\r\n", input, 3, "%lf ", "\r\n");
    const std::string outputBlock = Block("output:\r\n", result, 3, "%lf ", "\r\n");
    ASSERT_EQ(log.substr(0, inputBlock.size()), inputBlock);
    // Guards the subtraction below: with unsigned sizes a log that is too short would wrap to a
    // huge length.
    ASSERT_GE(log.size(), inputBlock.size() + outputBlock.size());
    EXPECT_EQ(log.substr(log.size() - outputBlock.size()), outputBlock);
    std::string polls =
        log.substr(inputBlock.size(), log.size() - inputBlock.size() - outputBlock.size());
    std::vector<std::string> order;
    const Map zeros(9, 0.0);
    // Strips the blocks from the front in the order in which they must come. How many polls hit
    // each map depends on timing, so the loop counts repeats and does not expect a number. The
    // zeros may be missing, since the first file can be there before the first poll, but each
    // written map was waited for and so appears at least once.
    for (const Map* map : {&zeros, &first, &second}) {
        const std::string block = Block("Current best elements:\n", *map, 3, "%lf", "\n");
        int count = 0;
        while (polls.compare(0, block.size(), block) == 0) {
            polls.erase(0, block.size());
            ++count;
        }
        EXPECT_TRUE(map == &zeros || count >= 1);
    }
    // Anything left means a block out of order or a text that matches none of the three maps.
    EXPECT_EQ(polls, "") << "unexpected log between the blocks";
}

TEST_F(RunControllerTest, StopEndsTheRunWithTheSolversBestMapSoFar) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    Type(190, "100000");
    const Map bestSoFar = {1.5, 1, 1, 1.25};
    // The script goes on only after a stop has arrived, so this run cannot end by itself and hide
    // a button that does nothing.
    fake.steps = {[&] { WriteProgressFile(progressPath, bestSoFar); }, [&] { stopSeen.acquire(); }};
    fake.finish = [&] { return Row(bestSoFar).release(); };

    bool stopEnabled = false;
    QString textAfterStop;
    WhenFirstCellIs(1.5, [&] {
        stopEnabled = RunButton()->isEnabled();
        Press(270);
        // Pressed again in the same callback, before the event loop has had a turn of its own in
        // between; stopCalls must still be 1.
        Press(270);
    });
    Map right;
    CloseResultView([&](CImageDlg* image) {
        // Read while the result view is open, which shows that the button has changed back before
        // the view is closed.
        textAfterStop = RunButton()->text();
        right = Cells(*image->findChildren<CParamView*>().at(1));
    });
    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(stopEnabled);
    EXPECT_EQ(stopCalls, 1) << "one request, however often it is pressed";
    EXPECT_EQ(textAfterStop, "Run");
    EXPECT_EQ(right, bestSoFar);
    EXPECT_NE(log.find(Block("output:\r\n", bestSoFar, 2, "%lf ", "\r\n")), std::string::npos);
    EXPECT_EQ(RunButton()->text(), "Run");
    EXPECT_TRUE(RunButton()->isEnabled());
}

TEST_F(RunControllerTest, AStopRequestOutsideARunIsDropped) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    // Sends the request past the button, which reads "Run" at this time. Qt takes over the posted
    // event and deletes it, and sendPostedEvents delivers it before the run starts.
    QCoreApplication::postEvent(dlg.get(), new CGuiRequestEvent(WM_GUI_STOP, 0));
    QCoreApplication::sendPostedEvents();
    // Once the solver has returned, the run cannot be stopped any more.
    CloseResultView([&](CImageDlg*) {
        QCoreApplication::postEvent(dlg.get(), new CGuiRequestEvent(WM_GUI_STOP, 0));
        QCoreApplication::sendPostedEvents();
    });
    Run();
    EXPECT_EQ(stopCalls, 0);
}

struct IterationCase {
    // Typed into the field as it stands, blanks and letters included.
    const char* text;
    double runsWith;  // 0: refused
};

// Puts the text in quotes, so that the empty text and the leading blank can be seen in a test's
// name or failure.
void PrintTo(const IterationCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class MaxIterations : public RunControllerTest,
                      public ::testing::WithParamInterface<IterationCase> {};

TEST_P(MaxIterations, ArePositiveIntegersReadLikeTheCLibrary) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    Type(190, GetParam().text);
    MessageSeen seen;
    bool resultShown = false;
    // A refused run ends in a message box and an accepted one in the result view, so just the
    // window that is expected gets an answer.
    if (GetParam().runsWith == 0) {
        CloseMessageBox(dlg.get(), &seen);
    } else {
        CloseResultView([&](CImageDlg*) { resultShown = true; });
    }
    Run();
    if (GetParam().runsWith == 0) {
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_EQ(seen.text, "Bad parameter.");
        EXPECT_EQ(fake.calls, 0);
    } else {
        EXPECT_TRUE(resultShown);
        // The solver gets the number that was read from the text: 2000 for "2000abc", not the
        // text's length or a default.
        EXPECT_EQ(fake.seen.nIter, Map{GetParam().runsWith});
    }
}

// Leading blanks are skipped and reading ends at the first character that is not a digit. Text
// without digits, zero and negative numbers are refused, and so is 2147483648, one more than the
// largest 32-bit int, 2147483647, instead of wrapping to a negative number.
INSTANTIATE_TEST_SUITE_P(Texts, MaxIterations,
                         ::testing::Values(IterationCase{"2000abc", 2000}, IterationCase{" 12", 12},
                                           IterationCase{"0", 0}, IterationCase{"-5", 0},
                                           IterationCase{"abc", 0}, IterationCase{"", 0},
                                           IterationCase{"2147483648", 0}));

TEST_F(RunControllerTest, AMeshWithoutEditsIsNotRun) {
    MakeMesh(2);
    // Puts a value into the mesh without going through the user's editing. The run is still
    // refused, so what counts is the number of edits and not whether some cell differs from the
    // background.
    view->SetCell(0, 0, CellParam{1, 3.0});
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    Run();
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text, "Please assign medium parameters to some interest cells.");
    EXPECT_EQ(fake.calls, 0);
}

// The method chosen under the panel's buttons reaches the solver, and the result view plots the
// steps that the solver reported: one point per generation of the search (its best score), one
// per iteration of Gauss-Newton on each of its two curves (misfit and objective).
struct MethodRow {
    const char* name;
    int downKeys;  // presses of the down key on the method list
    int method;
    // In the order in which the chart holds its series; the test compares the whole list, so an
    // extra curve fails too.
    std::vector<QString> curves;
};

void PrintTo(const MethodRow& row, std::ostream* os) {
    *os << row.name;
}

class Method : public RunControllerTest, public ::testing::WithParamInterface<MethodRow> {};

TEST_P(Method, ReachesTheSolverAndItsStepsArePlotted) {
    const MethodRow& row = GetParam();
    MakeMesh(2);
    EditCell(0, 0, "2");
    auto* methods = PanelControlAt<QComboBox>(150, 310);
    ASSERT_NE(methods, nullptr);
    for (int k = 0; k < row.downKeys; ++k) {
        QTest::keyClick(methods, Qt::Key_Down);
    }
    const bool search = row.method == KORVANE_METHOD_SEARCH;
    // The search reports no misfit, so its other numbers are NaN, and the plot must then show the
    // score alone.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Seven steps with scores 1, 1/2, 1/3 and so on. For Gauss-Newton the second number is half
    // the score, so the two curves cannot be taken for each other.
    for (int step = 1; step <= 7; ++step) {
        const double score = 1.0 / step;
        fake.reports.push_back(
            {step, score, search ? nan : score / 2, search ? nan : 0.1, search ? nan : 0.01});
    }
    std::vector<QString> names;
    std::vector<QList<QPointF>> points;
    CloseResultView([&](CImageDlg* image) {
        auto* plot = image->findChild<CConvergencePlot*>();
        ASSERT_NE(plot, nullptr);
        for (QAbstractSeries* series : plot->chart()->series()) {
            names.push_back(series->name());
            // The cast relies on the plot adding line series only. The points are copied because
            // the view, and the chart with it, is closed before they are checked.
            points.push_back(static_cast<QLineSeries*>(series)->points());
        }
    });
    Run();

    EXPECT_EQ(fake.method, row.method);
    EXPECT_EQ(names, row.curves);
    for (std::size_t c = 0; c < points.size(); ++c) {
        ASSERT_EQ(points[c].size(), 7) << names[c].toStdString();
        for (int step = 1; step <= 7; ++step) {
            // The misfit in %.
            const bool misfit = names[c] == "data misfit";
            // At step 2 the score is 0.5 and the misfit 0.25: the objective is drawn at 1 / 2 =
            // 0.5 and the misfit at 100 * 0.25 = 25 = 50 / 2. QPointF compares with a tolerance,
            // so rounding in the factor 100 does no harm.
            EXPECT_EQ(points[c][step - 1], QPointF(step, (misfit ? 50.0 : 1.0) / step));
        }
    }
}

// GoogleTest takes only letters, digits and underscores in the name of a case, so the names are
// written without blanks.
INSTANTIATE_TEST_SUITE_P(
    Choices, Method,
    ::testing::Values(
        MethodRow{"SearchByDefault", 0, KORVANE_METHOD_SEARCH, {"best score"}},
        MethodRow{"GaussNewton", 1, KORVANE_METHOD_GAUSS_NEWTON, {"data misfit", "objective"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Chooses entry index of a list with the mouse: a click opens its pop-up, a click on the entry
// chooses it. The pop-up takes no release until the double-click interval after it opened.
void ChooseWithTheMouse(QComboBox* list, int index) {
    QTest::mouseClick(list, Qt::LeftButton);
    QAbstractItemView* popup = list->view();
    // Until the pop-up is on the screen its entries may have no final place, and the click below
    // needs one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // visualRect is in coordinates of the viewport, so the click has to go to the viewport and not
    // to the pop-up itself.
    const QRect entry = popup->visualRect(popup->model()->index(index, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, entry.center());
}

// "data misfit X %" as the metrics line writes a misfit given as a fraction.
std::string MisfitText(double misfit) {
    char text[64];
    // A misfit of 0.1234 gives "data misfit 12.3 %,". The comma ends the text, so a test that
    // compares only the start of the line still compares the whole number.
    std::snprintf(text, sizeof text, "data misfit %.3g %%,", 100 * misfit);
    return text;
}

// The model chosen under "Method" reaches the solver, with views from all round for the physical
// model, and the result view's data misfit is that of the run's model; the physical model with
// the search is refused before the solver is called.
enum class Pick { none, keyboard, mouse };

struct ModelRow {
    const char* name;
    bool gaussNewton;  // "Gauss-Newton" chosen as the method
    Pick physical;     // how "Physical" is chosen, if it is
    int model;         // what the solver sees; -1: refused
};

void PrintTo(const ModelRow& row, std::ostream* os) {
    *os << row.name;
}

class Model : public RunControllerTest, public ::testing::WithParamInterface<ModelRow> {
  protected:
    // The data misfit of the fake's result on the run's input, by the run's model.
    static double Misfit(int model, const Map& input, const Map& result) {
        // Recomputes the expected figure from the library, so the test follows the model's own
        // formula and holds no fixed number. The first argument, 2, ties this helper to maps of 2
        // x 2 cells.
        if (model == KORVANE_MODEL_SPECIFIED) {
            return korvane::assessReconstruction(2, 0.25, kRunMeasurements, input.data(),
                                                 result.data())
                .dataMisfit;
        }
        KorvaneRunSettings settings;
        // Must come first: it fills the whole structure, and the three fields below then replace
        // the defaults that a physical run changes.
        korvaneDefaultRunSettings(&settings);
        settings.method = KORVANE_METHOD_GAUSS_NEWTON;
        settings.model = KORVANE_MODEL_PHYSICAL;
        settings.incidences = KORVANE_PHYSICAL_INCIDENCES;
        return korvane::physicalDataMisfit(2, 0.25, kRunMeasurements, input.data(), result.data(),
                                           settings);
    }
};

TEST_P(Model, ReachesTheSolverAndSetsTheDataMisfit) {
    const ModelRow& row = GetParam();
    MakeMesh(2);
    EditCell(0, 0, "2");
    auto* methods = PanelControlAt<QComboBox>(150, 310);
    auto* models = PanelControlAt<QComboBox>(150, 350);
    ASSERT_NE(methods, nullptr);
    ASSERT_NE(models, nullptr);
    if (row.gaussNewton) {
        QTest::keyClick(methods, Qt::Key_Down);
    }
    if (row.physical == Pick::keyboard) {
        QTest::keyClick(models, Qt::Key_Down);
    } else if (row.physical == Pick::mouse) {
        ChooseWithTheMouse(models, 1);
    }
    MessageSeen seen;
    // Both windows get an answer, since a wrong row could open either; seen.count and resultShown
    // tell afterwards which one came.
    CloseMessageBox(dlg.get(), &seen);
    QString metrics;
    bool resultShown = false;
    CloseResultView([&](CImageDlg* image) {
        resultShown = true;
        // The text is copied here because the label goes with the view.
        metrics = image->findChild<QLabel*>()->text();
    });
    Run();

    if (row.model < 0) {
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_EQ(seen.text,
                  "The physical model is not inverted by the search: choose \"Gauss-Newton\" or "
                  "another \"Method\".");
        EXPECT_EQ(fake.calls, 0);
        EXPECT_FALSE(resultShown);
        // The refusal must cost the user nothing: the drawn map and the chosen model are still
        // there.
        EXPECT_EQ(Cells(*view), (Map{2, 1, 1, 1}));
        EXPECT_EQ(models->currentText(), "Physical");
        return;
    }
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.model, row.model);
    EXPECT_EQ(fake.incidences,
              row.model == KORVANE_MODEL_PHYSICAL ? KORVANE_PHYSICAL_INCIDENCES : 5);
    const Map input = {2, 1, 1, 1};
    const double misfit = Misfit(row.model, input, result);
    const int other =
        row.model == KORVANE_MODEL_PHYSICAL ? KORVANE_MODEL_SPECIFIED : KORVANE_MODEL_PHYSICAL;
    // The two models must give different texts at three digits, or the check below would also pass
    // with the misfit of the wrong model.
    ASSERT_NE(MisfitText(misfit), MisfitText(Misfit(other, input, result)));
    EXPECT_TRUE(metrics.toStdString().starts_with(MisfitText(misfit))) << metrics.toStdString();
}

// Covers both methods on the specified model, both ways to choose the physical one, and the one
// pair that is refused. The mouse has a row of its own because it goes through the pop-up, which
// the keys do not open.
INSTANTIATE_TEST_SUITE_P(
    Choices, Model,
    ::testing::Values(
        ModelRow{"SpecifiedByDefault", false, Pick::none, KORVANE_MODEL_SPECIFIED},
        ModelRow{"SpecifiedWithGaussNewton", true, Pick::none, KORVANE_MODEL_SPECIFIED},
        ModelRow{"PhysicalByTheKeyboard", true, Pick::keyboard, KORVANE_MODEL_PHYSICAL},
        ModelRow{"PhysicalByTheMouse", true, Pick::mouse, KORVANE_MODEL_PHYSICAL},
        ModelRow{"PhysicalWithTheSearchIsRefused", false, Pick::keyboard, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// "CSI", five entries down the list, is refused on the specified model with the mesh and the
// choices kept, and reaches the solver once "Physical" is chosen.
TEST_F(RunControllerTest, AContrastMethodRunsOnThePhysicalModelOnly) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    auto* methods = PanelControlAt<QComboBox>(150, 310);
    auto* models = PanelControlAt<QComboBox>(150, 350);
    ASSERT_NE(methods, nullptr);
    ASSERT_NE(models, nullptr);
    for (int k = 0; k < 5; ++k) {
        QTest::keyClick(methods, Qt::Key_Down);
    }
    // Pins the order of the list, so that an entry added above shows here and not as a puzzling
    // failure further down.
    ASSERT_EQ(methods->currentText(), "CSI");
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    Run();
    // Stops the test if no box came, since the second half compares against this count of one.
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text,
              "Born, BIM, CSI, MR-CSI and SOM invert the physical model only: choose \"Physical\" "
              "as the \"Model\".");
    EXPECT_EQ(fake.calls, 0);
    EXPECT_EQ(Cells(*view), (Map{2, 1, 1, 1}));
    EXPECT_EQ(methods->currentText(), "CSI");

    // Only the model is changed; the method must still be "CSI" from before the refusal.
    QTest::keyClick(models, Qt::Key_Down);
    CloseResultView([](CImageDlg*) {});
    Run();
    // Still the one box from the first try, so the second run was not refused.
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.method, KORVANE_METHOD_CSI);
    EXPECT_EQ(fake.model, KORVANE_MODEL_PHYSICAL);
}

// After the refusal the choices and the mesh stay, and choosing "Gauss-Newton" runs the physical
// model.
TEST_F(RunControllerTest, APhysicalRunRefusedForTheSearchRunsOnceGaussNewtonIsChosen) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    auto* methods = PanelControlAt<QComboBox>(150, 310);
    auto* models = PanelControlAt<QComboBox>(150, 350);
    ASSERT_NE(methods, nullptr);
    ASSERT_NE(models, nullptr);
    // The method is left at its default, the search, which cannot run on this model.
    QTest::keyClick(models, Qt::Key_Down);
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    Run();
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(fake.calls, 0);

    // One step down from the search is "Gauss-Newton"; the model is not chosen again.
    QTest::keyClick(methods, Qt::Key_Down);
    CloseResultView([](CImageDlg*) {});
    Run();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.method, KORVANE_METHOD_GAUSS_NEWTON);
    EXPECT_EQ(fake.model, KORVANE_MODEL_PHYSICAL);
    // The map drawn before the refusal is what the solver gets, with the edit at index 0.
    EXPECT_EQ(fake.seen.matPermittivity, (Map{2, 1, 1, 1}));
}

TEST_F(RunControllerTest, ARunThatEndsBeforeThePollIntervalLogsNoPoll) {
    // Opens the dialog again with its own poll interval in place of the short one of the tests.
    // The fake has no steps here and returns at once, so the run is over before a first poll is
    // due.
    Open(fake.Call(), CGuiDlg::kPollInterval);
    MakeMesh(2);
    EditCell(1, 0, "2");
    CloseResultView([](CImageDlg*) {});
    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("Current best elements:"), std::string::npos) << log;
    // Cell (1, 0) is index 1. With no poll the mesh was not overwritten, and it holds the drawn
    // map as before.
    EXPECT_EQ(Cells(*view), (Map{1, 2, 1, 1}));
}

struct FailureCase {
    const char* name;
    // Runs on the worker, so what it throws has to be carried over to the GUI thread to end up in
    // a box.
    std::function<mxArray*()> finish;
    // The whole text of the box, compared exactly.
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SolverFailure : public RunControllerTest,
                      public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SolverFailure, EndsInAnErrorBoxAndAUsableWindow) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    fake.finish = GetParam().finish;
    MessageSeen seen;
    bool resultShown = false;
    CloseMessageBox(dlg.get(), &seen);
    // Armed although no view should open: one that did would be closed and noted, and the test
    // would fail on resultShown instead of hanging.
    CloseResultView([&](CImageDlg*) { resultShown = true; });
    Run();
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text, GetParam().message);
    EXPECT_FALSE(resultShown);

    // The next run works.
    fake.finish = [this] { return Row(result).release(); };
    // A second run in the same dialog shows that the failed one has left no state that blocks a
    // start.
    CloseResultView([&](CImageDlg*) { resultShown = true; });
    Run();
    EXPECT_TRUE(resultShown);
    EXPECT_EQ(fake.calls, 2);
}

// Covers an error of the library, a standard exception with a text of its own, a null or short
// result, and a thrown int, which no handler for std::exception would catch.
INSTANTIATE_TEST_SUITE_P(
    Errors, SolverFailure,
    ::testing::Values(FailureCase{"SolverError",
                                  []() -> mxArray* {
                                      throw korvane::Error("Undefined variable \"x\".");
                                  },
                                  "The inversion failed: Undefined variable \"x\"."},
                      FailureCase{"OutOfMemory", []() -> mxArray* { throw std::bad_alloc(); },
                                  "The inversion ran out of memory."},
                      FailureCase{"NoMap", []() -> mxArray* { return nullptr; },
                                  "The inversion failed: the solver returned no map of 4 cells"},
                      FailureCase{"ShortMap",
                                  []() -> mxArray* {
                                      // Two values for a mesh of 2 x 2 = 4 cells: the size is
                                      // checked, and the map is neither padded nor shown in part.
                                      return Row({2.0, 3.0}).release();
                                  },
                                  "The inversion failed: the solver returned no map of 4 cells"},
                      FailureCase{"Anything", []() -> mxArray* { throw 42; },
                                  "The inversion failed for an unknown reason."}),
    [](const auto& info) { return std::string(info.param.name); });

// What the first poll finds in the progress directory, and the map it leaves in the mesh view
// of a 2 x 2 run whose user map is {2, 1, 1, 1}.
struct ProgressCase {
    const char* name;
    // Runs on the test's thread before the run starts, so the file is in place at the first poll.
    std::function<void(const std::string& path)> prepare;
    // Its first value must not be 2, the user's first cell, or the watcher would take the drawn
    // map for the polled one.
    Map shown;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressFile : public RunControllerTest,
                     public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressFile, IsReadSafelyAtThePoll) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    GetParam().prepare(progressPath);
    Gate shown;
    // The solver writes nothing itself and only holds the run open, so what the poll shows comes
    // from the prepared file alone.
    fake.steps = {[&] { shown.Wait(); }};
    Map seen;
    std::vector<int> assigned;
    WhenFirstCellIs(GetParam().shown[0], [&] {
        seen = Cells(*view);
        for (int k = 0; k < 4; ++k) {
            // k runs through the rows: k = 2 is cell (0, 1), since 2 % 2 = 0 and 2 / 2 = 1.
            assigned.push_back(view->GetCell(k % 2, k / 2).bAssigned);
        }
        shown.Release();
    });
    CloseResultView([](CImageDlg*) {});
    Run();
    EXPECT_EQ(seen, GetParam().shown);
    ASSERT_EQ(assigned.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        // Only a value above the background 1.0 marks a cell as assigned, so the zeros that stand
        // for unread cells do not.
        EXPECT_EQ(assigned[static_cast<std::size_t>(k)], seen[k] > 1.0 ? 1 : 0);
    }
}

// At namespace scope, so that the lambdas without captures in the cases below can use them.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Files, ProgressFile,
    ::testing::Values(ProgressCase{"LeftByAnEarlierRun",
                                   [](const std::string& path) {
                                       WriteProgressFile(path, {3, 1, 2.5, 1});
                                   },
                                   {3, 1, 2.5, 1}},
                      ProgressCase{"Missing", [](const std::string&) {}, {0, 0, 0, 0}},
                      ProgressCase{"Truncated",
                                   [](const std::string& path) {
                                       // Two doubles and 5 bytes are 21 bytes. The cut third value
                                       // is dropped and not decoded from part of its bytes, so
                                       // cells 2 and 3 show 0.
                                       WriteProgressFile(path, {3.5, 2}, 5);
                                   },
                                   {3.5, 2, 0, 0}},
                      ProgressCase{"Longer",
                                   [](const std::string& path) {
                                       // Six values for four cells: the first four are shown and
                                       // the rest is ignored.
                                       WriteProgressFile(path, {3, 2, 1, 4, 9, 9});
                                   },
                                   {3, 2, 1, 4}},
                      ProgressCase{"NotFinite",
                                   [](const std::string& path) {
                                       // Each bad value becomes 0 by itself; the finite ones
                                       // beside it are kept.
                                       WriteProgressFile(path, {kNaN, 2.5, kInf, 4});
                                   },
                                   {0, 2.5, 0, 4}},
                      ProgressCase{"ALink",
                                   [](const std::string& path) {
                                       // The target is a complete and valid map of 3s, so the
                                       // zeros expected here show that the link is not followed.
                                       WriteProgressFile(path + ".target", {3, 3, 3, 3});
                                       std::filesystem::create_symlink(path + ".target", path);
                                   },
                                   {0, 0, 0, 0}},
                      ProgressCase{
                          "ADirectory",
                          [](const std::string& path) { std::filesystem::create_directory(path); },
                          {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// How a run on the user's map ends, and the method and model it runs.
enum class Ending { finished, stopped, failed };

struct UserMapCase {
    const char* name;
    bool gaussNewtonPhysical;  // "Gauss-Newton" on the "Physical" model, else the search
    Ending ending;
};

void PrintTo(const UserMapCase& c, std::ostream* os) {
    *os << c.name;
}

class UserMap : public RunControllerTest, public ::testing::WithParamInterface<UserMapCase> {
  protected:
    // A 16 x 16 map painted by a drag with the brush 2 and one cell confirmed at 3.5 in "Config".
    Map DrawMap() {
        MakeMesh(16);
        // A drag over three points, so the map holds strokes and not only single cells; the test
        // later checks that its start (2, 3) was painted with 2.
        QTest::mousePress(view, Qt::LeftButton, {}, CellCentre(2, 3));
        QTest::mouseMove(view, CellCentre(9, 11));
        QTest::mouseMove(view, CellCentre(12, 4));
        QTest::mouseRelease(view, Qt::LeftButton, {}, CellCentre(12, 4));
        EditCell(5, 13, "3.5");
        return Cells(*view);
    }
};

// The live view follows the run's best map; once the run has ended the mesh is the drawn map
// again, pixel for pixel, and the next run takes it as its input.
TEST_P(UserMap, IsTheMeshOnceTheRunHasEndedAndTheNextRunsInput) {
    const UserMapCase& row = GetParam();
    const Map drawn = DrawMap();
    ASSERT_EQ(drawn.size(), 256u);
    ASSERT_EQ(view->GetCell(5, 13).dPermittivity, 3.5);
    ASSERT_EQ(view->GetCell(2, 3).dPermittivity, 2.0);
    // Taken before the run, to be compared with the window after it: equal cells alone would not
    // show a picture that was not repainted or a changed scale.
    const QImage drawnImage = view->grab().toImage();
    const int edits = view->GetEditCount();
    if (row.gaussNewtonPhysical) {
        QTest::keyClick(PanelControlAt<QComboBox>(150, 310), Qt::Key_Down);
        QTest::keyClick(PanelControlAt<QComboBox>(150, 350), Qt::Key_Down);
    }
    Type(190, "100000");

    // 3.75 in the first cell is the mark for the watcher. Index 100 is cell (4, 6), and index 200,
    // changed in result only, is cell (8, 12), so the final map differs from the last one polled.
    Map best(256, 1.0);
    best[0] = 3.75;
    best[100] = 2.25;
    result = best;
    result[200] = 1.5;
    Gate shown;
    fake.steps = {[&] { WriteProgressFile(progressPath, best); },
                  [&] { row.ending == Ending::stopped ? stopSeen.acquire() : shown.Wait(); }};
    fake.finish = [&]() -> mxArray* {
        if (row.ending == Ending::failed) {
            throw korvane::Error("no convergence");
        }
        return Row(row.ending == Ending::stopped ? best : result).release();
    };
    Map live;
    WhenFirstCellIs(3.75, [&] {
        live = Cells(*view);
        // Each branch releases the wait that its own case uses; with the wrong one the worker
        // would stay held.
        if (row.ending == Ending::stopped) {
            Press(270);
        } else {
            shown.Release();
        }
    });
    MessageSeen seen;
    bool resultShown = false;
    if (row.ending == Ending::failed) {
        CloseMessageBox(dlg.get(), &seen);
    } else {
        CloseResultView([&](CImageDlg*) { resultShown = true; });
    }
    Run();

    EXPECT_EQ(live, best);
    EXPECT_EQ(resultShown, row.ending != Ending::failed);
    EXPECT_EQ(seen.text, row.ending == Ending::failed
                             ? QStringLiteral("The inversion failed: no convergence")
                             : QString());
    EXPECT_EQ(stopCalls, row.ending == Ending::stopped ? 1 : 0);
    // The same for all three endings: neither the polled map nor the result stays in the mesh
    // unless the user asks for it.
    EXPECT_EQ(Cells(*view), drawn);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(view->GetCell(k % 16, k / 16).bAssigned, drawn[k] > 1.0 ? 1 : 0) << k;
    }
    EXPECT_EQ(view->grab().toImage(), drawnImage);
    // Restoring the drawn map must not count as an edit.
    EXPECT_EQ(view->GetEditCount(), edits);

    // The old script has to go: after a stop the semaphore is back at 0, and the second run would
    // wait for a request that never comes. The old finish would throw again in the failed case.
    fake.steps = {};
    fake.finish = [this] { return Row(result).release(); };
    CloseResultView([](CImageDlg*) {});
    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake.calls, 2);
    EXPECT_EQ(fake.seen.matPermittivity, drawn);
    const std::string inputBlock = Block("input:\r\n", drawn, 16, "%lf ", "\r\n");
    EXPECT_EQ(log.substr(0, inputBlock.size()), inputBlock);
    EXPECT_EQ(Cells(*view), drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UserMap,
    ::testing::Values(UserMapCase{"FinishedSearch", false, Ending::finished},
                      UserMapCase{"StoppedSearch", false, Ending::stopped},
                      UserMapCase{"FailedSearch", false, Ending::failed},
                      UserMapCase{"FinishedPhysicalGaussNewton", true, Ending::finished},
                      UserMapCase{"StoppedPhysicalGaussNewton", true, Ending::stopped},
                      UserMapCase{"FailedPhysicalGaussNewton", true, Ending::failed}),
    [](const auto& info) { return std::string(info.param.name); });

// "Use as map" in the result view's context menu closes it with the reconstruction in the mesh,
// every cell counted as an edit, and the next run takes the reconstruction as its input.
// The result view opens in the colours chosen in the mesh's menu.
TEST_F(RunControllerTest, TheResultViewTakesTheMeshsColours) {
    MakeMesh(2);
    EditCell(1, 1, "3");
    result = {1, 1, 1, 3};
    // Armed before the right-click that opens the menu, for the menu holds that click until an
    // entry is chosen.
    ChooseMenuEntry(view, QStringLiteral("Viridis colours"));
    QTest::mouseClick(view, Qt::RightButton, {}, CellCentre(0, 0));
    ASSERT_EQ(view->GetColourMap(), map_files::ColourMap::viridis);
    QList<map_files::ColourMap> shown;
    CloseResultView([&shown](CImageDlg* image) {
        // Both maps are checked, the input and the reconstruction, which is why two entries are
        // expected below.
        for (const CParamView* map : image->findChildren<CParamView*>()) {
            shown.push_back(map->GetColourMap());
        }
    });
    Run();
    EXPECT_EQ(shown, (QList<map_files::ColourMap>{map_files::ColourMap::viridis,
                                                  map_files::ColourMap::viridis}));
}

TEST_F(RunControllerTest, UseAsMapMakesTheReconstructionTheNextObject) {
    MakeMesh(3);
    EditCell(1, 1, "3");
    // Holds values above, at and below the background 1, to see how each is taken over.
    result = {1, 1.5, 1, 1, 2.75, 1, 0.5, 1, 1};
    QStringList entries;
    // No Escape here: choosing "Use as map" has to close the view itself, or the run below would
    // not come to its end.
    AnswerModal<CImageDlg>(dlg.get(), [&entries](CImageDlg* image) {
        QWidget* reconstruction = image->findChildren<CParamView*>().at(1);
        ChooseMenuEntry(reconstruction, QStringLiteral("Use as map"), &entries);
        const QPoint pos(100, 100);
        // The event carries the position in the widget and on the screen, as one from a real mouse
        // does; the menu opens from this event.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, reconstruction->mapToGlobal(pos));
        QApplication::sendEvent(reconstruction, &event);
    });
    Run();
    EXPECT_EQ(entries, (QStringList{"Save picture\u2026", "Save maps\u2026", "Viridis colours",
                                    "Use as map"}));
    EXPECT_EQ(Cells(*view), result);
    // 1.5 is above the background and marks its cell as assigned; the 1 in cell (0, 0) and the 0.5
    // in cell (0, 2) do not.
    EXPECT_EQ(view->GetCell(1, 0).bAssigned, 1);
    EXPECT_EQ(view->GetCell(0, 0).bAssigned, 0);
    EXPECT_EQ(view->GetCell(0, 2).bAssigned, 0);
    // 3 x 3 = 9: the whole map counts as edited, cells at the background included, so the next run
    // is not refused for want of edits.
    EXPECT_EQ(view->GetEditCount(), 9);
    EXPECT_EQ(PanelControlAt<QLineEdit>(150, 150)->text(), "3");

    CloseResultView([](CImageDlg*) {});
    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();
    // The 0.5 goes to the solver unchanged and is not raised to the background.
    EXPECT_EQ(fake.seen.matPermittivity, result);
    const std::string inputBlock = Block("input:\r\n", result, 3, "%lf ", "\r\n");
    EXPECT_EQ(log.substr(0, inputBlock.size()), inputBlock);
}

// A run that needs more memory than the machine has free is refused before it starts, with its
// estimate, and the mesh stays: Born's real rows on 2048 x 2048 cells (25 receivers of 16
// incidences) alone are 32 x 400 x 2^22 bytes, 50 GiB, and its fields 16 x 1312 x 2^22, 82 GiB.
TEST_F(RunControllerTest, ARunThatCannotFitIsRefusedWithItsEstimate) {
    MakeMesh(2048);
    // One edit is needed, or the run would be refused for the missing edits before its memory is
    // looked at.
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(1024, 1024));
    const Map drawn = Cells(*view);
    // Letters typed on a closed list choose the entry that starts with them, so this does not
    // depend on the entry's place.
    QTest::keyClicks(PanelControlAt<QComboBox>(150, 310), "Born");
    QTest::keyClick(PanelControlAt<QComboBox>(150, 350), Qt::Key_Down);
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    Press(270);
    QTRY_COMPARE(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    // The matches below point into this string, so it must be a named variable that outlives them.
    const std::string text = seen.text.toStdString();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex("The run needs about ([0-9.]+) GiB of memory and the "
                                            "machine has [0-9.]+ [GM]iB free\\.")))
        << text;
    // 50 GiB of rows and 82 GiB of fields make 132, a lower bound for the whole estimate. The free
    // memory is not checked, as it depends on the machine.
    EXPECT_GE(std::stod(match[1]), 132.0);
    EXPECT_EQ(fake.calls, 0);
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_EQ(Cells(*view), drawn);
}

// While a run holds the mesh there is no undo; once the run has ended the history goes on from
// the drawn map.
TEST_F(RunControllerTest, UndoWaitsForTheRunToEnd) {
    MakeMesh(2);
    EditCell(0, 1, "2");
    const Map drawn = Cells(*view);
    const Map best{3, 1, 1, 1};
    result = best;
    Gate shown;
    fake.steps = {[&] { WriteProgressFile(progressPath, best); }, [&] { shown.Wait(); }};
    Map live;
    WhenFirstCellIs(3, [&] {
        // Pressed while the live map is in the mesh. The map read next must still be the run's,
        // neither the drawn one nor the blank mesh.
        ShortcutKey(Qt::Key_Z, Qt::ControlModifier);
        live = Cells(*view);
        shown.Release();
    });
    CloseResultView([](CImageDlg*) {});
    Run();
    EXPECT_EQ(live, best);
    EXPECT_EQ(Cells(*view), drawn);

    // The first undo after the run takes back the user's own edit, so the polled maps have not
    // become steps of the history.
    ShortcutKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Cells(*view), (Map{1, 1, 1, 1}));
    EXPECT_EQ(view->GetEditCount(), 0);
}

// "Use as map" is a step of the mesh's history: undone, the drawn map is the mesh again.
TEST_F(RunControllerTest, UseAsMapIsUndoneToTheDrawnMap) {
    MakeMesh(3);
    EditCell(1, 1, "3");
    const Map drawn = Cells(*view);
    result = {1, 1.5, 1, 1, 2.75, 1, 0.5, 1, 1};
    AnswerModal<CImageDlg>(dlg.get(), [](CImageDlg* image) {
        ChooseFromContextMenu(image->findChildren<CParamView*>().at(1), QPoint(100, 100),
                              QStringLiteral("Use as map"));
    });
    Run();
    ASSERT_EQ(Cells(*view), result);

    ShortcutKey(Qt::Key_Z, Qt::ControlModifier);
    // One undo takes back the whole map at once, and the edit count returns from 9 to the single
    // edit of the user.
    EXPECT_EQ(Cells(*view), drawn);
    EXPECT_EQ(view->GetEditCount(), 1);
    ShortcutKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Cells(*view), result);
    EXPECT_EQ(view->GetEditCount(), 9);
}

// The solver library's own inversion, on a small mesh.
class RealSolverTest : public RunControllerTest {
  protected:
    void SetUp() override {
        RunControllerTest::SetUp();
        // Replaces the dialog that the base class opened with the fake. The stop goes to the
        // library, so stopCalls and stopSeen are not touched in these tests.
        Open(&LibrarySolverCall, kTestPollInterval, korvaneRequestStop);
        MakeMesh(2);
        EditCell(1, 0, "3");
    }
};

TEST_F(RealSolverTest, ShowsTheReconstructionBesideTheObject) {
    Type(190, "5");
    Map left, right;
    CloseResultView([&](CImageDlg* image) {
        const QList<CParamView*> views = image->findChildren<CParamView*>();
        ASSERT_EQ(views.size(), 2);
        left = Cells(*views[0]);
        right = Cells(*views[1]);
    });
    Run();
    EXPECT_EQ(left, (Map{1, 3, 1, 1}));
    ASSERT_EQ(right.size(), 4u);
    // The reconstruction is not compared with the object, since a run of five iterations need not
    // reach it; only the range of 1 to 4 is required.
    for (const double value : right) {
        EXPECT_GE(value, 1.0);
        EXPECT_LE(value, 4.0);
    }
}

TEST_F(RealSolverTest, AStoppedRunShowsTheBestMapSoFar) {
    // Replaces the 2 x 2 mesh and its edit from SetUp with a larger one.
    MakeMesh(5);
    EditCell(1, 1, "3");
    EditCell(3, 2, "2");
    const Map drawn = Cells(*view);
    // So high that the run is not expected to reach it before the stop.
    Type(190, "100000000");
    // The time counts from here, before the run is started; the press is delivered by the event
    // loop that runs while the solver works.
    QTimer::singleShot(50, dlg.get(), [this] { Press(270); });
    Map right;
    CloseResultView(
        [&](CImageDlg* image) { right = Cells(*image->findChildren<CParamView*>().at(1)); });
    testing::internal::CaptureStdout();
    Run();
    const std::string log = testing::internal::GetCapturedStdout();

    // Short of its iteration limit, the solver ends by itself only with a best score under 0.001.
    std::smatch summary;
    // Reads the solver's own summary from the log: the first group is the iteration at which it
    // ended, the second its best score.
    ASSERT_TRUE(std::regex_search(
        log, summary, std::regex("i = ([0-9.e+]+)\n\ngloble_best_value = ([0-9.e+-]+)")))
        << log;
    // With fewer iterations than the limit and a score still above 0.001, neither of the solver's
    // own reasons can have ended the run, which leaves the request to stop.
    EXPECT_LT(std::stod(summary[1]), 1e8);
    EXPECT_GT(std::stod(summary[2]), 0.001);
    EXPECT_EQ(Cells(*view), drawn);
    ASSERT_EQ(right.size(), 25u);
    for (const double value : right) {
        EXPECT_GE(value, 1.0);
        EXPECT_LE(value, 4.0);
    }
}

TEST_F(RealSolverTest, GaussNewtonShowsItsReconstructionAndItsIterations) {
    QTest::keyClick(PanelControlAt<QComboBox>(150, 310), Qt::Key_Down);
    Type(190, "20");
    Map right;
    std::vector<QString> names;
    std::vector<qsizetype> points;
    CloseResultView([&](CImageDlg* image) {
        right = Cells(*image->findChildren<CParamView*>().at(1));
        for (QAbstractSeries* series : image->findChild<CConvergencePlot*>()->chart()->series()) {
            names.push_back(series->name());
            points.push_back(static_cast<QLineSeries*>(series)->count());
        }
    });
    Run();
    ASSERT_EQ(right.size(), 4u);
    for (const double value : right) {
        EXPECT_GE(value, 1.0);
        EXPECT_LE(value, 4.0);
    }
    EXPECT_EQ(names, (std::vector<QString>{"data misfit", "objective"}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_GT(points[0], 0);
    // One point for each iteration, so the limit of 20 bounds the count; the method may end
    // earlier, but it must report at least one.
    EXPECT_LE(points[0], 20);
}

TEST_F(RealSolverTest, AnIterationLimitOfOneEndsInAnErrorBox) {
    // The panel accepts 1 as a positive integer, so this failure comes from the solver and not
    // from the check that gives "Bad parameter.".
    Type(190, "1");
    MessageSeen seen;
    bool resultShown = false;
    CloseMessageBox(dlg.get(), &seen);
    CloseResultView([&](CImageDlg*) { resultShown = true; });
    Run();
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_TRUE(seen.text.startsWith("The inversion failed: ")) << seen.text.toStdString();
    // The start of the text is the dialog's and the rest the library's, so only the name in it is
    // looked for and not the full wording.
    EXPECT_TRUE(seen.text.contains("globle_best_element")) << seen.text.toStdString();
    EXPECT_FALSE(resultShown);
    EXPECT_TRUE(PanelControlAt<QPushButton>(150, 270)->isEnabled());
}

}  // namespace
