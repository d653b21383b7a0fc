/*
 * Drives a CInverseParamBar with synthetic mouse and key events and checks its layout, its choice
 * lists, its enabled states and the requests it makes. The fixture puts the panel in a parent
 * widget that records requests, and the tests find controls by a point in panel coordinates. A
 * request reaches the record only once posted events are delivered, so a test presses a button,
 * calls sendPostedEvents() and then compares the record. The two lists and the mesh texts are
 * tables of rows, each run through one shared test body.
 */
#include "gui/parambar.h"
#include "korvane/korvane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <utility>
#include <vector>

#include "gui/textlabel.h"
#include "modal.h"

namespace {

// The panel's parent: notes every request that reaches it.
class RequestRecorder : public QWidget {
  public:
    // Kept in order of arrival, so one comparison of the whole vector checks the kind, the value,
    // the order and the number of requests.
    std::vector<std::pair<QEvent::Type, long>> requests;

  protected:
    // Qt delivers events of user-defined types here. The type is tested first because the
    // static_cast is valid only for an event that really is a CGuiRequestEvent.
    void customEvent(QEvent* event) override {
        if (event->type() == WM_GUI_MESH || event->type() == WM_GUI_RUN ||
            event->type() == WM_GUI_STOP) {
            requests.emplace_back(event->type(),
                                  static_cast<CGuiRequestEvent*>(event)->GetLParam());
        }
    }
};

class ParamBarTest : public ::testing::Test {
  protected:
    // The owner is shown last: the panel and its controls become visible along with it, and
    // childAt() finds only visible widgets.
    void SetUp() override {
        owner.resize(300, 400);
        bar.Create(&owner);
        bar.SetBounds(QRect(0, 0, 300, 400));
        owner.show();
    }

    // Gives null both when no control lies at the point and when the control there is of another
    // type, so a lookup also checks the kind of control.
    template <typename T>
    T* ControlAt(int x, int y) {
        return qobject_cast<T*>(bar.childAt(x, y));
    }

    // Selects all and deletes before typing, so that an empty text really leaves the field empty
    // instead of its default. A failed ASSERT_NE leaves only this helper, and the calling test
    // goes on.
    void Type(int fieldX, int fieldY, const QString& text) {
        auto* field = ControlAt<QLineEdit>(fieldX, fieldY);
        ASSERT_NE(field, nullptr);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // x = 150 lies within the button column, 110 to 189, so the height alone picks the button: 230
    // hits Mesh (220 to 239) and 270 hits Run (260 to 279).
    void Press(int buttonY) {
        auto* button = ControlAt<QPushButton>(150, buttonY);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared before bar so that it is destroyed after it. In the other order the parent would
    // try to delete a child that is a member and not on the heap.
    RequestRecorder owner;
    CInverseParamBar bar;
};

TEST_F(ParamBarTest, ControlsStandAtTheirPlaces) {
    const struct {
        QRect rect;
        QString text;
    } labels[] = {{{10, 100, 80, 20}, "Wavelength"},
                  {{10, 140, 80, 20}, "Mesh desity"},
                  {{10, 180, 80, 20}, "Max Iterations"},
                  {{10, 300, 80, 20}, "Method"},
                  {{10, 340, 80, 20}, "Model"}};
    for (const auto& label : labels) {
        // Looks the control up at the centre of its expected place, (49, 109) for the first label,
        // and then compares the exact geometry, since a shifted control could still cover that
        // point.
        auto* control = ControlAt<CTextLabel>(label.rect.center().x(), label.rect.center().y());
        ASSERT_NE(control, nullptr) << label.text.toStdString();
        EXPECT_EQ(control->geometry(), label.rect);
        EXPECT_EQ(control->GetText(), label.text);
    }
    const struct {
        QRect rect;
        QString text;
    } fields[] = {
        {{110, 100, 80, 20}, "0.25"}, {{110, 140, 80, 20}, "4"}, {{110, 180, 80, 20}, "2000"}};
    for (const auto& field : fields) {
        auto* control = ControlAt<QLineEdit>(field.rect.center().x(), field.rect.center().y());
        ASSERT_NE(control, nullptr) << field.text.toStdString();
        EXPECT_EQ(control->geometry(), field.rect);
        EXPECT_EQ(control->text(), field.text);
    }
    const struct {
        QRect rect;
        QString text;
    } buttons[] = {{{110, 220, 80, 20}, "Mesh"}, {{110, 260, 80, 20}, "Run"}};
    for (const auto& button : buttons) {
        auto* control = ControlAt<QPushButton>(button.rect.center().x(), button.rect.center().y());
        ASSERT_NE(control, nullptr) << button.text.toStdString();
        EXPECT_EQ(control->geometry(), button.rect);
        EXPECT_EQ(control->text(), button.text);
    }
}

// The two lists under the buttons, one row apart: each holds its entries in order, starts on the
// first, and a click then the down key choose the second.
struct ChoiceRow {
    const char* name;
    int y;  // a point inside the list
    std::vector<QString> entries;
    // Runs parallel to entries: values[0] is expected at the start and values[1] after the Down
    // key.
    std::vector<int> values;  // what the panel reports for each entry
    // A pointer to the panel's getter, which lets one test body serve both lists.
    int (CInverseParamBar::*chosen)() const;
};

// GoogleTest finds this overload by argument type and prints the name in place of the row's raw
// bytes.
void PrintTo(const ChoiceRow& row, std::ostream* os) {
    *os << row.name;
}

class Choice : public ParamBarTest, public ::testing::WithParamInterface<ChoiceRow> {};

TEST_P(Choice, StandsUnderTheButtonsAndIsItsFirstEntryUnlessChanged) {
    const ChoiceRow& row = GetParam();
    auto* list = ControlAt<QComboBox>(150, row.y);
    ASSERT_NE(list, nullptr);
    // The Run button's row ends at 279, so the list must start below it.
    EXPECT_GT(list->geometry().top(), 280);
    // The row's y is the list's middle: 310 gives a top of 298 and 350 a top of 338, both 24 high.
    EXPECT_EQ(list->geometry(), QRect(110, row.y - 12, 120, 24));
    EXPECT_TRUE(bar.rect().contains(list->geometry()));
    for (QWidget* other : bar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != list && other->isVisible()) {
            EXPECT_FALSE(other->geometry().intersects(list->geometry()))
                << other->metaObject()->className();
        }
    }
    // Must stop the test on a mismatch, because the loop below indexes row.entries by the list's
    // own count.
    ASSERT_EQ(list->count(), static_cast<int>(row.entries.size()));
    for (int k = 0; k < list->count(); ++k) {
        EXPECT_EQ(list->itemText(k), row.entries[k]);
    }
    EXPECT_EQ(list->currentText(), row.entries[0]);
    EXPECT_EQ((bar.*row.chosen)(), row.values[0]);

    QTest::mouseClick(list, Qt::LeftButton);
    // Escape closes the popup without choosing, so the Down key sent next moves the closed list
    // from its first entry to its second.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        QTest::keyClick(popup, Qt::Key_Escape);
    }
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), row.entries[1]);
    EXPECT_EQ((bar.*row.chosen)(), row.values[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Choice,
    ::testing::Values(ChoiceRow{"Method",
                                310,
                                {"Search", "Gauss-Newton", "DBIM", "Born", "BIM", "CSI", "MR-CSI",
                                 "SOM"},
                                {KORVANE_METHOD_SEARCH, KORVANE_METHOD_GAUSS_NEWTON,
                                 KORVANE_METHOD_DBIM, KORVANE_METHOD_BORN, KORVANE_METHOD_BIM,
                                 KORVANE_METHOD_CSI, KORVANE_METHOD_MR_CSI, KORVANE_METHOD_SOM},
                                &CInverseParamBar::GetMethod},
                      ChoiceRow{"Model",
                                350,
                                {"Specified", "Physical"},
                                {KORVANE_MODEL_SPECIFIED, KORVANE_MODEL_PHYSICAL},
                                &CInverseParamBar::GetModel}),
    [](const auto& info) { return std::string(info.param.name); });

// The mesh field and its caption say which sizes the field takes: the mesh view's cells of 16
// bytes fit in 1 GiB up to 8192 x 8192.
TEST_F(ParamBarTest, TheMeshFieldSaysWhichSizesItTakes) {
    // The limit follows from 16 x 8192 x 8192 = 2^30 bytes, exactly 1 GiB.
    auto* field = ControlAt<QLineEdit>(150, 150);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->toolTip().startsWith("The mesh's side N, from 1 to 8192: N x N cells."))
        << field->toolTip().toStdString();
    EXPECT_TRUE(field->toolTip().contains("memory"));
    EXPECT_EQ(bar.childAt(50, 150)->toolTip(), field->toolTip());
}

TEST_F(ParamBarTest, TheBackgroundIsGrey) {
    // The grabbed image is in device pixels, so the points are scaled: at a ratio of 2, (150, 50)
    // is read at (300, 100). Both points lie clear of the controls, one above the first row and
    // one to the right of the lists.
    const QImage image = bar.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(QPoint(qRound(150 * ratio), qRound(50 * ratio))),
              QColor(150, 150, 150));
    EXPECT_EQ(image.pixelColor(QPoint(qRound(250 * ratio), qRound(350 * ratio))),
              QColor(150, 150, 150));
}

TEST_F(ParamBarTest, RunIsPostedWithoutAnyCheck) {
    Type(150, 110, "");
    Type(150, 150, "");
    Type(150, 190, "");
    Press(270);
    // The click has only queued the request; the recorder sees it when sendPostedEvents() runs.
    EXPECT_TRUE(owner.requests.empty()) << "the request must be posted, not sent";
    QCoreApplication::sendPostedEvents();
    const std::vector<std::pair<QEvent::Type, long>> expected = {{WM_GUI_RUN, 0}};
    EXPECT_EQ(owner.requests, expected);
}

TEST_F(ParamBarTest, DuringARunOnlyStopTakesInputUntilTheSolverHasReturned) {
    const auto enabled = [this] {
        std::vector<bool> states;
        for (QWidget* control : bar.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            states.push_back(control->isEnabled());
        }
        return states;
    };
    auto* run = ControlAt<QPushButton>(150, 270);
    ASSERT_NE(run, nullptr);
    // Counts the panel's direct children except the Run button, labels included, so the check
    // below demands that the captions be disabled too.
    const std::size_t others = enabled().size() - 1;

    bar.SetRunning(true, true);
    EXPECT_EQ(run->text(), "Stop");
    EXPECT_TRUE(run->isEnabled());
    const std::vector<bool> states = enabled();
    EXPECT_EQ(static_cast<std::size_t>(std::count(states.begin(), states.end(), false)), others);
    Press(270);
    QCoreApplication::sendPostedEvents();

    // Still running, but stopping is no longer offered: the button reads "Run" again yet stays
    // disabled until the first flag drops as well.
    bar.SetRunning(true, false);
    EXPECT_EQ(run->text(), "Run");
    EXPECT_FALSE(run->isEnabled());

    bar.SetRunning(false, false);
    EXPECT_EQ(enabled(), std::vector<bool>(others + 1, true));
    Press(270);
    QCoreApplication::sendPostedEvents();
    const std::vector<std::pair<QEvent::Type, long>> expected = {{WM_GUI_STOP, 0}, {WM_GUI_RUN, 0}};
    EXPECT_EQ(owner.requests, expected);
}

struct MeshCase {
    const char* text;
    long posted;  // 0: refused with a message
    // Compared as a prefix of the box's text; empty for the accepted sizes.
    const char* message;
};

void PrintTo(const MeshCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class MeshButton : public ParamBarTest, public ::testing::WithParamInterface<MeshCase> {};

TEST_P(MeshButton, PostsThePositiveSizeOrRefusesWithAMessage) {
    const MeshCase& c = GetParam();
    Type(150, 150, c.text);
    MessageSeen seen;
    // The answer must be armed before the press: the message box runs its own event loop inside
    // the click, and Press() returns only after the poll has closed the box.
    if (c.posted == 0) {
        CloseMessageBox(&owner, &seen);
    }
    Press(230);
    EXPECT_TRUE(owner.requests.empty()) << "the request must be posted, not sent";
    QCoreApplication::sendPostedEvents();

    if (c.posted == 0) {
        EXPECT_TRUE(owner.requests.empty());
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.caption, "Error");
        EXPECT_TRUE(seen.text.startsWith(c.message)) << seen.text.toStdString();
    } else {
        const std::vector<std::pair<QEvent::Type, long>> expected = {{WM_GUI_MESH, c.posted}};
        EXPECT_EQ(owner.requests, expected);
        EXPECT_EQ(seen.count, 0);
    }
}

// A leading number counts and the rest is dropped, so "12abc" posts 12. The refusals state the
// memory at 16 bytes a cell: 8193 x 8193 takes 1,074,003,984 bytes, just over the limit and shown
// as 1.0 GiB, and 100000 x 100000 takes 1.6e11 bytes, or 149.0 GiB. The twenty-digit text exceeds
// even a 64-bit integer and has a message of its own that repeats the digits as typed.
INSTANTIATE_TEST_SUITE_P(
    Texts, MeshButton,
    ::testing::Values(MeshCase{"4", 4, ""}, MeshCase{"12abc", 12, ""}, MeshCase{" 7", 7, ""},
                      MeshCase{"+9", 9, ""}, MeshCase{"8192", 8192, ""},
                      MeshCase{"abc", 0, "Bad parameter"}, MeshCase{"0", 0, "Bad parameter"},
                      MeshCase{"-3", 0, "Bad parameter"}, MeshCase{"", 0, "Bad parameter"},
                      MeshCase{"8193", 0, "A mesh of 8193 x 8193 cells would need 1.0 GiB"},
                      MeshCase{"100000", 0, "A mesh of 100000 x 100000 cells would need 149.0 GiB"},
                      MeshCase{"99999999999999999999", 0,
                               "The mesh size 99999999999999999999 is too large"}));

}  // namespace
