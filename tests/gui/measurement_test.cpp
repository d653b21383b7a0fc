// "Open measurement…" as a user takes it: a measurement in the laboratory layout of either
// campaign, with its header or without it, made here from the field of a small cylinder in the
// first-order (Born) approximation, opened and inverted with real clicks and keys; the layout that
// the file settles, and the user's in its place; the plot of measured against modelled field; the
// choice of method; bad files, bad settings and methods that cannot take the file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gui/fieldplot.h"
#include "gui/guidlg.h"
#include "gui/measurementdlg.h"
#include "gui/measurementresultdlg.h"
#include "gui/paramview.h"
#include "map_files/fresnel_file.h"
#include "map_files/map_file.h"
#include "modal.h"
#include "modalanswer.h"
#include "workbench.h"

namespace {

using cdouble = std::complex<double>;
using std::numbers::pi;

// The scene of a file: the laboratory's circles, the transmitters in the file (numbered from 1 of
// `transmitters`, every 360 / transmitters degrees), each with the receivers from 60 to 300
// degrees away of `positions`, and whether the file begins with its 10-line header.
struct FileScene {
    int transmitters;
    std::vector<int> inFile;
    int positions;
    double txRadius, rxRadius;
    bool header;
};

// The 2001 campaign's circles, four of its 36 transmitters, each with the 49 receivers facing it
// (of 72); and the 2005 campaign's, 8 transmitters with 241 receivers each (of 360), no header.
const FileScene k2001Scene{36, {1, 10, 19, 36}, 72, 0.72, 0.76, true};
const FileScene k2005Scene{8, {1, 2, 3, 4, 5, 6, 7, 8}, 360, 1.67, 1.67, false};

const std::vector<double> kGhz = {3.0, 4.0};
constexpr double kCylinderX = 0.01, kCylinderY = -0.01, kCylinderRadius = 0.006;
constexpr double kCylinderEps = 1.3;

double Wavenumber(double ghz) {
    return 2 * pi * ghz * 1e9 / 299792458.0;
}

cdouble Hankel2(double x) {
    return {std::cyl_bessel_j(0.0, x), -std::cyl_neumann(0.0, x)};
}

// The scattered field at x, y of a line source at tx, ty: the cylinder as one small scatterer,
// k0^2 (eps - 1) (its area) E_inc(centre) g(x - centre), g = -(j/4) H0^(2)(k0 rho), with the
// incident field H0^(2)(k0 rho) up to a factor that the calibration takes away.
cdouble BornField(double ghz, double tx, double ty, double x, double y) {
    const double k0 = Wavenumber(ghz);
    const double area = pi * kCylinderRadius * kCylinderRadius;
    const cdouble incident = Hankel2(k0 * std::hypot(kCylinderX - tx, kCylinderY - ty));
    const cdouble g = -cdouble(0, 0.25) * Hankel2(k0 * std::hypot(x - kCylinderX, y - kCylinderY));
    return k0 * k0 * (kCylinderEps - 1) * area * incident * g;
}

// Receiver r (from 1) of the scene.
double ReceiverX(int r, const FileScene& scene = k2001Scene) {
    return scene.rxRadius * std::cos(2 * pi * (r - 1) / scene.positions);
}
double ReceiverY(int r, const FileScene& scene = k2001Scene) {
    return scene.rxRadius * std::sin(2 * pi * (r - 1) / scene.positions);
}

// The receivers that face transmitter t: from 60 to 300 degrees away, inclusive.
std::vector<int> FacingReceivers(int t, const FileScene& scene = k2001Scene) {
    std::vector<int> receivers;
    const int first = (t - 1) * scene.positions / scene.transmitters;
    for (int step = scene.positions / 6; step <= 5 * scene.positions / 6; ++step) {
        receivers.push_back((first + step) % scene.positions + 1);
    }
    return receivers;
}

// The file: each transmitter with a made-up complex amplitude on both its fields; with noise, the
// scattered field of each value carries complex Gaussian noise of that share of its amplitude.
void WriteFresnelFile(const std::string& path, double noise = 0,
                      const FileScene& scene = k2001Scene) {
    std::mt19937_64 random(3);
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
    std::ofstream out(path);
    if (scene.header) {
        out << "Institut Fresnel, Marseille: 2-D scattering measurements\n"
               "Target: one dielectric cylinder, radius 6 mm, eps 1.3\n"
               "Polarisation: TM\n"
               "Transmitters: line sources on a circle\n"
               "Receivers: 60 to 300 degrees from the transmitter\n"
               "Frequencies in GHz:\n"
               "3 4\n"
               "Time dependence: exp(j omega t)\n"
               "Columns: transmitter, receiver, frequency, total field, incident field\n"
               "Tx Rx Freq Re(Etot) Im(Etot) Re(Einc) Im(Einc)\n";
    }
    for (const double ghz : kGhz) {
        const double k0 = Wavenumber(ghz);
        for (const int t : scene.inFile) {
            const double angle = 2 * pi * (t - 1) / scene.transmitters;
            const double tx = scene.txRadius * std::cos(angle);
            const double ty = scene.txRadius * std::sin(angle);
            const cdouble amplitude = std::polar(0.5 + 0.1 * t, 0.3 * t + ghz);
            for (const int r : FacingReceivers(t, scene)) {
                const double x = ReceiverX(r, scene), y = ReceiverY(r, scene);
                const cdouble incident = amplitude * Hankel2(k0 * std::hypot(x - tx, y - ty));
                const cdouble scattered = BornField(ghz, tx, ty, x, y);
                const cdouble drawn{normal(random), normal(random)};
                const cdouble total =
                    incident + amplitude * scattered * (1.0 + (noise > 0 ? noise * drawn : 0.0));
                char row[256];
                std::snprintf(row, sizeof row, "%d %d %.17g %.17g %.17g %.17g %.17g\n", t, r, ghz,
                              total.real(), total.imag(), incident.real(), incident.imag());
                out << row;
            }
        }
    }
}

// Selects the field's text and types text over it.
void TypeInto(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

template <typename Field = QLineEdit>
Field* FieldOf(QWidget* dialog, const QString& label) {
    auto* form = dialog->findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); ++row) {
        auto* name = form->itemAt(row, QFormLayout::LabelRole);
        if (name != nullptr && qobject_cast<QLabel*>(name->widget()) != nullptr &&
            qobject_cast<QLabel*>(name->widget())->text().startsWith(label)) {
            return qobject_cast<Field*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        }
    }
    return nullptr;
}

// Chooses the method with the arrow keys, from the one chosen now, as a user steps through the
// list.
void ChooseMethod(QWidget* dialog, const QString& name) {
    auto* methods = FieldOf<QComboBox>(dialog, QStringLiteral("Method"));
    ASSERT_NE(methods->findText(name), -1) << name.toStdString();
    methods->setFocus();
    for (int k = 0; k < methods->count() && methods->currentText() != name; ++k) {
        QTest::keyClick(
            methods, methods->findText(name) > methods->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    }
}

// The dialog's settings, typed: the file, its format chosen with the keyboard (which fills the
// layout's fields from a file in the laboratory layout), the mesh, the side and the iterations;
// then what beforeOk does, and OK.
void FillMeasurementDialog(CMeasurementDlg* dialog, const QString& path, bool fresnel, int mesh,
                           int iterations,
                           const std::function<void(CMeasurementDlg*)>& beforeOk = {}) {
    TypeInto(dialog->findChildren<QLineEdit*>().front(), path);
    auto* format = FieldOf<QComboBox>(dialog, QStringLiteral("Format"));
    format->setFocus();
    QTest::keyClick(format, fresnel ? Qt::Key_End : Qt::Key_Home);
    TypeInto(FieldOf(dialog, QStringLiteral("Mesh")), QString::number(mesh));
    TypeInto(FieldOf(dialog, QStringLiteral("Domain side")), QStringLiteral("0.1"));
    TypeInto(FieldOf(dialog, QStringLiteral("Iterations")), QString::number(iterations));
    if (beforeOk) {
        beforeOk(dialog);
    }
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

// The view's lines of the layout read from the file and its calibration, empty when it shows
// none.
QString LayoutOf(CMeasurementResultDlg* view) {
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("layout: ")) && label->isVisible()) {
            return label->text();
        }
    }
    return {};
}

// The view's summary line: the label that gives the data misfit.
QString SummaryOf(CMeasurementResultDlg* view) {
    QString summary;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("misfit"))) {
            summary = label->text();
        }
    }
    return summary;
}

// The eps' of an n x n reconstruction as the result view shows it, in the cell order.
std::vector<double> ShownMap(CMeasurementResultDlg* view, int n) {
    std::vector<double> shown;
    auto* map = view->findChild<CParamView*>();
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            shown.push_back(map->GetCell(x, y).dPermittivity);
        }
    }
    return shown;
}

// The defaults on 8 x 8 cells of a 0.1 m domain.
KorvaneMeasurementSettings EightCellRun(int iterations) {
    KorvaneMeasurementSettings settings;
    korvaneDefaultMeasurementSettings(&settings);
    settings.nMesh = 8;
    settings.side = 0.1;
    settings.iterations = iterations;
    return settings;
}

// The eps' that the library's own run of the Fresnel-layout file gives, calibrated so, in that
// polarisation.
std::vector<double> LibraryMap(const std::string& path, const KorvaneMeasurementSettings& settings,
                               int calibration = KORVANE_CALIBRATION_FACING,
                               int polarisation = KORVANE_POLARISATION_TM) {
    map_files::MeasurementFile file = map_files::readFresnelFile(path).measurement;
    file.calibration = calibration;
    file.polarisation = polarisation;
    const KorvaneMeasurement measurement = file.View();
    KorvaneMeasurementResult result{};
    korvaneInvertMeasurement(&measurement, &settings, &result);
    const ArrayPtr eps(result.eps), sigma(result.sigma), misfits(result.misfits),
        measured(result.measured), modelled(result.modelled), noise(result.noiseLevels),
        factors(result.factors);
    const double* cells = mclGetPr(eps.get());
    return {cells, cells + static_cast<std::size_t>(settings.nMesh) * settings.nMesh};
}

bool HasColourNear(const QImage& image, QPoint centre, int reach, QColor colour) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p = centre + QPoint(dx, dy);
            if (image.rect().contains(p) && image.pixelColor(p) == colour) {
                return true;
            }
        }
    }
    return false;
}

int CountColour(const QImage& image, const QRect& area, QColor colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

class MeasurementTest : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        filePath = runtimeDir + "/cylinder.txt";
        WriteFresnelFile(filePath);
        dlg = std::make_unique<CGuiDlg>(&LibrarySolverCall);
        ShowDialog();
    }

    // Presses "Open measurement…"; the dialogs are answered by what the test set up before.
    void PressOpenMeasurement() { Press(431); }

    // Presses "Open measurement…" for an 8 x 8 run: what its result view shows, the map and the
    // layout's lines, before Escape closes it.
    struct ShownRun {
        std::vector<double> map;
        QString layout;
    };
    ShownRun OpenAndReadTheView() {
        ShownRun shown;
        AnswerModal<CMeasurementResultDlg>(dlg.get(), [&shown](CMeasurementResultDlg* view) {
            shown = {ShownMap(view, 8), LayoutOf(view)};
            QTest::keyClick(view, Qt::Key_Escape);
        });
        PressOpenMeasurement();
        return shown;
    }

    std::string filePath;
};

// What the result view showed, noted while it was open.
struct PlotSeen {
    std::vector<CFieldPlot::Point> first, second, third;
    QImage image;
    QRect amplitude, phase;
    QPoint measuredMark, modelledMark;
    QString summary, progress, layout;
    int progressValue = 0, progressMaximum = 0;
};

// Transmitter t's points at the frequency: its 49 facing receivers, the measured field the
// cylinder's up to one complex factor (the calibration's), which the ratios between receivers take
// away; the modelled field within fit of it.
void ExpectTheCylindersField(const std::vector<CFieldPlot::Point>& points, int t, double ghz,
                             double fit) {
    ASSERT_EQ(points.size(), 49u);
    std::set<int> receivers;
    for (const CFieldPlot::Point& p : points) {
        receivers.insert(p.receiver);
    }
    const std::vector<int> facing = FacingReceivers(t);
    EXPECT_EQ(receivers, std::set<int>(facing.begin(), facing.end()));
    const double angle = 2 * pi * (t - 1) / 36;
    const double tx = k2001Scene.txRadius * std::cos(angle);
    const double ty = k2001Scene.txRadius * std::sin(angle);
    const CFieldPlot::Point& reference = points.front();
    const cdouble referenceBorn =
        BornField(ghz, tx, ty, ReceiverX(reference.receiver), ReceiverY(reference.receiver));
    double misfit = 0, measured = 0;
    for (const CFieldPlot::Point& p : points) {
        const cdouble expected =
            BornField(ghz, tx, ty, ReceiverX(p.receiver), ReceiverY(p.receiver));
        EXPECT_LT(std::abs(p.measured / reference.measured - expected / referenceBorn), 1e-9)
            << "receiver " << p.receiver;
        misfit += std::norm(p.modelled - p.measured);
        measured += std::norm(p.measured);
    }
    EXPECT_LT(std::sqrt(misfit / measured), fit);
}

TEST_F(MeasurementTest, OpensAFileRunsItAndPlotsMeasuredAgainstModelled) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 16, 6);
    });
    PlotSeen seen;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [this, &seen](CMeasurementResultDlg* view) {
        const auto* bar = dlg->findChild<QProgressDialog*>();
        seen.progress = bar->labelText();
        seen.progressValue = bar->value();
        seen.progressMaximum = bar->maximum();
        auto* plot = view->findChild<CFieldPlot*>();
        seen.first = plot->GetPoints();
        seen.image = plot->grab().toImage();
        seen.amplitude = plot->AmplitudeArea();
        seen.phase = plot->PhaseArea();
        const CFieldPlot::Point& p = seen.first.at(seen.first.size() / 2);
        seen.measuredMark = plot->AmplitudePosition(p.receiver, std::abs(p.measured));
        seen.modelledMark = plot->AmplitudePosition(p.receiver, std::abs(p.modelled));
        seen.summary = SummaryOf(view);
        seen.layout = LayoutOf(view);
        // The README's picture of the view, when asked for: KORVANE_MEASUREMENT_PICTURE=path.
        if (const QString picture = qEnvironmentVariable("KORVANE_MEASUREMENT_PICTURE");
            !picture.isEmpty()) {
            view->resize(1024, 700);
            EXPECT_TRUE(view->grab().save(picture));
        }
        // Transmitter 10 is the file's second one: nine steps up with the keyboard; then the
        // second frequency.
        auto* transmitter = view->findChild<QSpinBox*>();
        QTest::mouseClick(transmitter, Qt::LeftButton);
        for (int k = 0; k < 9; ++k) {
            QTest::keyClick(transmitter, Qt::Key_Up);
        }
        seen.second = plot->GetPoints();
        auto* frequency = view->findChild<QComboBox*>();
        frequency->setFocus();
        QTest::keyClick(frequency, Qt::Key_Down);
        seen.third = plot->GetPoints();
        QTest::keyClick(view, Qt::Key_Escape);
    });
    MessageSeen unexpected;
    CloseMessageBox(dlg.get(), &unexpected);
    PressOpenMeasurement();
    EXPECT_FALSE(dlg->IsRunning());
    ASSERT_EQ(unexpected.count, 0) << unexpected.text.toStdString();

    // The bar ran over both frequencies and their six iterations each.
    EXPECT_EQ(seen.progressMaximum, 2 * 6);
    EXPECT_EQ(seen.progressValue, seen.progressMaximum);
    EXPECT_TRUE(seen.progress.startsWith(QStringLiteral("Frequency 2 of 2, iteration ")))
        << seen.progress.toStdString();
    EXPECT_TRUE(seen.summary.contains(QStringLiteral("at 3 GHz")) &&
                seen.summary.contains(QStringLiteral("at 4 GHz")))
        << seen.summary.toStdString();
    // One misfit: the progress's last is the final map's at the last frequency in the summary.
    const QRegularExpressionMatch progressMisfit =
        QRegularExpression(QStringLiteral("iteration 6: data misfit (\\S+) %$"))
            .match(seen.progress);
    const QRegularExpressionMatch finalMisfit =
        QRegularExpression(
            QStringLiteral("data misfit of the final map \\S+ % at 3 GHz, (\\S+) % at 4 GHz"))
            .match(seen.summary);
    ASSERT_TRUE(progressMisfit.hasMatch()) << seen.progress.toStdString();
    ASSERT_TRUE(finalMisfit.hasMatch()) << seen.summary.toStdString();
    EXPECT_EQ(progressMisfit.captured(1), finalMisfit.captured(1));
    EXPECT_EQ(seen.layout.toStdString(),
              "layout: 36 transmitters on 0.72 m (4 in the file), 72 receiver positions on 0.76 m, "
              "49 measured per transmitter\ncalibration: facing receiver");

    // The reconstruction explains the measurement: the first-order field of so weak and small a
    // cylinder is within a few per cent of the full model's.
    ExpectTheCylindersField(seen.first, 1, 3.0, 0.12);
    ExpectTheCylindersField(seen.second, 10, 3.0, 0.12);
    ExpectTheCylindersField(seen.third, 10, 4.0, 0.12);

    // Both curves and the axes are drawn: the measured mark where its value falls, red pixels of
    // the modelled curve, the frames black.
    const qreal ratio = seen.image.devicePixelRatio();
    const auto device = [ratio](QPoint p) {
        return QPoint(qRound(p.x() * ratio), qRound(p.y() * ratio));
    };
    EXPECT_TRUE(
        HasColourNear(seen.image, device(seen.measuredMark), 3, CFieldPlot::kMeasuredColour));
    EXPECT_TRUE(
        HasColourNear(seen.image, device(seen.modelledMark), 1, CFieldPlot::kModelledColour));
    EXPECT_GT(
        CountColour(seen.image,
                    QRect(device(seen.amplitude.topLeft()), device(seen.amplitude.bottomRight())),
                    CFieldPlot::kModelledColour),
        49);
    EXPECT_GT(CountColour(seen.image,
                          QRect(device(seen.phase.topLeft()), device(seen.phase.bottomRight())),
                          CFieldPlot::kMeasuredColour),
              49 * 9);
    const QPoint axis = device(QPoint(seen.amplitude.left(), seen.amplitude.center().y()));
    EXPECT_EQ(seen.image.pixelColor(axis), QColor(Qt::black));
}

// With noise on the file's field at 3 %, Gauss-Newton estimates it at each frequency and the
// summary says so; the noise-free file of the other tests has none to estimate.
TEST_F(MeasurementTest, TheSummaryGivesTheNoiseEstimatedFromTheData) {
    WriteFresnelFile(filePath, 0.03);
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3);
    });
    QString summary;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [&summary](CMeasurementResultDlg* view) {
        summary = SummaryOf(view);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    PressOpenMeasurement();
    EXPECT_TRUE(std::regex_search(
        summary.toStdString(),
        std::regex(
            "; noise estimated from the data [23][.0-9]* % at 3 GHz, [23][.0-9]* % at 4 GHz")))
        << summary.toStdString();
}

// The summary of a noisy file (the misfits, the noise and the factors of both frequencies) takes
// the lines its text needs in a narrow window, each whole, and the plot starts under it.
TEST_F(MeasurementTest, TheSummaryIsWholeOverThePlot) {
    WriteFresnelFile(filePath, 0.03);
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3);
    });
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [](CMeasurementResultDlg* view) {
        view->resize(800, 600);
        QLabel* summary = nullptr;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("misfit"))) {
                summary = label;
            }
        }
        ASSERT_NE(summary, nullptr);
        const int lines =
            summary->heightForWidth(summary->width()) / summary->fontMetrics().lineSpacing();
        EXPECT_GE(lines, 4) << summary->text().toStdString();
        EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
        const auto* plot = view->findChild<CFieldPlot*>();
        EXPECT_GT(plot->y(), summary->geometry().bottom());
        EXPECT_EQ(plot->geometry().bottom(), view->height() - 1);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    PressOpenMeasurement();
}

// A file of the 2005 campaign without its header: the layout's fields are filled from it, the view
// shows the layout it read, and each transmitter's plot has its 241 receivers.
TEST_F(MeasurementTest, OpensAFileOfTheSecondCampaignWithoutItsHeader) {
    WriteFresnelFile(filePath, 0, k2005Scene);
    QString antennas, radii;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3,
                              [&](CMeasurementDlg* filled) {
                                  antennas = FieldOf(filled, QStringLiteral("Fresnel tr"))->text();
                                  radii = FieldOf(filled, QStringLiteral("Fresnel radii"))->text();
                              });
    });
    PlotSeen seen;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [&seen](CMeasurementResultDlg* view) {
        seen.layout = LayoutOf(view);
        seen.first = view->findChild<CFieldPlot*>()->GetPoints();
        QTest::keyClick(view, Qt::Key_Escape);
    });
    MessageSeen unexpected;
    CloseMessageBox(dlg.get(), &unexpected);
    PressOpenMeasurement();
    ASSERT_EQ(unexpected.count, 0) << unexpected.text.toStdString();
    EXPECT_EQ(antennas, QStringLiteral("8, 360"));
    EXPECT_EQ(radii, QStringLiteral("1.67, 1.67"));
    EXPECT_EQ(seen.layout.toStdString(),
              "layout: 8 transmitters on 1.67 m, 360 receiver positions on 1.67 m, 241 measured "
              "per transmitter\ncalibration: facing receiver");
    ASSERT_EQ(seen.first.size(), 241u);
    EXPECT_EQ(seen.first.front().receiver, 61);
    EXPECT_EQ(seen.first.back().receiver, 301);
}

// With the loss: the summary gives the largest conductivity, and "Save maps…" in the view's
// context menu writes eps' and the conductivity as map files of the mesh.
TEST_F(MeasurementTest, ALossyRunSavesBothMaps) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        auto* lossy = dialog->findChild<QCheckBox*>();
        QTest::mouseClick(lossy, Qt::LeftButton, {}, QPoint(8, lossy->height() / 2));
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 6, 3);
    });
    const std::string base = runtimeDir + "/saved";
    QString summary;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [&](CMeasurementResultDlg* view) {
        view->SetSaveFileChooser([&base](QWidget*, const QString&, const QString&) {
            return QString::fromStdString(base + ".txt");
        });
        summary = SummaryOf(view);
        ChooseMenuEntry(view, QStringLiteral("Save maps"));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50),
                                view->mapToGlobal(QPoint(50, 50)));
        QApplication::sendEvent(view, &event);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    PressOpenMeasurement();
    EXPECT_TRUE(summary.contains(QStringLiteral("conductivity up to"))) << summary.toStdString();
    const map_files::PermittivityMap eps = map_files::readMapFile(base + "-eps.txt");
    const map_files::PermittivityMap sigma =
        map_files::readMapFile(base + "-sigma.txt", map_files::MapKind::conductivity);
    EXPECT_EQ(eps.n, 6);
    EXPECT_EQ(sigma.n, 6);
    for (const double cell : eps.cells) {
        EXPECT_GE(cell, 1.0);
        EXPECT_LE(cell, 4.0);
    }
}

TEST_F(MeasurementTest, StopEndsTheRunEarly) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 24, 10000);
    });
    AnswerModal<QProgressDialog>(dlg.get(), [](QProgressDialog* bar) {
        QTimer::singleShot(300, bar, [bar] {
            QTest::mouseClick(Button(bar, QStringLiteral("Stop")), Qt::LeftButton);
        });
    });
    QString summary;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [&summary](CMeasurementResultDlg* view) {
        summary = SummaryOf(view);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    PressOpenMeasurement();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(summary.contains(QStringLiteral("(stopped)"))) << summary.toStdString();
}

// A CSI run: the method reaches the library, whose map the view shows (the same as the library's
// own CSI run of the file, bit for bit); the bar and the summary count CSI's iterations, every one
// of them at each frequency; the next opening shows CSI again.
TEST_F(MeasurementTest, ACsiRunIsTheLibrarysCsiRun) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        ChooseMethod(dialog, QStringLiteral("CSI"));
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 40);
    });
    PlotSeen seen;
    std::vector<double> shown;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [&](CMeasurementResultDlg* view) {
        const auto* bar = dlg->findChild<QProgressDialog*>();
        seen.progress = bar->labelText();
        seen.progressValue = bar->value();
        seen.progressMaximum = bar->maximum();
        seen.summary = SummaryOf(view);
        shown = ShownMap(view, 8);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    PressOpenMeasurement();
    EXPECT_EQ(dlg->GetMeasurementRequest().method, KORVANE_METHOD_CSI);
    EXPECT_EQ(seen.progressMaximum, 2 * 40);
    EXPECT_EQ(seen.progressValue, 2 * 40);
    EXPECT_TRUE(seen.progress.startsWith(QStringLiteral("Frequency 2 of 2, iteration 40:")))
        << seen.progress.toStdString();
    EXPECT_TRUE(seen.summary.startsWith(QStringLiteral("CSI, 80 iterations;")))
        << seen.summary.toStdString();

    KorvaneMeasurementSettings settings = EightCellRun(40);
    settings.method = KORVANE_METHOD_CSI;
    EXPECT_EQ(shown, LibraryMap(filePath, settings));

    QString shownMethod;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&shownMethod](CMeasurementDlg* dialog) {
        shownMethod = FieldOf<QComboBox>(dialog, QStringLiteral("Method"))->currentText();
        ClickDialogButton(dialog, QDialogButtonBox::Cancel);
    });
    PressOpenMeasurement();
    EXPECT_EQ(shownMethod, QStringLiteral("CSI"));
}

// A noise level typed in the dialog reaches the library: the map shown is the library's run with
// that signal-to-noise ratio, and the next opening shows it again; emptied, it is unknown.
TEST_F(MeasurementTest, ANoiseLevelTypedIsTheLibrarysNoiseLevel) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        TypeInto(FieldOf(dialog, QStringLiteral("Noise")), QStringLiteral("20"));
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3);
    });
    std::vector<double> shown;
    AnswerModal<CMeasurementResultDlg>(dlg.get(), [&shown](CMeasurementResultDlg* view) {
        shown = ShownMap(view, 8);
        QTest::keyClick(view, Qt::Key_Escape);
    });
    PressOpenMeasurement();
    ASSERT_TRUE(dlg->GetMeasurementRequest().snrDb.has_value());
    EXPECT_EQ(*dlg->GetMeasurementRequest().snrDb, 20.0);

    KorvaneMeasurementSettings settings = EightCellRun(3);
    EXPECT_TRUE(std::isnan(settings.snrDb));
    settings.snrDb = 20;
    EXPECT_EQ(shown, LibraryMap(filePath, settings));

    QString shownNoise;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&shownNoise](CMeasurementDlg* dialog) {
        auto* noise = FieldOf(dialog, QStringLiteral("Noise"));
        shownNoise = noise->text();
        TypeInto(noise, QString());  // selects it all
        QTest::keyClick(noise, Qt::Key_Delete);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    AnswerModal<CMeasurementResultDlg>(
        dlg.get(), [](CMeasurementResultDlg* view) { QTest::keyClick(view, Qt::Key_Escape); });
    PressOpenMeasurement();
    EXPECT_EQ(shownNoise, QStringLiteral("20"));
    EXPECT_FALSE(dlg->GetMeasurementRequest().snrDb.has_value());
}

// The calibration chosen in the dialog reaches the library: the map shown is the library's run of
// the file so calibrated, the view says which it was, and the next opening shows it again.
struct CalibrationChoice {
    const char* name;
    const char* choice;  // as the list shows it; nullptr: left as it is
    int calibration;     // KORVANE_CALIBRATION_*
    const char* shown;   // the view's last line
};

void PrintTo(const CalibrationChoice& row, std::ostream* os) {
    *os << row.name;
}

class TheCalibration : public MeasurementTest,
                       public ::testing::WithParamInterface<CalibrationChoice> {};

TEST_P(TheCalibration, ChosenIsTheLibrarysAndShown) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        if (GetParam().choice != nullptr) {
            auto* calibration = FieldOf<QComboBox>(dialog, QStringLiteral("Fresnel calibration"));
            calibration->setFocus();
            QTest::keyClick(calibration, Qt::Key_Down);
            EXPECT_EQ(calibration->currentText(), QString::fromUtf8(GetParam().choice));
        }
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3);
    });
    const auto [shown, layout] = OpenAndReadTheView();
    EXPECT_EQ(dlg->GetMeasurementRequest().calibration, GetParam().calibration);
    EXPECT_EQ(shown, LibraryMap(filePath, EightCellRun(3), GetParam().calibration));
    EXPECT_TRUE(layout.endsWith(QString::fromUtf8(GetParam().shown))) << layout.toStdString();

    QString shownChoice;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&shownChoice](CMeasurementDlg* dialog) {
        shownChoice =
            FieldOf<QComboBox>(dialog, QStringLiteral("Fresnel calibration"))->currentText();
        ClickDialogButton(dialog, QDialogButtonBox::Cancel);
    });
    PressOpenMeasurement();
    EXPECT_EQ(shownChoice, QString::fromUtf8(GetParam().choice != nullptr ? GetParam().choice
                                                                          : "Facing receiver"));
}

INSTANTIATE_TEST_SUITE_P(Choices, TheCalibration,
                         ::testing::Values(CalibrationChoice{"FacingReceiverByDefault", nullptr,
                                                             KORVANE_CALIBRATION_FACING,
                                                             "\ncalibration: facing receiver"},
                                           CalibrationChoice{"LeastSquares", "Least squares",
                                                             KORVANE_CALIBRATION_LEAST_SQUARES,
                                                             "\ncalibration: least squares"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "TE" chosen under "Polarisation" reaches the library: the map shown is the library's TE run of
// the file, the view says so, and the next opening shows TE again; BIM, which has no TE form, is
// refused with the library's message.
void ChooseTe(CMeasurementDlg* dialog) {
    auto* polarisation = FieldOf<QComboBox>(dialog, QStringLiteral("Polarisation"));
    polarisation->setFocus();
    QTest::keyClick(polarisation, Qt::Key_Down);
    EXPECT_EQ(polarisation->currentText(), QStringLiteral("TE (H along the axis)"));
}

TEST_F(MeasurementTest, TePolarisationChosenIsTheLibrarysAndShown) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3, ChooseTe);
    });
    const auto [shown, layout] = OpenAndReadTheView();
    EXPECT_EQ(dlg->GetMeasurementRequest().polarisation, KORVANE_POLARISATION_TE);
    EXPECT_EQ(shown, LibraryMap(filePath, EightCellRun(3), KORVANE_CALIBRATION_FACING,
                                KORVANE_POLARISATION_TE));
    EXPECT_NE(shown, LibraryMap(filePath, EightCellRun(3)));
    EXPECT_TRUE(layout.endsWith(QStringLiteral(
        "\ncalibration: facing receiver\npolarisation: TE, E along the receivers' circle")))
        << layout.toStdString();

    QString shownChoice;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&shownChoice](CMeasurementDlg* dialog) {
        shownChoice = FieldOf<QComboBox>(dialog, QStringLiteral("Polarisation"))->currentText();
        ChooseMethod(dialog, QStringLiteral("BIM"));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    PressOpenMeasurement();
    EXPECT_EQ(shownChoice, QStringLiteral("TE (H along the axis)"));
    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    EXPECT_TRUE(seen.text.contains(QStringLiteral("have no TE form"))) << seen.text.toStdString();
    EXPECT_FALSE(dlg->IsRunning());
}

// A method that cannot take the file: the library's refusal after the file's name in the "Error"
// box, no run, the mesh as it was, and the dialog's choices kept for the next opening.
struct RefusedMethod {
    const char* name;
    const char* method;   // as the list shows it
    int code;             // KORVANE_METHOD_*
    const char* message;  // a part of the library's refusal
};

void PrintTo(const RefusedMethod& row, std::ostream* os) {
    *os << row.name;
}

class RefusesAMethod : public MeasurementTest,
                       public ::testing::WithParamInterface<RefusedMethod> {};

TEST_P(RefusesAMethod, WithTheLibrarysMessageAndKeepsTheChoices) {
    MakeMesh(3);
    const QString method = QString::fromUtf8(GetParam().method);
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        ChooseMethod(dialog, method);
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3);
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    PressOpenMeasurement();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    EXPECT_TRUE(seen.text.startsWith(QString::fromStdString(filePath + ": ")) &&
                seen.text.contains(QString::fromUtf8(GetParam().message)))
        << seen.text.toStdString();
    EXPECT_EQ(view->GetMeshSize(), 3);
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_EQ(dlg->GetMeasurementRequest().method, GetParam().code);
    EXPECT_EQ(dlg->GetMeasurementRequest().iterations, 3);

    QString shownMethod, shownIterations;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        shownMethod = FieldOf<QComboBox>(dialog, QStringLiteral("Method"))->currentText();
        shownIterations = FieldOf(dialog, QStringLiteral("Iterations"))->text();
        ClickDialogButton(dialog, QDialogButtonBox::Cancel);
    });
    PressOpenMeasurement();
    EXPECT_EQ(shownMethod, method);
    EXPECT_EQ(shownIterations, QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RefusesAMethod,
    ::testing::Values(RefusedMethod{"BornOnTwoFrequencies", "Born", KORVANE_METHOD_BORN,
                                    "born is linear and takes one frequency"}),
    [](const auto& info) { return std::string(info.param.name); });

// A measurement whose run needs more memory than the machine has free is refused before it
// starts, with its estimate: DBIM's Jacobian and its products (its weight at each step needs J
// as a matrix) on the largest mesh, 256 x 256 cells, from a file of the 2005 campaign (360
// receivers of 8 transmitters) are 2^16 x 128 x 2880 bytes, 22.5 GiB.
TEST_F(MeasurementTest, ARunThatCannotFitIsRefusedWithItsEstimate) {
    try {
        korvane::checkRunMemory(22.5 * 1024 * 1024 * 1024);
        GTEST_SKIP() << "this machine has more than 22.5 GiB free: the run would fit";
    } catch (const korvane::Error&) {
    }
    WriteFresnelFile(filePath, 0, k2005Scene);
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        ChooseMethod(dialog, QStringLiteral("DBIM"));
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 256, 3);
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    PressOpenMeasurement();
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    const std::string text = seen.text.toStdString();
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(text, match,
                         std::regex(filePath + ": the run needs about ([0-9.]+) GiB of "
                                               "memory and the machine has [0-9.]+ [GM]iB free")))
        << text;
    EXPECT_GE(std::stod(match[1]), 22.5);
    EXPECT_FALSE(dlg->IsRunning());
}

// Moves on the dialog, one after the other, then OK: each a method to choose or, when it starts
// with a digit, a count typed into "Iterations per frequency"; what the field and the request
// then hold.
struct MethodMoves {
    const char* name;
    std::vector<const char*> moves;
    int method;  // KORVANE_METHOD_*
    int iterations;
};

void PrintTo(const MethodMoves& row, std::ostream* os) {
    *os << row.name;
}

class MeasurementMethodChoice : public ::testing::TestWithParam<MethodMoves> {};

TEST_P(MeasurementMethodChoice, SetsTheIterationsThatSuitItUnlessTheyWereTyped) {
    CMeasurementDlg dialog(nullptr, MeasurementRequest{}, &ChooseFileToOpen);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TypeInto(dialog.findChildren<QLineEdit*>().front(), QStringLiteral("/data/f.txt"));
    QLineEdit* iterations = FieldOf(&dialog, QStringLiteral("Iterations"));
    EXPECT_EQ(iterations->text(), QStringLiteral("5"));
    for (const char* move : GetParam().moves) {
        if (std::isdigit(static_cast<unsigned char>(*move)) != 0) {
            TypeInto(iterations, QString::fromUtf8(move));
        } else {
            ChooseMethod(&dialog, QString::fromUtf8(move));
        }
    }
    EXPECT_EQ(iterations->text(), QString::number(GetParam().iterations));
    ClickDialogButton(&dialog, QDialogButtonBox::Ok);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.GetRequest().method, GetParam().method);
    EXPECT_EQ(dialog.GetRequest().iterations, GetParam().iterations);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MeasurementMethodChoice,
    ::testing::Values(
        MethodMoves{"GaussNewtonByDefault", {}, KORVANE_METHOD_GAUSS_NEWTON, 5},
        MethodMoves{"CsiTakes200", {"CSI"}, KORVANE_METHOD_CSI, 200},
        MethodMoves{
            "BackToGaussNewtonRestores5", {"CSI", "Gauss-Newton"}, KORVANE_METHOD_GAUSS_NEWTON, 5},
        MethodMoves{"DbimRestores5Too", {"SOM", "DBIM"}, KORVANE_METHOD_DBIM, 5},
        MethodMoves{"MrCsiAfterCsiKeeps200", {"CSI", "MR-CSI"}, KORVANE_METHOD_MR_CSI, 200},
        MethodMoves{"BimAfterCsiTakes5", {"CSI", "BIM"}, KORVANE_METHOD_BIM, 5},
        MethodMoves{"SomAfterBornTakes200", {"Born", "SOM"}, KORVANE_METHOD_SOM, 200},
        MethodMoves{"BornKeeps5", {"Born"}, KORVANE_METHOD_BORN, 5},
        MethodMoves{"ATypedCountIsKept", {"50", "CSI"}, KORVANE_METHOD_CSI, 50},
        MethodMoves{"ATypedFiveIsKept", {"5", "SOM"}, KORVANE_METHOD_SOM, 5},
        MethodMoves{"ATyped200IsKeptOnTheWayBack",
                    {"CSI", "200", "Gauss-Newton"},
                    KORVANE_METHOD_GAUSS_NEWTON,
                    200}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad file: the reader's one message in the "Error" box, the mesh and the panel as they were.
struct BadFile {
    const char* name;
    std::string text;
    bool fresnel;
    const char* message;  // after the path
};

class RefusesABadMeasurement : public MeasurementTest,
                               public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusesABadMeasurement, InTheErrorBoxAndKeepsTheWorkbench) {
    MakeMesh(3);
    const std::string path = runtimeDir + "/bad.txt";
    std::ofstream(path) << GetParam().text;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(path), GetParam().fresnel, 8, 3);
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    PressOpenMeasurement();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    EXPECT_EQ(seen.text.toStdString(), path + GetParam().message);
    EXPECT_EQ(view->GetMeshSize(), 3);
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_EQ(dlg->GetMeasurementRequest().path.toStdString(), path);

    // The dialog opens again with what was typed.
    QString shownPath, shownMesh, shownSide;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        shownPath = dialog->findChildren<QLineEdit*>().front()->text();
        shownMesh = FieldOf(dialog, QStringLiteral("Mesh"))->text();
        shownSide = FieldOf(dialog, QStringLiteral("Domain side"))->text();
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    });
    PressOpenMeasurement();
    EXPECT_EQ(shownPath.toStdString(), path);
    EXPECT_EQ(shownMesh, QStringLiteral("8"));
    EXPECT_EQ(shownSide, QStringLiteral("0.1"));
}

const std::string kFresnelHeader =
    "Target: a test\nTM\n3 GHz\n\n\n\n\n\nColumns\nTx Rx Freq Re(Etot) Im(Etot) Re(Einc) "
    "Im(Einc)\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesABadMeasurement,
    ::testing::Values(
        BadFile{"UnknownSource",
                "frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im\n"
                "1e9,dipole,0,0,0,1,2,0,0.5,0\n",
                false, ":2:5: 'dipole' is not a source: plane or line"},
        BadFile{"FresnelDuplicate",
                kFresnelHeader + "1 2 3 0.1 0.2 0.3 0.4\n1 2 3 0.5 0.2 0.3 0.4\n", true,
                ":12:1: transmitter 1, receiver 2 at 3 GHz is given twice"},
        BadFile{"FresnelTruncated", kFresnelHeader + "1 2 3 0.1 0.2 0.3\n", true,
                ":11:18: expected 7 numbers (transmitter, receiver, frequency in GHz, total and "
                "incident field), found 6; after the 10-line header, this is the file's first "
                "row"},
        BadFile{"FresnelFirstRowDamaged", "1 2 3 0.1 0.2 0.3\n1 3 3 0.1 0.2 0.3 0.4\n", true,
                ":1:18: expected 7 numbers (transmitter, receiver, frequency in GHz, total and "
                "incident field), found 6; without a 10-line header before it, this is the "
                "file's first row"},
        BadFile{"FresnelShortHeader", "Target: a test\nTM\n1 3 3 0.1 0.2 0.3 0.4\n", true,
                ":3:1: expected 10 header lines before the rows (or none), found 2"},
        BadFile{"FresnelFitsNeither", "1 1 3 0.1 0.2 0.3 0.4\n1 400 3 0.1 0.2 0.3 0.4\n", true,
                ":2:3: receiver 400 fits neither of the laboratory's layouts (receivers up to 72 "
                "in 2001, up to 360 in 2005); give its layout in \"Fresnel transmitters, "
                "receivers\" and \"Fresnel radii\""},
        BadFile{"FresnelNoFacingReceiver", kFresnelHeader + "1 4 3 0.1 0.2 0.3 0.4\n", true,
                ": at 3 GHz, transmitter 1: no receiver that measured it faces it (within 10 "
                "degrees), so it cannot be calibrated at the facing receiver; calibrate by least "
                "squares"},
        BadFile{"FresnelZeroIncident", kFresnelHeader + "1 37 3 0.1 0.2 0 0\n", true,
                ": at 3 GHz, transmitter 1: the measured incident field is zero at the receiver "
                "facing it (37), so it cannot be calibrated"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that no run can use are refused before a byte is read: a device, a directory, a file
// (sparse here) one byte over the bound of 256 MiB.
struct UnusableFile {
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // gives the path
    const char* message;                                      // after the path
};

class RefusesAnUnusableFile : public MeasurementTest,
                              public ::testing::WithParamInterface<UnusableFile> {};

TEST_P(RefusesAnUnusableFile, WithinASecond) {
    const std::string path = GetParam().make(runtimeDir);
    AnswerModal<CMeasurementDlg>(dlg.get(), [&path](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(path), false, 8, 3);
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    QElapsedTimer clock;
    clock.start();
    PressOpenMeasurement();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text.toStdString(), path + GetParam().message);
    EXPECT_FALSE(dlg->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesAnUnusableFile,
    ::testing::Values(UnusableFile{"Device",
                                   [](const std::string&) { return std::string("/dev/zero"); },
                                   ": cannot be read: it is not a regular file"},
                      UnusableFile{"Directory", [](const std::string& dir) { return dir; },
                                   ": cannot be read: it is a directory"},
                      UnusableFile{"OverTheBound",
                                   [](const std::string& dir) {
                                       const std::string path = dir + "/huge.csv";
                                       std::ofstream{path};
                                       std::filesystem::resize_file(path, (256u << 20) + 1);
                                       return path;
                                   },
                                   ": cannot be read: it is larger than 256 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

// A frequency that the file does not hold: the library's message after the file's name, and no
// run.
TEST_F(MeasurementTest, AFrequencyThatTheFileDoesNotHoldIsNamed) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        TypeInto(FieldOf(dialog, QStringLiteral("Frequencies")), QStringLiteral("5"));
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3);
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    PressOpenMeasurement();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(
        seen.text.toStdString(),
        filePath + ": the measurement holds no frequency 5e+09 Hz; it holds 3e+09 Hz, 4e+09 Hz");
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_EQ(dlg->GetMeasurementRequest().frequencies, std::vector<double>{5e9});
}

// The laboratory layout typed over the file's in the dialog is the reader's: eight receivers
// refuse the file's thirteenth.
TEST_F(MeasurementTest, TheLayoutTypedIsTheReaders) {
    AnswerModal<CMeasurementDlg>(dlg.get(), [this](CMeasurementDlg* dialog) {
        FillMeasurementDialog(dialog, QString::fromStdString(filePath), true, 8, 3,
                              [](CMeasurementDlg* filled) {
                                  TypeInto(FieldOf(filled, QStringLiteral("Fresnel transmitters")),
                                           QStringLiteral("4, 8"));
                              });
    });
    MessageSeen seen;
    CloseMessageBox(dlg.get(), &seen);
    PressOpenMeasurement();
    EXPECT_EQ(seen.text.toStdString(), filePath + ":11:3: '13' is not a receiver from 1 to 8");
    EXPECT_EQ(dlg->GetMeasurementRequest().layout.receivers, 8);
}

// Choosing a file in the laboratory layout fills the layout's fields with what it settles, or
// empties them when it settles none; a value typed over them is the request's, and emptied
// fields leave the layout to the file.
struct ChosenFile {
    const char* name;
    std::function<void(const std::string& path)> write;
    const char* antennas;  // the fields once the file is chosen
    const char* radii;
};

void PrintTo(const ChosenFile& row, std::ostream* os) {
    *os << row.name;
}

class TheLayoutFields : public ::testing::TestWithParam<ChosenFile> {};

TEST_P(TheLayoutFields, AreFilledFromTheChosenFile) {
    const QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("chosen.txt")).toStdString();
    GetParam().write(path);
    CMeasurementDlg dialog(
        nullptr, MeasurementRequest{},
        [&path](QWidget*, const QString&, const QString&) { return QString::fromStdString(path); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* format = FieldOf<QComboBox>(&dialog, QStringLiteral("Format"));
    format->setFocus();
    QTest::keyClick(format, Qt::Key_End);
    QTest::mouseClick(Button(&dialog, QStringLiteral("Browse\u2026")), Qt::LeftButton);
    QLineEdit* antennas = FieldOf(&dialog, QStringLiteral("Fresnel transmitters"));
    QLineEdit* radii = FieldOf(&dialog, QStringLiteral("Fresnel radii"));
    EXPECT_EQ(antennas->text(), QString::fromUtf8(GetParam().antennas));
    EXPECT_EQ(radii->text(), QString::fromUtf8(GetParam().radii));

    TypeInto(radii, QStringLiteral("1.5, 1.6"));
    ClickDialogButton(&dialog, QDialogButtonBox::Ok);
    ASSERT_FALSE(dialog.isVisible());
    const map_files::FresnelOverrides& layout = dialog.GetRequest().layout;
    EXPECT_EQ(layout.txRadius, 1.5);
    EXPECT_EQ(layout.rxRadius, 1.6);
    EXPECT_EQ(layout.transmitters.has_value(), *GetParam().antennas != '\0');
    EXPECT_EQ(layout.receivers.has_value(), *GetParam().antennas != '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Files, TheLayoutFields,
    ::testing::Values(
        ChosenFile{"Campaign2001WithItsHeader",
                   [](const std::string& path) { WriteFresnelFile(path); }, "36, 72", "0.72, 0.76"},
        ChosenFile{"Campaign2005WithoutAHeader",
                   [](const std::string& path) { WriteFresnelFile(path, 0, k2005Scene); }, "8, 360",
                   "1.67, 1.67"},
        ChosenFile{"Campaign2005WithEighteenTransmitters",
                   [](const std::string& path) {
                       WriteFresnelFile(path, 0, {18, {1, 18}, 360, 1.67, 1.67, true});
                   },
                   "18, 360", "1.67, 1.67"},
        ChosenFile{"FitsNeither",
                   [](const std::string& path) {
                       std::ofstream(path) << "1 1 3 0.1 0.2 0.3 0.4\n1 400 3 0.1 0.2 0.3 0.4\n";
                   },
                   "", ""},
        ChosenFile{"Damaged",
                   [](const std::string& path) { std::ofstream(path) << "1 2 3 0.1 0.2\n"; }, "",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad setting is named in the "Error" box over the dialog, which stays open with what was
// typed; Cancel then leaves everything as it was.
struct BadSetting {
    const char* name;
    const char* field;  // the start of its label; empty: the file's field, left empty
    const char* text;
    const char* message;
};

class RefusesABadSetting : public MeasurementTest,
                           public ::testing::WithParamInterface<BadSetting> {};

TEST_P(RefusesABadSetting, NamingItAndKeepingTheDialog) {
    MessageSeen seen;
    bool stayed = false;
    AnswerModal<CMeasurementDlg>(dlg.get(), [&](CMeasurementDlg* dialog) {
        CloseMessageBox(dialog, &seen);
        // Every field but the one under test holds a good value; a row without a field leaves
        // the file's empty.
        if (*GetParam().field != '\0') {
            TypeInto(dialog->findChildren<QLineEdit*>().front(), QString::fromStdString(filePath));
            TypeInto(FieldOf(dialog, QString::fromUtf8(GetParam().field)),
                     QString::fromUtf8(GetParam().text));
        }
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        stayed = dialog->isVisible();
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    });
    PressOpenMeasurement();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text.toStdString(), GetParam().message);
    EXPECT_TRUE(dlg->GetMeasurementRequest().path.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusesABadSetting,
    ::testing::Values(
        BadSetting{"NoFile", "", "", "Choose the measurement's file."},
        BadSetting{"MeshZero", "Mesh", "0",
                   "\"Mesh\" must be a whole number from 1 to 256, not \"0\"."},
        BadSetting{"OneAntennaCount", "Fresnel transmitters", "36",
                   "\"Fresnel transmitters, receivers\" must be two whole numbers from 1 to "
                   "10000, or empty for the file's, not \"36\"."},
        BadSetting{"NegativeRadius", "Fresnel radii", "0.72, -1",
                   "\"Fresnel radii\" must be two lengths above 0 in metres, or empty for the "
                   "file's, not \"0.72, -1\"."},
        BadSetting{"SideWord", "Domain side", "wide",
                   "\"Domain side\" must be a length above 0 in metres, not \"wide\"."},
        BadSetting{"OneCentre", "Domain centre", "0.1",
                   "\"Domain centre\" must be two numbers x, y in metres, not \"0.1\"."},
        BadSetting{"FrequencyWord", "Frequencies", "3, x",
                   "\"Frequencies\" must be frequencies above 0 in GHz, separated by commas; "
                   "\"x\" is not one."},
        BadSetting{"NoIterations", "Iterations", "0",
                   "\"Iterations per frequency\" must be a whole number from 1 to 10000, not "
                   "\"0\"."},
        BadSetting{"NoiseWord", "Noise", "loud",
                   "\"Noise, SNR\" must be a number of dB, or empty when the noise is unknown, "
                   "not \"loud\"."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
