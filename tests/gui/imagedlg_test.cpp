#include "gui/imagedlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "gui/dialogs.h"
#include "gui/guidlg.h"
#include "map_files/map_file.h"
#include "modal.h"

namespace {

// An N x N map with cell (x, y) at x + y N, given row by row.
ArrayPtr MapOf(int n, std::initializer_list<double> rows) {
    ArrayPtr map(mclCreateDoubleMatrix(n, n, mxREAL));
    std::copy(rows.begin(), rows.end(), mclGetPr(map.get()));
    return map;
}

class ImageDlgTest : public ::testing::Test {
  protected:
    void Open(const mxArray* input, const mxArray* result, QSize client) {
        dlg = std::make_unique<CImageDlg>(nullptr, 2, input, result);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        ResizeSquaresArea(client);
        views = dlg->findChildren<CParamView*>();
        ASSERT_EQ(views.size(), 2);
    }

    // The grey of cell (x, y) of a 2 x 2 mesh in a 400 x 400 view: the square has side 300 from
    // (50, 50), each cell 150 pixels.
    static int GreyAt(CParamView* view, int x, int y) {
        const QImage image = view->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint centre(qRound((125 + 150 * x) * ratio), qRound((125 + 150 * y) * ratio));
        const QColor colour = image.pixelColor(centre);
        EXPECT_EQ(colour.red(), colour.green());
        EXPECT_EQ(colour.red(), colour.blue());
        return colour.red();
    }

    // Makes the dialog as large as area over the room for the scales, the metrics and the curve.
    void ResizeSquaresArea(QSize area) {
        dlg->resize(area.width(), area.height() + dlg->HeightBelowSquares());
    }

    std::unique_ptr<CImageDlg> dlg;
    QList<CParamView*> views;
};

TEST_F(ImageDlgTest, TwoEqualSquaresSitSideBySideAtTheTopLeft) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1, 2, 3, 4});
    Open(input.get(), result.get(), QSize(1000, 400));
    EXPECT_EQ(dlg->windowTitle(), "Image");
    EXPECT_EQ(views[0]->geometry(), QRect(0, 0, 400, 400));
    EXPECT_EQ(views[1]->geometry(), QRect(400, 0, 400, 400));

    ResizeSquaresArea(QSize(600, 400));
    EXPECT_EQ(views[0]->geometry(), QRect(0, 0, 300, 300));
    EXPECT_EQ(views[1]->geometry(), QRect(300, 0, 300, 300));
}

TEST_F(ImageDlgTest, EachViewIsScaledOnItsOwn) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {10, 40, 1, 0.5});
    Open(input.get(), result.get(), QSize(800, 400));

    // g = (e - 1) / (max - 1) * 255, truncated.
    EXPECT_EQ(GreyAt(views[0], 0, 0), 0);
    EXPECT_EQ(GreyAt(views[0], 1, 0), 85);
    EXPECT_EQ(GreyAt(views[0], 0, 1), 170);
    EXPECT_EQ(GreyAt(views[0], 1, 1), 255);
    EXPECT_EQ(GreyAt(views[1], 0, 0), 58);
    EXPECT_EQ(GreyAt(views[1], 1, 0), 255);
    EXPECT_EQ(GreyAt(views[1], 0, 1), 0);
    EXPECT_EQ(GreyAt(views[1], 1, 1), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(views[0]->GetCell(x, y).bAssigned, 1);
            EXPECT_EQ(views[1]->GetCell(x, y).bAssigned, 1);
        }
    }
}

// "Viridis colours" in the context menu draws both maps and their scales in viridis: the largest
// value of each view at its high end (253, 231, 37), 1 at its low end (68, 1, 84).
TEST_F(ImageDlgTest, ViridisColoursBothMapsAndTheirScales) {
    const ArrayPtr input = MapOf(2, {1, 2, 1, 1});
    const ArrayPtr result = MapOf(2, {1, 1, 1, 3});
    Open(input.get(), result.get(), {800, 400});
    ChooseFromContextMenu(views[1], QPoint(100, 100), QStringLiteral("Viridis colours"));
    const auto pixel = [](QWidget* widget, QPoint at) {
        const QImage image = widget->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        return image.pixel(qRound(at.x() * ratio), qRound(at.y() * ratio));
    };
    // Cells of 150 pixels from (50, 50); the scale's bar from x 50 to 349, 6 pixels down.
    EXPECT_EQ(pixel(views[0], {275, 125}), qRgb(253, 231, 37));
    EXPECT_EQ(pixel(views[0], {125, 125}), qRgb(68, 1, 84));
    EXPECT_EQ(pixel(views[1], {275, 275}), qRgb(253, 231, 37));
    EXPECT_EQ(pixel(views[1], {125, 275}), qRgb(68, 1, 84));
    for (CScaleBar* scale : dlg->findChildren<CScaleBar*>()) {
        EXPECT_EQ(pixel(scale, {50, 8}), qRgb(68, 1, 84));
        EXPECT_EQ(pixel(scale, {349, 8}), qRgb(253, 231, 37));
    }
}

TEST_F(ImageDlgTest, AResultOfOnlyBackgroundValuesIsBlack) {
    const ArrayPtr input = MapOf(2, {1, 3, 1, 1});
    const ArrayPtr result = MapOf(2, {1, 0.5, 0, 1});
    Open(input.get(), result.get(), QSize(800, 400));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(GreyAt(views[1], x, y), 0);
        }
    }
    EXPECT_EQ(GreyAt(views[0], 1, 0), 255);
}

TEST_F(ImageDlgTest, EnterAndEscapeCloseIt) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1, 2, 3, 4});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        Open(input.get(), result.get(), QSize(800, 400));
        QTest::keyClick(dlg.get(), key);
        EXPECT_FALSE(dlg->isVisible()) << key;
    }
}

TEST_F(ImageDlgTest, EditingACellChangesOnlyThatViewsCopy) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1, 2, 3, 4});
    Open(input.get(), result.get(), QSize(800, 400));

    AnswerConfig(dlg.get(), "2.5");
    QTest::mouseDClick(views[1], Qt::LeftButton, {}, QPoint(125, 125));

    EXPECT_EQ(views[1]->GetCell(0, 0).dPermittivity, 2.5);
    EXPECT_EQ(views[0]->GetCell(0, 0).dPermittivity, 1.0);
    EXPECT_EQ(mclGetPr(result.get())[0], 1.0);
}

// The grey scales under the squares: which permittivity is black and which white, each view's
// own or, switched, one for both.
TEST_F(ImageDlgTest, EachScaleSaysWhichPermittivityIsBlackAndWhichWhite) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1, 1.25, 2.5, 0.5});
    Open(input.get(), result.get(), QSize(800, 400));
    const QList<CScaleBar*> scales = dlg->findChildren<CScaleBar*>();
    ASSERT_EQ(scales.size(), 2);
    EXPECT_EQ(scales[0]->GetBlackText(), "1");
    EXPECT_EQ(scales[0]->GetWhiteText(), "4");
    EXPECT_EQ(scales[1]->GetBlackText(), "1");
    EXPECT_EQ(scales[1]->GetWhiteText(), "2.5");

    // The bar runs under the mesh square, from x 50 for 300 pixels: column i has the grey
    // 255 i / 299, truncated.
    const QImage bar = scales[1]->grab().toImage();
    const qreal ratio = bar.devicePixelRatio();
    const auto grey = [&](int x) {
        return bar.pixelColor(QPoint(qRound(x * ratio), qRound(9 * ratio)));
    };
    EXPECT_EQ(grey(50), QColor(0, 0, 0));
    EXPECT_EQ(grey(50 + 150), QColor(127, 127, 127));
    EXPECT_EQ(grey(50 + 299), QColor(255, 255, 255));
}

TEST_F(ImageDlgTest, OneScaleForBothDrawsTheSamePermittivityInTheSameGrey) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1, 1.25, 2.5, 0.5});
    Open(input.get(), result.get(), QSize(800, 400));
    auto* shared = dlg->findChild<QCheckBox*>();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->text(), "One scale for both");
    EXPECT_FALSE(shared->isChecked());
    EXPECT_EQ(GreyAt(views[1], 0, 1), 255);

    QTest::mouseClick(shared, Qt::LeftButton);
    const QList<CScaleBar*> scales = dlg->findChildren<CScaleBar*>();
    EXPECT_EQ(scales[0]->GetWhiteText(), "4");
    EXPECT_EQ(scales[1]->GetWhiteText(), "4");
    // (2.5 - 1) / (4 - 1) * 255 = 127.5 and (1.25 - 1) / 3 * 255 = 21.25, truncated.
    EXPECT_EQ(GreyAt(views[1], 0, 1), 127);
    EXPECT_EQ(GreyAt(views[1], 1, 0), 21);
    EXPECT_EQ(GreyAt(views[0], 1, 1), 255);

    QTest::mouseClick(shared, Qt::LeftButton);
    EXPECT_EQ(scales[1]->GetWhiteText(), "2.5");
    EXPECT_EQ(GreyAt(views[1], 0, 1), 255);
}

class SaveTest : public ImageDlgTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Open(input.get(), result.get(), QSize(800, 400));
        dlg->SetSaveFileChooser([this](QWidget* parent, const QString& caption, const QString&) {
            EXPECT_EQ(parent, dlg.get());
            captions.push_back(caption);
            return chosenPath;
        });
    }

    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1.25, 1.0 / 3.0, 2, 0.1});
    QTemporaryDir dir;
    QString chosenPath;
    std::vector<QString> captions;
};

TEST_F(SaveTest, ThePictureShowsTheObjectBesideTheReconstruction) {
    chosenPath = dir.filePath(QStringLiteral("run.png"));
    ChooseFromContextMenu(views[1], QPoint(100, 100), QStringLiteral("Save picture\u2026"));

    ASSERT_EQ(captions, std::vector<QString>{QStringLiteral("Save picture")});
    const QImage image(chosenPath);
    ASSERT_FALSE(image.isNull());
    // Two maps of 2 x 2 cells of 128 pixels with their closing line, 10-pixel margins around;
    // under each, after a row for its outline, a scale of 15 rows of 2-pixel dots.
    EXPECT_EQ(image.size(), QSize(10 + 257 + 10 + 257 + 10, 10 + 257 + 10 + 1 + 30 + 10));
    // The object's cell (1, 0) holds 2 of at most 4, the reconstruction's cell (0, 1) its largest.
    const QPoint inCell(64, 64);
    EXPECT_EQ(image.pixelColor(QPoint(10 + 128, 10) + inCell), QColor(85, 85, 85));
    EXPECT_EQ(image.pixelColor(QPoint(277, 10 + 128) + inCell), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(QPoint(277, 10) + inCell), QColor(63, 63, 63));
    // The bars, 257 pixels wide: column i has the grey 255 i / 256, truncated.
    for (const int left : {10, 277}) {
        const int barRow = 10 + 257 + 10 + 1 + 5;
        EXPECT_EQ(image.pixelColor(left, barRow), QColor(0, 0, 0));
        EXPECT_EQ(image.pixelColor(left + 128, barRow), QColor(127, 127, 127));
        EXPECT_EQ(image.pixelColor(left + 256, barRow), QColor(255, 255, 255));
    }
    // Under the left end the label "1" in 5 x 7 dots, 8 dots below the bar's top: its top row
    // has one dot, in the middle column.
    const int labelTop = 10 + 257 + 10 + 1 + 16;
    EXPECT_EQ(image.pixelColor(10 + 4, labelTop), QColor(220, 220, 220));
    EXPECT_EQ(image.pixelColor(10 + 5, labelTop + 1), QColor(220, 220, 220));
    EXPECT_EQ(image.pixelColor(10, labelTop), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(10 + 2, labelTop), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(10 + 2, labelTop + 2), QColor(220, 220, 220));
}

TEST_F(SaveTest, TheMapsReadBackAsTheRunsMaps) {
    for (const char* name : {"run", "run.txt"}) {
        chosenPath = dir.filePath(QString::fromLatin1(name));
        ChooseFromContextMenu(views[0], QPoint(100, 100), QStringLiteral("Save maps\u2026"));

        const std::string base = dir.filePath(QStringLiteral("run")).toStdString();
        const map_files::PermittivityMap object = map_files::readMapFile(base + "-object.txt");
        const map_files::PermittivityMap reconstruction =
            map_files::readMapFile(base + "-result.txt");
        EXPECT_EQ(object.n, 2) << name;
        EXPECT_EQ(object.cells, (std::vector<double>{1, 2, 3, 4})) << name;
        EXPECT_EQ(reconstruction.n, 2) << name;
        EXPECT_EQ(reconstruction.cells, (std::vector<double>{1.25, 1.0 / 3.0, 2, 0.1})) << name;
        QFile::remove(QString::fromStdString(base + "-object.txt"));
        QFile::remove(QString::fromStdString(base + "-result.txt"));
    }
    EXPECT_EQ(captions.back(), QStringLiteral("Save maps"));
}

TEST_F(SaveTest, ACancelledChoiceWritesNothing) {
    chosenPath.clear();
    ChooseFromContextMenu(views[1], QPoint(100, 100), QStringLiteral("Save maps\u2026"));
    ChooseFromContextMenu(views[1], QPoint(100, 100), QStringLiteral("Save picture\u2026"));
    EXPECT_EQ(captions.size(), 2u);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

struct WriteFailure {
    const char* entry;
    const char* file;
    const char* text;
};

class SaveFailure : public SaveTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(SaveFailure, EndsInAnErrorBox) {
    chosenPath = dir.filePath(QStringLiteral("missing/run"));
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    ChooseFromContextMenu(views[1], QPoint(100, 100), QString::fromUtf8(GetParam().entry));
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_TRUE(seen.text.startsWith(QString::fromUtf8(GetParam().text) + chosenPath +
                                     QString::fromUtf8(GetParam().file)))
        << seen.text.toStdString();
    EXPECT_TRUE(dlg->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Entries, SaveFailure,
                         ::testing::Values(WriteFailure{"Save picture\u2026", ": cannot be written",
                                                        "The picture cannot be saved: "},
                                           WriteFailure{"Save maps\u2026",
                                                        "-object.txt: cannot be written",
                                                        "The maps cannot be saved: "}));

// The quality line of a 2 x 2 run, in a client area that leaves it room under the squares.
QString QualityLine(std::initializer_list<double> input, std::initializer_list<double> result,
                    QLabel** label = nullptr, const RunRecord& record = {}) {
    const ArrayPtr in = MapOf(2, input);
    const ArrayPtr out = MapOf(2, result);
    CImageDlg dlg(nullptr, 2, in.get(), out.get(), record);
    dlg.show();
    dlg.resize(800, 400 + dlg.HeightBelowSquares());
    auto* line = dlg.findChild<QLabel*>();
    EXPECT_NE(line, nullptr);
    if (line == nullptr) {
        return {};
    }
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->y(), 400 + CScaleBar::Height());
    if (label != nullptr) {
        *label = line;
    }
    return line->text();
}

TEST(QualityLine, OfAPerfectReconstructionIsAllZeros) {
    EXPECT_EQ(QualityLine({1, 2, 1, 1}, {1, 2, 1, 1}),
              "data misfit 0 %, permittivity error 0 % (object 0 %, background 0 %)");
}

TEST(QualityLine, AveragesTheRelativeErrorsOverEachClassOfCells) {
    // Cell errors |r - t| / t: 1/2 on the object cell, 1/4 and 0 and 0 on the background.
    const QString line = QualityLine({1, 2, 1, 1}, {1.25, 3, 1, 1});
    EXPECT_TRUE(line.startsWith("data misfit ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(", permittivity error 18.8 % (object 50 %, background 8.33 %)"))
        << line.toStdString();
}

TEST(QualityLine, NamesAClassThatTheObjectLacks) {
    EXPECT_TRUE(QualityLine({1, 1, 1, 1}, {1, 1, 1, 2}).endsWith("(object n/a, background 25 %)"));
}

TEST(QualityLine, ExplainsAMapItCannotAssess) {
    EXPECT_TRUE(QualityLine({0, 2, 1, 1}, {1, 2, 1, 1}).startsWith("No quality metrics: "));
}

// A physical run's line: the physical model's data misfit, the same permittivity errors.
class PhysicalQualityLine : public ::testing::Test {
  protected:
    static QString Of(std::initializer_list<double> input, std::initializer_list<double> result) {
        return QualityLine(input, result, nullptr, PhysicalRun());
    }

    static RunRecord PhysicalRun() {
        RunRecord record;
        record.method = KORVANE_METHOD_GAUSS_NEWTON;
        record.model = KORVANE_MODEL_PHYSICAL;
        return record;
    }
};

// The background does not scatter in the physical model: a map of background only misses the
// whole field.
TEST_F(PhysicalQualityLine, OfAResultOfBackgroundOnlyIsAWholeMisfit) {
    EXPECT_EQ(Of({1, 2, 1, 1}, {1, 1, 1, 1}),
              "data misfit 100 %, permittivity error 12.5 % (object 50 %, background 0 %)");
}

TEST_F(PhysicalQualityLine, HasTheMisfitOfThePhysicalModel) {
    const std::vector<double> input = {1, 2, 1, 1};
    const std::vector<double> result = {1.25, 3, 1, 1};
    KorvaneRunSettings settings;
    korvaneDefaultRunSettings(&settings);
    settings.method = KORVANE_METHOD_GAUSS_NEWTON;
    settings.model = KORVANE_MODEL_PHYSICAL;
    settings.incidences = KORVANE_PHYSICAL_INCIDENCES;
    const double misfit = korvane::physicalDataMisfit(2, 0.25, kRunMeasurements, input.data(),
                                                      result.data(), settings);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "data misfit %.3g %%, permittivity error 18.8 %% (object 50 %%, background "
                  "8.33 %%)",
                  100 * misfit);
    EXPECT_EQ(Of({1, 2, 1, 1}, {1.25, 3, 1, 1}).toStdString(), expected);
    EXPECT_NE(QualityLine({1, 2, 1, 1}, {1.25, 3, 1, 1}).toStdString(), expected);
}

// The object's line, a row under the metrics: the objects' centroids apart in wavelengths and the
// share of the cells in one object only. The domain is one wavelength wide in the specified model;
// in the physical one it is the scene's side over the wavelength, the panel's or that of the
// scene's frequency.
struct ObjectLineCase {
    const char* name;
    std::vector<double> result;  // of the truth {1, 2, 1, 1}, whose object is cell (1, 0)
    bool physical;               // the model of the run, the specified one otherwise
    double side;
    double frequency;
    const char* position;
    const char* shape;
};

void PrintTo(const ObjectLineCase& c, std::ostream* os) {
    *os << c.name;
}

class ObjectLine : public ::testing::TestWithParam<ObjectLineCase> {};

TEST_P(ObjectLine, SaysWhereTheObjectIsAndWhatShape) {
    const ObjectLineCase& c = GetParam();
    RunRecord record;
    record.method = KORVANE_METHOD_GAUSS_NEWTON;
    record.model = c.physical ? KORVANE_MODEL_PHYSICAL : KORVANE_MODEL_SPECIFIED;
    record.scene.side = c.side;
    record.scene.frequency = c.frequency;
    const ArrayPtr in = MapOf(2, {1, 2, 1, 1});
    const ArrayPtr out = MapOf(2, {c.result[0], c.result[1], c.result[2], c.result[3]});
    CImageDlg dlg(nullptr, 2, in.get(), out.get(), record);
    dlg.show();
    dlg.resize(800, 400 + dlg.HeightBelowSquares());
    const QList<QLabel*> lines = dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1]->text().toStdString(),
              std::string("position error ") + c.position + ", shape error " + c.shape + " %");
    EXPECT_EQ(lines[1]->y(), lines[0]->y() + lines[0]->height());
    EXPECT_TRUE(lines[1]->isVisible());
    auto* readout = dlg.findChild<CMapReadout*>();
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->y(), lines[1]->y() + lines[1]->height());
    auto* plot = dlg.findChild<CConvergencePlot*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->y(), readout->y() + readout->height());
}

// One cell down is half a wavelength in a domain of one wavelength (the specified model's, whatever
// the scene says, and the physical model's by default), one in a domain of 0.5 at the wavelength
// 0.25, and 0.75 in one of 0.3 m at 1.49896229 GHz, whose wavelength is 0.2 m. Down and to the left
// is sqrt(2) / 2 wavelengths.
INSTANTIATE_TEST_SUITE_P(
    Runs, ObjectLine,
    ::testing::Values(
        ObjectLineCase{"Specified", {1, 1, 1, 2}, false, 0.5, 0, "0.5 wavelengths", "50"},
        ObjectLineCase{
            "PhysicalOfOneWavelength", {1, 1, 1, 2}, true, 0, 0, "0.5 wavelengths", "50"},
        ObjectLineCase{
            "PhysicalInTheWavelengthsUnit", {1, 1, 1, 2}, true, 0.5, 0, "1 wavelengths", "50"},
        ObjectLineCase{
            "PhysicalInMetres", {1, 1, 1, 2}, true, 0.3, 1.49896229e9, "0.75 wavelengths", "50"},
        ObjectLineCase{"Diagonal", {1, 1, 2, 1}, false, 0, 0, "0.707 wavelengths", "50"},
        ObjectLineCase{"NoObjectInAUniformResult", {1.5, 1.5, 1.5, 1.5}, false, 0, 0, "n/a", "25"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageDlgTest, ItOpensWideAsItsTemplateWithRoomForTheCurveUnderTheSquares) {
    const ArrayPtr input = MapOf(2, {1, 2, 1, 1});
    const ArrayPtr result = MapOf(2, {1, 2, 1, 1});
    CImageDlg image(nullptr, 2, input.get(), result.get());
    image.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    const QSize templateSize =
        DialogUnitsToPixels(QSize(638, 321), QFont(QStringLiteral("MS Shell Dlg"), 8));
    EXPECT_EQ(image.width(), templateSize.width());
    const int side = image.width() / 2;
    EXPECT_EQ(image.findChildren<CParamView*>().at(1)->geometry(), QRect(side, 0, side, side));
    auto* plot = image.findChild<CConvergencePlot*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_GT(plot->height(), CImageDlg::kPlotMinHeight);
    EXPECT_EQ(plot->geometry().bottom(), image.height() - 1);
}

TEST_F(ImageDlgTest, UnderTheSquaresStandTheirScalesThenTheMetricsThenTheCurve) {
    const ArrayPtr input = MapOf(2, {1, 2, 3, 4});
    const ArrayPtr result = MapOf(2, {1, 2, 3, 4});
    Open(input.get(), result.get(), QSize(1000, 400));
    const QList<CScaleBar*> scales = dlg->findChildren<CScaleBar*>();
    ASSERT_EQ(scales.size(), 2);
    EXPECT_EQ(scales[0]->geometry(), QRect(0, 400, 400, CScaleBar::Height()));
    EXPECT_EQ(scales[1]->geometry(), QRect(400, 400, 400, CScaleBar::Height()));
    auto* line = dlg->findChild<QLabel*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->y(), 400 + CScaleBar::Height());
    auto* plot = dlg->findChild<CConvergencePlot*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_GT(plot->y(), line->y());
    EXPECT_EQ(plot->height(), CImageDlg::kPlotMinHeight);
    EXPECT_EQ(plot->width(), 1000);

    // A lower dialog takes its height from the squares, not from the curve.
    dlg->resize(1000, 300 + dlg->HeightBelowSquares());
    EXPECT_EQ(views[0]->geometry(), QRect(0, 0, 300, 300));
    EXPECT_EQ(plot->height(), CImageDlg::kPlotMinHeight);
}

}  // namespace

// A physical Gauss-Newton run on noisy data (30 dB): the line's data misfit is the one over the
// measured values that the run reported at its last step, where the curve ends, in %; the misfit
// against the noise-free field is smaller, the noise being about 3 %.
TEST(PhysicalRunQuality, IsTheMisfitThatTheCurveEndsOn) {
    korvaneInitialize();
    const std::vector<double> object = {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1};
    const ArrayPtr nMesh(mlfScalar(4)), waveLength(mlfScalar(0.25)), nIter(mlfScalar(12)),
        nMesurement(mlfScalar(kRunMeasurements)), matTmpRet(mclCreateDoubleMatrix(4, 4, mxREAL));
    const ArrayPtr map(mclCreateDoubleMatrix(4, 4, mxREAL));
    std::copy(object.begin(), object.end(), mclGetPr(map.get()));
    RunRecord record;
    record.method = KORVANE_METHOD_GAUSS_NEWTON;
    record.model = KORVANE_MODEL_PHYSICAL;
    record.scene.snrDb = 30;
    CRunHistory history;
    KorvaneRunSettings settings = RunSettingsOf(record);
    settings.onProgress = &CRunHistory::Observer;
    settings.user = &history;
    korvaneSetSeed(5);
    mxArray* const inputs[6] = {nMesh.get(), waveLength.get(),  map.get(),
                                nIter.get(), nMesurement.get(), matTmpRet.get()};
    const ArrayPtr result(LibrarySolverCall(inputs, settings));
    record.steps = history.Steps();
    ASSERT_FALSE(record.steps.empty());

    CImageDlg dlg(nullptr, 4, map.get(), result.get(), record);
    dlg.show();
    dlg.resize(800, 400 + dlg.HeightBelowSquares());
    const QString line = dlg.findChild<QLabel*>()->text();
    const auto* curve =
        static_cast<QLineSeries*>(dlg.findChild<CConvergencePlot*>()->chart()->series().at(0));
    ASSERT_EQ(curve->name(), "data misfit");
    const double last = curve->points().back().y();
    EXPECT_NEAR(last, 100 * record.steps.back().misfit, 1e-12);
    EXPECT_TRUE(line.startsWith(QStringLiteral("data misfit %1 %,").arg(last, 0, 'g', 3)))
        << line.toStdString() << " / " << last;
    const double noiseFree = korvane::physicalDataMisfit(4, 0.25, kRunMeasurements, object.data(),
                                                         mclGetPr(result.get()), settings);
    EXPECT_LT(100 * noiseFree, last / 2);
    EXPECT_GT(last, 1.0);
    korvaneTerminate();
}

// At the window's smallest supported size the curve keeps room for its values, the plot area
// about as tall as the map's scale and metrics together, so that its ticks and titles are drawn
// whole: 58 iterations of a Gauss-Newton run.
TEST(ImageDlgCurve, HasRoomForItsValuesAt1024x700) {
    const ArrayPtr input = MapOf(2, {1, 2, 1, 1});
    const ArrayPtr result = MapOf(2, {1, 2, 1, 1});
    RunRecord record;
    record.method = KORVANE_METHOD_GAUSS_NEWTON;
    for (int step = 1; step <= 58; ++step) {
        record.steps.push_back({step, 1.0 / step, 0.5 / step, 0.1, 0.01});
    }
    CImageDlg image(nullptr, 2, input.get(), result.get(), record);
    image.resize(1024, 700);
    image.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    QApplication::processEvents();
    auto* plot = image.findChild<CConvergencePlot*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_GE(plot->chart()->plotArea().height(), 120) << "the curve is " << plot->height();
    EXPECT_EQ(plot->geometry().bottom(), image.height() - 1);
}

namespace {

// Both maps have the axes of the comparison's and the measurement's maps: ticks and their labels
// in wavelengths light up the margins left of and under each square, black without them.
TEST_F(ImageDlgTest, BothMapsHaveAxesInTheirMargins) {
    const ArrayPtr input = MapOf(2, {1, 2, 1, 1});
    const ArrayPtr result = MapOf(2, {1, 2, 1, 1});
    Open(input.get(), result.get(), QSize(800, 400));
    for (CParamView* view : views) {
        const QRect square = view->MeshSquare().toRect();
        const QImage image = view->grab().toImage();
        const auto lit = [&image](QRect area) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    count += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
                }
            }
            return count;
        };
        EXPECT_GT(lit(QRect(QPoint(8, square.top()), QPoint(square.left() - 2, square.bottom()))),
                  20);
        EXPECT_GT(lit(QRect(QPoint(square.left(), square.bottom() + 2),
                            QPoint(square.right(), image.height() - 8))),
                  20);
    }
}

}  // namespace
