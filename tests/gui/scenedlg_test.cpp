// "Scene…": what it sets reaches the library's settings of the next physical run, a bad value is
// named in the "Error" box with the dialog kept open, and without it a physical run is today's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "gui/guidlg.h"
#include "gui/imagedlg.h"
#include "gui/scenedlg.h"
#include "modal.h"
#include "workbench.h"

namespace {

// The workbench with a solver that notes the settings and the receivers of its run and returns
// the background, on a 2 x 2 map opened from a file.
class SceneTest : public WorkbenchTest {
  protected:
    void SetUp() override {
        WorkbenchTest::SetUp();
        dlg = std::make_unique<CGuiDlg>(
            [this](mxArray* const inputs[6], const KorvaneRunSettings& s) -> mxArray* {
                settings = s;
                receivers = *mclGetPr(inputs[4]);
                const auto cells =
                    static_cast<std::size_t>(*mclGetPr(inputs[0]) * *mclGetPr(inputs[0]));
                mxArray* ret = mclCreateDoubleMatrix(1, cells, mxREAL);
                std::fill(mclGetPr(ret), mclGetPr(ret) + cells, 1.0);
                return ret;
            },
            std::chrono::milliseconds(20));
        ShowDialog();
        const std::string map = runtimeDir + "/map.txt";
        std::ofstream(map) << "1 2\n1 1\n";
        ASSERT_TRUE(dlg->OpenMap(QString::fromStdString(map)));
    }

    // Gauss-Newton on the physical model, chosen with the keyboard.
    void ChoosePhysicalGaussNewton() {
        for (const int y : {311, 351}) {
            auto* list = PanelControlAt<QComboBox>(150, y);
            ASSERT_NE(list, nullptr);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_End);
        }
    }

    // Runs and closes the result view.
    void RunAndCloseTheResult() {
        AnswerModal<CImageDlg>(dlg.get(),
                               [](CImageDlg* image) { QTest::keyClick(image, Qt::Key_Escape); });
        Run();
    }

    void PressScene() { Press(391); }

    KorvaneRunSettings settings{};
    double receivers = 0;
};

TEST_F(SceneTest, ItsValuesReachTheNextPhysicalRun) {
    AnswerModal<CSceneDlg>(dlg.get(), [](CSceneDlg* scene) {
        TypeOver(SceneField(scene, QStringLiteral("Domain side")), QStringLiteral("0.8"));
        TypeOver(SceneField(scene, QStringLiteral("Receivers")), QStringLiteral("32"));
        TypeOver(SceneField(scene, QStringLiteral("Receivers' radius")), QStringLiteral("2.5"));
        TypeOver(SceneField(scene, QStringLiteral("Incidences")), QStringLiteral("8"));
        TypeOver(SceneField(scene, QStringLiteral("Frequency (GHz)")), QStringLiteral("1.2"));
        TypeOver(SceneField(scene, QStringLiteral("Noise, SNR (dB)")), QStringLiteral("30"));
        TypeOver(SceneField(scene, QStringLiteral("Data mesh, times finer")), QStringLiteral("3"));
        ClickDialogButton(scene, QDialogButtonBox::Ok);
    });
    PressScene();
    ChoosePhysicalGaussNewton();
    RunAndCloseTheResult();
    EXPECT_EQ(settings.model, KORVANE_MODEL_PHYSICAL);
    EXPECT_EQ(settings.side, 0.8);
    EXPECT_EQ(receivers, 32);
    EXPECT_EQ(settings.radius, 2.5);
    EXPECT_EQ(settings.incidences, 8);
    EXPECT_EQ(settings.frequency, 1.2e9);
    EXPECT_EQ(settings.snrDb, 30);
    EXPECT_EQ(settings.dataRefinement, 3);
}

TEST_F(SceneTest, WithoutItAPhysicalRunIsTodays) {
    ChoosePhysicalGaussNewton();
    RunAndCloseTheResult();
    EXPECT_EQ(settings.model, KORVANE_MODEL_PHYSICAL);
    EXPECT_EQ(settings.side, 0);
    EXPECT_EQ(receivers, 25);
    EXPECT_EQ(settings.radius, 0);
    EXPECT_EQ(settings.incidences, KORVANE_PHYSICAL_INCIDENCES);
    EXPECT_EQ(settings.frequency, 0);
    EXPECT_EQ(settings.snrDb, std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings.dataRefinement, 1);
    EXPECT_EQ(settings.polarisation, KORVANE_POLARISATION_TM);
}

// "TE" chosen under "Polarisation" with the keyboard reaches the run, the result's object line
// says so, and the next opening shows TE again.
TEST_F(SceneTest, TeChosenReachesTheRunAndItsResultSaysSo) {
    QString offered;
    AnswerModal<CSceneDlg>(dlg.get(), [&offered](CSceneDlg* scene) {
        auto* polarisation = SceneField<QComboBox>(scene, QStringLiteral("Polarisation"));
        ASSERT_NE(polarisation, nullptr);
        offered = polarisation->currentText();
        polarisation->setFocus();
        QTest::keyClick(polarisation, Qt::Key_Down);
        ClickDialogButton(scene, QDialogButtonBox::Ok);
    });
    PressScene();
    EXPECT_EQ(offered, QStringLiteral("TM (E along the axis)"));
    ChoosePhysicalGaussNewton();
    QString objectLine;
    AnswerModal<CImageDlg>(dlg.get(), [&objectLine](CImageDlg* image) {
        const QList<QLabel*> lines = image->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        objectLine = lines.size() == 2 ? lines[1]->text() : QString();
        QTest::keyClick(image, Qt::Key_Escape);
    });
    Run();
    EXPECT_EQ(settings.polarisation, KORVANE_POLARISATION_TE);
    EXPECT_TRUE(objectLine.startsWith(QStringLiteral("position error ")))
        << objectLine.toStdString();
    EXPECT_TRUE(
        objectLine.endsWith(QStringLiteral(" %; polarisation: TE, E along the receivers' circle")))
        << objectLine.toStdString();
    AnswerModal<CSceneDlg>(dlg.get(), [&offered](CSceneDlg* scene) {
        offered = SceneField<QComboBox>(scene, QStringLiteral("Polarisation"))->currentText();
        ClickDialogButton(scene, QDialogButtonBox::Cancel);
    });
    PressScene();
    EXPECT_EQ(offered, QStringLiteral("TE (H along the axis)"));
}

struct BadScene {
    const char* name;
    const char* field;  // its label
    const char* text;
    const char* message;
};

class RefusesABadScene : public SceneTest, public ::testing::WithParamInterface<BadScene> {};

TEST_P(RefusesABadScene, NamingTheFieldAndKeepingTheDialog) {
    MessageSeen seen;
    bool stayed = false;
    AnswerModal<CSceneDlg>(dlg.get(), [&](CSceneDlg* scene) {
        CloseMessageBox(scene, &seen);
        TypeOver(SceneField(scene, QString::fromUtf8(GetParam().field)),
                 QString::fromUtf8(GetParam().text));
        ClickDialogButton(scene, QDialogButtonBox::Ok);
        stayed = scene->isVisible();
        ClickDialogButton(scene, QDialogButtonBox::Cancel);
    });
    PressScene();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, QStringLiteral("Error"));
    EXPECT_EQ(seen.text.toStdString(), GetParam().message);
    EXPECT_EQ(dlg->GetScene().receivers, 25);
    EXPECT_EQ(dlg->GetScene().snrDb, std::numeric_limits<double>::infinity());
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusesABadScene,
    ::testing::Values(
        BadScene{"ReceiversNotANumber", "Receivers", "x",
                 "\"Receivers\" must be a whole number from 1 to 10000, not \"x\"."},
        BadScene{"NegativeSide", "Domain side", "-1",
                 "\"Domain side\" must be a length above 0, or empty for one wavelength, not "
                 "\"-1\"."},
        BadScene{"NoiseWord", "Noise, SNR (dB)", "loud",
                 "\"Noise, SNR\" must be a number of dB, or empty for no noise, not \"loud\"."},
        BadScene{"RefinementZero", "Data mesh, times finer", "0",
                 "\"Data mesh, times finer\" must be a whole number from 1 (the mesh itself) to "
                 "16, not \"0\"."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
