/*
 * Tests the permittivity dialog on its own: its layout, the text it opens with and the value it
 * holds after the user leaves. DoModal does not return while the dialog is open, so a test first
 * creates a ModalAnswer, whose callback types and leaves from inside the dialog's event loop. Once
 * DoModal returns, the dialog object still exists and is asked for its result. The layout and
 * opening checks skip DoModal and look at the constructed dialog.
 */
#include "gui/permittivitydlg.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "modalanswer.h"

namespace {

QLineEdit* Field(QWidget* dialog) {
    return dialog->findChild<QLineEdit*>();
}

// What the user does in the dialog: replace the field's text (unless typed is null), then leave
// with "OK", "Cancel", Escape or the close button.
enum class Leave { Ok, Cancel, Escape, Close };

struct DialogCase {
    const char* name;
    double opened;
    const char* typed;
    Leave leave;
    bool cancelled;
    double value;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs while DoModal is waiting, so each way of leaving has to end the dialog, or the test would
// hang.
void Answer(QWidget* dialog, const char* typed, Leave leave) {
    if (typed != nullptr) {
        QLineEdit* field = Field(dialog);
        // Selecting all first makes the typed text replace the opening value instead of being
        // added to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromUtf8(typed));
    }
    switch (leave) {
        case Leave::Ok:
            QTest::mouseClick(Button(dialog, QStringLiteral("OK")), Qt::LeftButton);
            break;
        case Leave::Cancel:
            QTest::mouseClick(Button(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
            break;
        case Leave::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Leave::Close:
            // Takes the same path as the window's close button, which a test cannot click because
            // the window system draws it.
            dialog->close();
            break;
    }
}

TEST(PermittivityDlg, IsTheConfigDialogLaidOutFromItsTemplate) {
    CPermittivityDlg dialog(1.0, nullptr);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Config"));
    // An assertion that stops the test, because the next line uses the pointer; the two button
    // checks do the same.
    ASSERT_NE(dialog.findChild<QGroupBox*>(), nullptr);
    EXPECT_EQ(dialog.findChild<QGroupBox*>()->title(), QStringLiteral("Permittivity"));
    ASSERT_NE(Button(&dialog, QStringLiteral("OK")), nullptr);
    ASSERT_NE(Button(&dialog, QStringLiteral("Cancel")), nullptr);
    EXPECT_TRUE(Button(&dialog, QStringLiteral("OK"))->isDefault());

    // 8-point Liberation Sans has base units of 6 x 12 pixels: a dialog unit is 6/4 pixel
    // across and 12/8 pixel down, rounded to the nearest pixel.
    EXPECT_EQ(dialog.size(), QSize(389, 165));  // 259 x 110 units
    EXPECT_EQ(Button(&dialog, QStringLiteral("OK"))->geometry(), QRect(215, 134, 75, 21));
    EXPECT_EQ(Button(&dialog, QStringLiteral("Cancel"))->geometry(), QRect(300, 134, 75, 21));
    EXPECT_EQ(dialog.findChild<QGroupBox*>()->geometry(), QRect(11, 11, 365, 105));
    EXPECT_EQ(Field(&dialog)->geometry(), QRect(23, 33, 138, 21));
}

TEST(PermittivityDlg, ShowsTheValueItWasOpenedWith) {
    // The temporary dialog lives until the comparison is done, and text() returns a copy, so
    // nothing dangles.
    EXPECT_EQ(Field(std::make_unique<CPermittivityDlg>(1.0, nullptr).get())->text(),
              QStringLiteral("1.000000000"));
    EXPECT_EQ(Field(std::make_unique<CPermittivityDlg>(12.5, nullptr).get())->text(),
              QStringLiteral("12.50000000"));
}

TEST(PermittivityDlg, IsCancelledUntilLeftWithOk) {
    CPermittivityDlg dialog(2.5, nullptr);
    // Cancelled is the starting state and OK clears it, so a dialog that was never run reports the
    // value it was opened with.
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(dialog.GetValue(), 2.5);
}

class PermittivityDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(PermittivityDialog, GivesWhatTheUserConfirmed) {
    const DialogCase& c = GetParam();
    CPermittivityDlg dialog(c.opened, nullptr);
    const ModalAnswer answer([&c](QWidget* shown) { Answer(shown, c.typed, c.leave); });

    dialog.DoModal();

    // Fails if DoModal came back without a modal window having been shown, when the other checks
    // might still pass for a cancelled case.
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(dialog.IsCancelled(), c.cancelled);
    EXPECT_EQ(dialog.GetValue(), c.value);
}

// The cancelling rows type 3.5 to prove that it is dropped and 1.5 is kept. "abc" gives 0.0 here:
// the dialog hands on what it read, and turning values of one or less into background is left to
// the mesh view.
INSTANTIATE_TEST_SUITE_P(
    PermittivityDlg, PermittivityDialog,
    ::testing::Values(
        DialogCase{"OkTakesTheTypedNumber", 1.0, "3.5", Leave::Ok, false, 3.5},
        DialogCase{"OkWithTheShownTextKeepsTheValue", 2.5, nullptr, Leave::Ok, false, 2.5},
        DialogCase{"LettersOnlyGiveZero", 1.0, "abc", Leave::Ok, false, 0.0},
        DialogCase{"ANumberFollowedByLettersGivesTheNumber", 1.0, "2.5 cells", Leave::Ok, false,
                   2.5},
        DialogCase{"AnExponentIsRead", 1.0, "2e1", Leave::Ok, false, 20.0},
        DialogCase{"CancelKeepsTheOpeningValue", 1.5, "3.5", Leave::Cancel, true, 1.5},
        DialogCase{"EscapeKeepsTheOpeningValue", 1.5, "3.5", Leave::Escape, true, 1.5},
        DialogCase{"TheCloseButtonKeepsTheOpeningValue", 1.5, "3.5", Leave::Close, true, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PermittivityDlg, RewritesTheFieldWithTheTakenValueOnOk) {
    CPermittivityDlg dialog(1.0, nullptr);
    const ModalAnswer answer([](QWidget* shown) { Answer(shown, "  2e1x", Leave::Ok); });
    dialog.DoModal();
    // "  2e1x" is read as 20 and written back in ten digits, so the field shows the number taken
    // and not the text typed.
    EXPECT_EQ(Field(&dialog)->text(), QStringLiteral("20.00000000"));
}

TEST(PermittivityDlg, ReturnIsTheDefaultOk) {
    CPermittivityDlg dialog(1.0, nullptr);
    const ModalAnswer answer([](QWidget* shown) {
        QLineEdit* field = Field(shown);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("4"));
        // Sent to the field and not to a button: QDialog passes Return on to its default button,
        // which must be OK.
        QTest::keyClick(field, Qt::Key_Return);
    });
    dialog.DoModal();
    EXPECT_FALSE(dialog.IsCancelled());
    EXPECT_EQ(dialog.GetValue(), 4.0);
}

}  // namespace
