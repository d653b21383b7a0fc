#include "gui/wizardbar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <utility>
#include <vector>

namespace {

// Every activation callback, in order: the step and its flag at the time of the call.
struct CallbackLog {
    std::vector<std::pair<CWizardStep*, bool>> calls;

    static void Record(CWizardStep* step, void* data) {
        static_cast<CallbackLog*>(data)->calls.emplace_back(step, step->IsActive());
    }
};

class WizardBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        owner.resize(300, 1000);
        bar.Create(&owner);
        bar.SetWidth(300);
        bar.DockLeft();
        owner.show();
    }

    CWizardStep* NewStep(const QString& text) {
        auto* step = new CWizardStep;
        step->SetText(text);
        step->SetActivateCallback(&CallbackLog::Record);
        step->SetActivateData(&log);
        return step;
    }

    void Click(int y) { QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(150, y)); }

    QColor PixelAt(int x, int y) {
        const QImage image = bar.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(QPoint(qRound(x * ratio), qRound(y * ratio)));
    }

    CallbackLog log;
    QWidget owner;
    CWizardBar bar;
};

TEST_F(WizardBarTest, TheFirstStepAddedBecomesActiveWithOneCallback) {
    CWizardStep* first = NewStep("first");
    ASSERT_TRUE(bar.AddStep(first));
    EXPECT_EQ(bar.GetActiveStep(), first);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(first, true));

    CWizardStep* second = NewStep("second");
    ASSERT_TRUE(bar.AddStep(second));
    EXPECT_EQ(bar.GetActiveStep(), first);
    EXPECT_FALSE(second->IsActive());
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(WizardBarTest, AStepIsHeldOnce) {
    CWizardStep* step = NewStep("step");
    ASSERT_TRUE(bar.AddStep(step));
    EXPECT_FALSE(bar.AddStep(step));
    EXPECT_TRUE(bar.HasStep(step));
    EXPECT_EQ(bar.FindStep("step"), step);
    EXPECT_EQ(bar.FindStep("Step"), nullptr);
}

TEST_F(WizardBarTest, AClickOnTheSecondBandActivatesItsStepBeforeDeactivatingTheFirst) {
    CWizardStep* first = NewStep("first");
    CWizardStep* second = NewStep("second");
    bar.AddStep(first);
    bar.AddStep(second);
    log.calls.clear();

    Click(850);

    EXPECT_EQ(bar.GetActiveStep(), second);
    const std::vector<std::pair<CWizardStep*, bool>> expected = {{second, true}, {first, false}};
    EXPECT_EQ(log.calls, expected);
}

TEST_F(WizardBarTest, EveryClickAboveTheSecondBandLandsOnTheFirstStep) {
    CWizardStep* first = NewStep("first");
    CWizardStep* second = NewStep("second");
    bar.AddStep(first);
    bar.AddStep(second);
    bar.SetActiveStep(second);
    log.calls.clear();

    Click(30);

    EXPECT_EQ(bar.GetActiveStep(), first);
    const std::vector<std::pair<CWizardStep*, bool>> expected = {{first, true}, {second, false}};
    EXPECT_EQ(log.calls, expected);
}

TEST_F(WizardBarTest, AClickOnTheActiveStepOrBeyondTheLastBandDoesNothing) {
    CWizardStep* first = NewStep("first");
    bar.AddStep(first);
    log.calls.clear();

    Click(150);
    Click(850);

    EXPECT_EQ(bar.GetActiveStep(), first);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(WizardBarTest, RemovingTheActiveStepHandsActivationToTheFirstRemaining) {
    CWizardStep* first = NewStep("first");
    CWizardStep* second = NewStep("second");
    bar.AddStep(first);
    bar.AddStep(second);

    ASSERT_TRUE(bar.RemoveStep(first));
    const std::unique_ptr<CWizardStep> removed(first);

    EXPECT_EQ(bar.GetActiveStep(), second);
    EXPECT_TRUE(second->IsActive());
    EXPECT_FALSE(bar.HasStep(first));
    EXPECT_FALSE(bar.RemoveStep(first));
    EXPECT_FALSE(bar.NextStep());
}

TEST_F(WizardBarTest, NextStepMovesToTheFollowingStep) {
    CWizardStep* first = NewStep("first");
    CWizardStep* second = NewStep("second");
    bar.AddStep(first);
    bar.AddStep(second);

    EXPECT_TRUE(bar.NextStep());
    EXPECT_EQ(bar.GetActiveStep(), second);
    EXPECT_FALSE(bar.NextStep());
}

TEST_F(WizardBarTest, TheBackgroundIsGreyWithAStripThatDarkensTowardsTheRightEdge) {
    EXPECT_EQ(PixelAt(150, 50), QColor(150, 150, 150));
    EXPECT_EQ(PixelAt(270, 500), QColor(150, 150, 150));
    // The strip runs from 150 at x = 280 to 100 at x = 300: 125 at its middle.
    const QColor middle = PixelAt(290, 500);
    EXPECT_NEAR(middle.red(), 125, 2);
    EXPECT_EQ(middle.red(), middle.blue());
    EXPECT_LT(PixelAt(299, 500).red(), 104);
}

bool HasLightPixel(const QImage& image, const QRect& area) {
    const qreal ratio = image.devicePixelRatio();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(QPoint(qRound(x * ratio), qRound(y * ratio))).red() > 200) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(WizardBarTest, StepTextIsDrawnInItsBandAndAnEmptyTitleIsNotDrawn) {
    bar.AddStep(NewStep("Korvane"));
    const QImage image = bar.grab().toImage();
    EXPECT_TRUE(HasLightPixel(image, QRect(20, 115, 200, 25)));
    EXPECT_FALSE(HasLightPixel(image, QRect(20, 30, 260, 40)));

    bar.SetTitle("Title");
    EXPECT_TRUE(HasLightPixel(bar.grab().toImage(), QRect(20, 30, 260, 40)));
}

}  // namespace
