// The workbench's answer to every kind of bad input, at the place where the input enters: the
// fields of the parameter panel, the "Config" dialog, the progress file, and a solver that fails
// in the middle of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <semaphore>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gui/guidlg.h"
#include "gui/imagedlg.h"
#include "modal.h"
#include "special_numbers.h"
#include "workbench.h"

namespace {

namespace fs = std::filesystem;
using Map = std::vector<double>;

// Test names from a row's name, with anything but letters and digits dropped.
template <typename Info>
std::string RowName(const Info& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bytes(const Map& values) {
    return std::string(reinterpret_cast<const char*>(values.data()),
                       values.size() * sizeof(double));
}

// The main dialog with a solver that the test scripts, in a private runtime directory.
class Workbench : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(
            [this](mxArray* const inputs[6], const KorvaneRunSettings&) -> mxArray* {
                ++calls;
                waveLength = *mclGetPr(inputs[1]);
                nIter = *mclGetPr(inputs[3]);
                return solve();
            },
            std::chrono::milliseconds(20));
        ShowDialog();
    }

    // Double-clicks cell (x, y), types text in "Config" and presses OK; a dialog still open after
    // that (its text refused) is left with Cancel. Returns whether it stayed open.
    bool EditCell(int x, int y, const QString& text) {
        bool stayedOpen = false;
        AnswerModal<QDialog>(dlg.get(), [&](QDialog* config) {
            auto* field = config->findChild<QLineEdit*>();
            field->setText(text);
            for (QPushButton* button : config->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("OK")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                }
            }
            stayedOpen = config->isVisible();
            if (stayedOpen) {
                EXPECT_EQ(field->text(), text) << "the refused text stays for the user to correct";
                config->reject();
            }
        });
        QTest::mouseDClick(view, Qt::LeftButton, {}, CellCentre(x, y));
        return stayedOpen;
    }

    // The grey at the centre of cell (x, y), as drawn now; -1 when the pixel is not grey.
    int GreyAt(int x, int y) {
        const QColor colour = ColourAt(x, y);
        const bool grey = colour.red() == colour.green() && colour.green() == colour.blue();
        return grey ? colour.red() : -1;
    }

    void CloseResultView(bool* shown) {
        AnswerModal<CImageDlg>(dlg.get(), [shown](CImageDlg* image) {
            *shown = true;
            QTest::keyClick(image, Qt::Key_Escape);
        });
    }

    // The panel's field at height fieldY, refused, has the focus with all its text selected, the
    // text as typed.
    void ExpectSelectedForCorrection(int fieldY, const QString& text) {
        auto* field = PanelControlAt<QLineEdit>(150, fieldY);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(dlg->focusWidget(), field);
        EXPECT_EQ(field->text(), text);
        EXPECT_EQ(field->selectedText(), text);
    }

    std::function<mxArray*()> solve = [] { return Row({1, 2, 3, 4}).release(); };
    int calls = 0;
    double waveLength = 0;
    double nIter = 0;
};

// --- The mesh size: the "Mesh desity" field and the "Mesh" button. ---

struct MeshRow {
    const char* name;
    const char* text;
    int size;             // the mesh afterwards; the 4 x 4 mesh stays when the text is refused
    const char* message;  // the start of the error box's text, "" when none shows
};

void PrintTo(const MeshRow& row, std::ostream* os) {
    *os << row.name;
}

class BadMeshSize : public Workbench, public ::testing::WithParamInterface<MeshRow> {};

TEST_P(BadMeshSize, IsRefusedWithAMessageBeforeAnyCellIsMade) {
    const MeshRow& row = GetParam();
    SetField(150, row.text);
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    Press(230);
    QTest::qWait(30);
    EXPECT_EQ(view->GetMeshSize(), row.size);
    if (*row.message == '\0') {
        EXPECT_EQ(seen.count, 0);
    } else {
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_TRUE(seen.text.startsWith(row.message)) << seen.text.toStdString();
        ExpectSelectedForCorrection(150, row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadMeshSize,
    ::testing::Values(MeshRow{"Letters", "abc", 4, "Bad parameter"},
                      MeshRow{"Zero", "0", 4, "Bad parameter"},
                      MeshRow{"Negative", "-7", 4, "Bad parameter"},
                      MeshRow{"Empty", "", 4, "Bad parameter"},
                      MeshRow{"Blanks", "   ", 4, "Bad parameter"},
                      MeshRow{"TenBillionCells", "100000", 4,
                              "A mesh of 100000 x 100000 cells would need 149.0 GiB of memory"},
                      MeshRow{"TheLargestInt", "2147483647", 4,
                              "A mesh of 2147483647 x 2147483647 cells would need"},
                      MeshRow{"OnePastTheLargestInt", "2147483648", 4,
                              "A mesh of 2147483648 x 2147483648 cells would need"},
                      MeshRow{"FourThatWrapsInThirtyTwoBits", "4294967300", 4,
                              "A mesh of 4294967300 x 4294967300 cells would need"},
                      MeshRow{"OneThatWrapsInThirtyTwoBits", "-4294967295", 4, "Bad parameter"},
                      MeshRow{"TooLargeForALong", "99999999999999999999", 4,
                              "The mesh size 99999999999999999999 is too large"},
                      MeshRow{"TooSmallForALong", "-99999999999999999999", 4, "Bad parameter"},
                      MeshRow{"ASmallSizeIsTaken", "3", 3, ""}),
    [](const auto& info) { return RowName(info); });

// --- The iteration limit: the "Max Iterations" field, read when "Run" is pressed. ---

struct IterationRow {
    const char* name;
    const char* text;
    double runsWith;  // 0: refused with "Bad parameter."
};

void PrintTo(const IterationRow& row, std::ostream* os) {
    *os << row.name;
}

// A run with one field of the panel set to a text: either refused with "Bad parameter." before
// the solver is called (runsWith 0), or a run whose solver call reads runsWith from that field.
class FieldOfARun : public Workbench {
  protected:
    void ExpectRun(int field, const char* text, double runsWith, const double& readBySolver) {
        MakeMesh(2);
        EditCell(0, 0, "2");
        SetField(field, text);
        MessageSeen seen;
        bool resultShown = false;
        CloseMessageBox(dlg.get(), &seen);
        CloseResultView(&resultShown);
        Run();
        if (runsWith == 0) {
            EXPECT_EQ(seen.caption, "Error");
            EXPECT_EQ(seen.text, "Bad parameter.");
            EXPECT_EQ(calls, 0);
            EXPECT_FALSE(resultShown);
            ExpectSelectedForCorrection(field, text);
        } else {
            EXPECT_EQ(seen.count, 0);
            EXPECT_EQ(readBySolver, runsWith);
            EXPECT_TRUE(resultShown);
        }
    }
};

class BadIterationLimit : public FieldOfARun, public ::testing::WithParamInterface<IterationRow> {};

TEST_P(BadIterationLimit, IsRefusedBeforeTheSolverIsCalled) {
    ExpectRun(190, GetParam().text, GetParam().runsWith, nIter);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadIterationLimit,
    ::testing::Values(IterationRow{"Letters", "many", 0}, IterationRow{"Zero", "0", 0},
                      IterationRow{"Negative", "-1", 0}, IterationRow{"Empty", "", 0},
                      IterationRow{"OnePastTheLargestInt", "2147483648", 0},
                      IterationRow{"OneThatWrapsInThirtyTwoBits", "4294967297", 0},
                      IterationRow{"TooLargeForALong", "99999999999999999999", 0},
                      IterationRow{"TooSmallForALong", "-99999999999999999999", 0},
                      IterationRow{"TheLargestIntRuns", "2147483647", 2147483647.0}),
    [](const auto& info) { return RowName(info); });

// --- The wavelength: the "Wavelength" field, read when "Run" is pressed. ---

struct WaveLengthRow {
    const char* name;
    const char* text;
    double runsWith;  // 0: refused with "Bad parameter."
};

void PrintTo(const WaveLengthRow& row, std::ostream* os) {
    *os << row.name;
}

class WaveLength : public FieldOfARun, public ::testing::WithParamInterface<WaveLengthRow> {};

TEST_P(WaveLength, IsAPositiveNumberForWhichTheSceneIsFinite) {
    ExpectRun(110, GetParam().text, GetParam().runsWith, waveLength);
}

// 2 pi / 1e-300 is finite, but its square in the kernels is not; the square of 2 pi / 1e300 is
// below the smallest double.
INSTANTIATE_TEST_SUITE_P(
    Texts, WaveLength,
    ::testing::Values(WaveLengthRow{"Letters", "long", 0}, WaveLengthRow{"Zero", "0", 0},
                      WaveLengthRow{"Negative", "-0.25", 0}, WaveLengthRow{"Empty", "", 0},
                      WaveLengthRow{"Infinity", "inf", 0}, WaveLengthRow{"NaN", "nan", 0},
                      WaveLengthRow{"TooLargeForADouble", "1e400", 0},
                      WaveLengthRow{"WavenumberSquaredOverflows", "1e-300", 0},
                      WaveLengthRow{"WavenumberSquaredUnderflows", "1e300", 0},
                      WaveLengthRow{"TheDefaultRuns", "0.25", 0.25},
                      WaveLengthRow{"AnotherRuns", " 0.5 metres", 0.5},
                      WaveLengthRow{"ALongOneRuns", "1e100", 1e100}),
    [](const auto& info) { return RowName(info); });

// --- The permittivity typed into "Config": only finite numbers reach the mesh and its greys. ---

struct PermittivityRow {
    const char* name;
    const char* text;
    bool refused;
    CellParam cell;  // what cell (0, 0) holds afterwards
    int grey;        // its grey at the centre
    int otherGrey;   // the grey of cell (1, 0), which holds 2.0
};

void PrintTo(const PermittivityRow& row, std::ostream* os) {
    *os << row.name;
}

class BadPermittivity : public Workbench, public ::testing::WithParamInterface<PermittivityRow> {};

TEST_P(BadPermittivity, NeverGivesACellAGreyLevelThatIsNotDefined) {
    const PermittivityRow& row = GetParam();
    MakeMesh(2);
    EditCell(1, 0, "2");
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    EXPECT_EQ(EditCell(0, 0, row.text), row.refused);
    QTest::qWait(30);
    if (row.refused) {
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_EQ(seen.text, "The permittivity must be a finite number.");
    } else {
        EXPECT_EQ(seen.count, 0);
    }
    EXPECT_EQ(view->GetCell(0, 0).bAssigned, row.cell.bAssigned);
    EXPECT_EQ(view->GetCell(0, 0).dPermittivity, row.cell.dPermittivity);
    EXPECT_EQ(GreyAt(0, 0), row.grey);
    EXPECT_EQ(GreyAt(1, 0), row.otherGrey);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadPermittivity,
    ::testing::Values(
        PermittivityRow{"Inf", "inf", true, {0, 1.0}, 0, 255},
        PermittivityRow{"MinusInfinity", "-Infinity", true, {0, 1.0}, 0, 255},
        PermittivityRow{"NaN", "nan", true, {0, 1.0}, 0, 255},
        PermittivityRow{"AboveTheLargestDouble", "1e400", true, {0, 1.0}, 0, 255},
        PermittivityRow{"BelowTheLowestDouble", "-1e400", true, {0, 1.0}, 0, 255},
        PermittivityRow{"HugeFinite", "1e300", false, {1, 1e300}, 255, 0},
        PermittivityRow{"TheLargestDouble",
                        "1.7976931348623157e308",
                        false,
                        {1, std::numeric_limits<double>::max()},
                        255,
                        0},
        PermittivityRow{"HugeNegativeIsBackground", "-1e300", false, {0, 1.0}, 0, 255},
        PermittivityRow{"TooSmallToShowIsBackground", "1e-400", false, {0, 1.0}, 0, 255}),
    [](const auto& info) { return RowName(info); });

// --- The progress file as the run controller's poll reads it. ---

struct ProgressRow {
    const char* name;
    std::function<void(const std::string& path)> plant;
    std::optional<std::size_t> read;
    Map best;  // the four cells afterwards; they start as {7, 7, 7, 7}
};

void PrintTo(const ProgressRow& row, std::ostream* os) {
    *os << row.name;
}

class ProgressFileReader : public ::testing::TestWithParam<ProgressRow> {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/korvane-progress-reader-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_P(ProgressFileReader, UsesOnlyWholeFiniteValuesOfARegularFile) {
    const std::string path = dir_ / "ovrin_tmp_best.dat";
    GetParam().plant(path);
    Map best(4, 7.0);
    EXPECT_EQ(ReadProgressFile(path, best), GetParam().read);
    EXPECT_EQ(best, GetParam().best);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgressFileReader,
    ::testing::Values(
        ProgressRow{"Missing", [](const std::string&) {}, std::nullopt, {7, 7, 7, 7}},
        ProgressRow{"Empty", [](const std::string& p) { WriteBytes(p, ""); }, 0, {7, 7, 7, 7}},
        ProgressRow{
            "OneByte", [](const std::string& p) { WriteBytes(p, "\x01"); }, 0, {7, 7, 7, 7}},
        ProgressRow{"TwoValuesAndThreeBytes",
                    [](const std::string& p) {
                        WriteBytes(p, Bytes({2, 3}) + "abc");
                    },
                    2,
                    {2, 3, 7, 7}},
        ProgressRow{"MoreValuesThanCells",
                    [](const std::string& p) {
                        WriteBytes(p, Bytes({1, 2, 3, 4, 5, 6}));
                    },
                    4,
                    {1, 2, 3, 4}},
        ProgressRow{"NotFiniteValuesAreSkipped",
                    [](const std::string& p) {
                        WriteBytes(p, Bytes({kNaN, -kInf, kInf, 2}));
                    },
                    4,
                    {7, 7, 7, 2}},
        ProgressRow{"ADirectory",
                    [](const std::string& p) { fs::create_directory(p); },
                    std::nullopt,
                    {7, 7, 7, 7}},
        ProgressRow{"ALinkToAFile",
                    [](const std::string& p) {
                        WriteBytes(p + ".target", Bytes({2, 2, 2, 2}));
                        fs::create_symlink(p + ".target", p);
                    },
                    std::nullopt,
                    {7, 7, 7, 7}},
        ProgressRow{"ADanglingLink",
                    [](const std::string& p) { fs::create_symlink("/nonexistent/target", p); },
                    std::nullopt,
                    {7, 7, 7, 7}},
        ProgressRow{"APipeWithoutAWriter",
                    [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                    std::nullopt,
                    {7, 7, 7, 7}}),
    [](const auto& info) { return RowName(info); });

// --- Faults in the middle of a run. ---

struct FaultRow {
    const char* name;
    std::function<void()> fault;
    const char* message;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

class FaultDuringRun : public Workbench, public ::testing::WithParamInterface<FaultRow> {};

// The solver has written its progress and the view has shown it when the fault comes.
TEST_P(FaultDuringRun, EndsInAMessageBoxAndTheNextRunWorks) {
    MakeMesh(2);
    EditCell(0, 0, "2");
    Gate shown;
    solve = [&]() -> mxArray* {
        WriteBytes(progressPath + ".tmp", Bytes({3, 1, 1, 1}));
        fs::rename(progressPath + ".tmp", progressPath);
        shown.Wait();
        GetParam().fault();
        return nullptr;
    };
    std::function<void()> waitForPoll = [&] {
        if (view->GetCell(0, 0).dPermittivity == 3.0) {
            shown.Release();
        } else {
            QTimer::singleShot(5, dlg.get(), waitForPoll);
        }
    };
    QTimer::singleShot(5, dlg.get(), waitForPoll);
    MessageSeen seen;
    bool resultShown = false;
    CloseMessageBox(dlg.get(), &seen);
    CloseResultView(&resultShown);
    Run();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.text, GetParam().message);
    EXPECT_FALSE(resultShown);
    EXPECT_TRUE(PanelControlAt<QPushButton>(150, 270)->isEnabled());
    EXPECT_TRUE(PanelControlAt<QPushButton>(150, 230)->isEnabled());

    solve = [] { return Row({1, 2, 3, 4}).release(); };
    CloseResultView(&resultShown);
    Run();
    EXPECT_TRUE(resultShown);
    EXPECT_EQ(calls, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultDuringRun,
    ::testing::Values(FaultRow{"ASolverError",
                               [] { throw korvane::Error("Index exceeds matrix dimensions."); },
                               "The inversion failed: Index exceeds matrix dimensions."},
                      FaultRow{"AnAllocationThatFails",
                               [] {
                                   // An array of 2^64 elements: its size does not fit, so the
                                   // allocation fails before asking the system for memory.
                                   ArrayPtr huge(
                                       mclCreateDoubleMatrix(std::size_t{1} << 62, 4, mxREAL));
                               },
                               "The inversion ran out of memory."},
                      FaultRow{"AnInjectedBadAlloc", [] { throw std::bad_alloc(); },
                               "The inversion ran out of memory."}),
    [](const auto& info) { return RowName(info); });

}  // namespace
