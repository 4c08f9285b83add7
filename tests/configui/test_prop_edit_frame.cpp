// The property tree editor with its in-place editors: each kind's round trip through the
// editor, the degree-sign rule, keyboard moves between rows and the modified state.

#include "configui/PropTreeModel.h"
#include "configui/ui/CheckedComboBox.h"
#include "configui/ui/PropertyEditLink.h"
#include "configui/ui/propEditFrame.h"
#include "model/ValueFormat.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// The kind is narrowed to a byte, and the name text fills both name fields of the row.
TpropTreeEl Setting(int kind, const QString &value, const QString &name, TvalDescArray choices = {}) {
    return {static_cast<std::uint8_t>(kind), value, name, name, std::move(choices)};
}

// Every choice starts with zero flags, so none is selected unless a test sets kChoiceSelected
// itself.
TvalDescArray Choices(std::initializer_list<const char *> texts) {
    TvalDescArray out;
    for (const char *t : texts) out.push_back({0, QString::fromLatin1(t)});
    return out;
}

// Typing at the end of the editor's text (an editor opens with its text selected).
void Append(QWidget *w, const QString &text) {
    // The editor opens with its text selected. Without End, the keys would replace the stored
    // value instead of appending to it.
    QTest::keyClick(w, Qt::Key_End);
    QTest::keyClicks(w, text);
}

// The editor's own typing widget: the line edit of an editable combo, else the editor.
QWidget *TypingTarget(QWidget *editor) {
    // An editable combo takes keys in its line edit. A non-editable combo has no lineEdit, so it
    // gets the keys itself.
    if (auto *combo = qobject_cast<QComboBox *>(editor); combo && combo->lineEdit()) return combo->lineEdit();
    return editor;
}

class PropEditFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The separator is fixed to '.' so that float texts such as "2.5" compare as written,
        // whatever the locale.
        SetDecimalSeparator(QLatin1Char('.'));
        frame.resize(400, 300);
        // Each OnModified call is recorded in order, so a test can check both whether the host was
        // told and the last state it was given.
        frame.OnModified = [this](bool m) { modifiedCalls.push_back(m); };
        frame.show();
    }
    void Fill(TpropTreeArray settings, TpropTreeArray more = {}) {
        // Clear, then fill the categories, then Rebuild, then allow editing. The recorded calls
        // are emptied last, so a test sees only the calls caused by its own edits.
        frame.Clear();
        frame.Categories.push_back({QStringLiteral("First"), std::move(settings)});
        if (!more.empty()) frame.Categories.push_back({QStringLiteral("Second"), std::move(more)});
        frame.Rebuild();
        frame.SetEditingAllowed(true);
        modifiedCalls.clear();
    }
    QWidget *Open(int category, int row) {
        frame.SelectSetting(category, row);
        // Events are processed before ActiveEditor is read, so any editor opened by the selection
        // is in place when the test asks for it.
        QApplication::processEvents();
        return frame.ActiveEditor();
    }
    // This reads the value cell's display text, which can differ from the stored Value: a masked
    // row shows "****" and a date row shows today.
    QString Shown(int category, int row) const { return frame.Model()->ValueIndex(category, row).data().toString(); }

    TpropEditFr frame;
    std::vector<bool> modifiedCalls;
};

}  // namespace

TEST_F(PropEditFrame, EveryKindRoundTripsThroughItsEditor) {
    struct Case {
        int kind;
        QString value;
        TvalDescArray choices;
        std::function<void(QWidget *)> act;  // what the operator does in the editor
        QString stored;
    };
    // The date editor opens on today's date, not on the stored 1999-01-01. The expected text is
    // computed once, before the cases run.
    const QString today = DateText(QDate::currentDate());
    const std::vector<Case> cases = {
        {1, QStringLiteral("abc"), {}, [](QWidget *e) { Append(e, QStringLiteral("d")); }, QStringLiteral("abcd")},
        {2, QStringLiteral("pw"), {}, [](QWidget *e) { Append(e, QStringLiteral("x")); }, QStringLiteral("pwx")},
        {3, QStringLiteral("b"), Choices({"a", "b"}),
         [](QWidget *e) {
             // The editable combo preselects the index of the stored "b", which is 1. Typed text
             // goes through its line edit and is stored as "bz".
             EXPECT_EQ(qobject_cast<QComboBox *>(e)->currentIndex(), 1);
             QTest::keyClicks(TypingTarget(e), QStringLiteral("z"));
         },
         QStringLiteral("bz")},
        {4, QStringLiteral("y"), Choices({"x", "y", "z"}),
         [](QWidget *e) {
             auto *c = qobject_cast<QComboBox *>(e);
             // A kind-4 list cannot be typed into, so the only way to change it is to choose an
             // index: index 2 stores "z".
             EXPECT_FALSE(c->isEditable());
             EXPECT_EQ(c->currentIndex(), 1);
             c->setCurrentIndex(2);
         },
         QStringLiteral("z")},
        {5, QStringLiteral("2.50000"), {},
         [](QWidget *e) {
             auto *l = qobject_cast<QLineEdit *>(e);
             // The float editor shows "2.50000" trimmed to "2.5" and left-aligned. The letter in
             // "x1" is refused, so only "1" lands, giving "2.51".
             EXPECT_EQ(l->text(), QStringLiteral("2.5"));
             EXPECT_TRUE(l->alignment() & Qt::AlignLeft);
             Append(l, QStringLiteral("x1"));  // the letter is refused
         },
         QStringLiteral("2.51")},
        {6, QStringLiteral("500"), {}, [](QWidget *e) { Append(e, QStringLiteral("a0")); }, QStringLiteral("5000")},
        {7, QStringLiteral("v"), {},
         [](QWidget *e) {
             // Kind 7 opens an editable combo with no items, while kind 8 holds the current value
             // as its single item. Both store the typed text appended.
             EXPECT_EQ(qobject_cast<QComboBox *>(e)->count(), 0);
             QTest::keyClicks(TypingTarget(e), QStringLiteral("w"));
         },
         QStringLiteral("vw")},
        {8, QStringLiteral("v"), {},
         [](QWidget *e) {
             auto *c = qobject_cast<QComboBox *>(e);
             EXPECT_EQ(c->count(), 1);
             EXPECT_EQ(c->itemText(0), QStringLiteral("v"));
             QTest::keyClicks(TypingTarget(e), QStringLiteral("2"));
         },
         QStringLiteral("v2")},
        {9, QStringLiteral("1999-01-01"), {},
         [today](QWidget *e) {
             auto *d = qobject_cast<QDateEdit *>(e);
             EXPECT_EQ(DateText(d->date()), today);
             d->setDate(QDate(2020, 2, 3));
         },
         QStringLiteral("2020-02-03")},
        {10, QStringLiteral("00:15:00"), {},
         [](QWidget *e) {
             auto *t = qobject_cast<QTimeEdit *>(e);
             // The time text "00:15:00" reads into QTime(0, 15), and the new time is written back
             // as hh:mm:ss.
             EXPECT_EQ(t->time(), QTime(0, 15));
             t->setTime(QTime(1, 2, 3));
         },
         QStringLiteral("01:02:03")},
        {11, QStringLiteral("\"a\""), Choices({"a", "b", "c"}),
         [](QWidget *e) {
             auto *c = qobject_cast<TCheckedComboBox *>(e);
             // A check mark follows the kChoiceSelected flag, and the stored value is the checked
             // choices in quotes: unchecking "a" and checking "c" gives "\"c\"".
             EXPECT_TRUE(c->Checked(0));
             c->SetChecked(0, false);
             c->SetChecked(2, true);
         },
         QStringLiteral("\"c\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        TvalDescArray choices = c.choices;
        // Besides kChoiceSelected, the first choice gets the extra bits 7, so the test can see
        // that unchecking clears only the selection bit.
        if (c.kind == 11) choices[0].Flags = kChoiceSelected | 7;
        Fill({Setting(c.kind, c.value, QStringLiteral("S"), choices)});
        QWidget *editor = Open(0, 0);
        ASSERT_NE(editor, nullptr);
        c.act(editor);
        EXPECT_TRUE(frame.Modified);
        // FinishEditing closes the editor, stores the text and clears Modified. Even so, the last
        // recorded OnModified call is still true, as checked below.
        frame.FinishEditing();
        EXPECT_EQ(frame.ActiveEditor(), nullptr);
        EXPECT_FALSE(frame.Modified);
        EXPECT_EQ(frame.Categories[0].Settings[0].Value, c.stored);
        if (c.kind == 11) {
            const auto &ch = frame.Categories[0].Settings[0].Choices;
            EXPECT_EQ(ch[0].Flags, 7u);  // other flag bits stay
            EXPECT_EQ(ch[1].Flags, 0u);
            EXPECT_EQ(ch[2].Flags, kChoiceSelected);
        }
        ASSERT_FALSE(modifiedCalls.empty());
        EXPECT_TRUE(modifiedCalls.back());
    }
    // The masked value never shows.
    Fill({Setting(2, QStringLiteral("secret"), QStringLiteral("Pw"))});
    // A masked kind shows "****" whatever the stored text, here "secret".
    EXPECT_EQ(Shown(0, 0), QStringLiteral("****"));
}

TEST_F(PropEditFrame, TypedBacktickIsStoredAsDegreeSign) {
    Fill({Setting(1, QString(), QStringLiteral("Unit")), Setting(3, QString(), QStringLiteral("Unit2"), Choices({"a"}))});
    // The backtick typed into a text row and into the line edit of an editable combo is stored as
    // U+00B0 each time.
    QTest::keyClicks(Open(0, 0), QStringLiteral("`C"));
    frame.FinishEditing();
    EXPECT_EQ(frame.Categories[0].Settings[0].Value, QString(QChar(0xB0)) + QLatin1Char('C'));
    QTest::keyClicks(TypingTarget(Open(0, 1)), QStringLiteral("`F"));
    frame.FinishEditing();
    EXPECT_EQ(frame.Categories[0].Settings[1].Value, QString(QChar(0xB0)) + QLatin1Char('F'));
}

TEST_F(PropEditFrame, NoEditorForKindZeroOrWithoutPermission) {
    Fill({Setting(0, QStringLiteral("fixed"), QStringLiteral("A")), Setting(1, QStringLiteral("t"), QStringLiteral("B"))});
    // Kind 0 never gets an editor. Forbidding edits blocks the text row too, and allowing them
    // again restores only the text row's editor.
    EXPECT_EQ(Open(0, 0), nullptr);
    frame.SetEditingAllowed(false);
    EXPECT_EQ(Open(0, 1), nullptr);
    frame.SetEditingAllowed(true);
    EXPECT_EQ(Open(0, 0), nullptr);
    EXPECT_NE(Open(0, 1), nullptr);
}

TEST_F(PropEditFrame, ClosingAnUnchangedEditorStoresNothingAndLeavesModified) {
    // A list value that is not among its choices must survive being opened and closed.
    Fill({Setting(4, QStringLiteral("COM9"), QStringLiteral("Port"), Choices({"none", "COM1"})),
          Setting(5, QStringLiteral("2.50000"), QStringLiteral("F"))});
    // Opening and closing without typing rewrites nothing. "COM9" survives although it is not
    // among the choices, and "2.50000" is not replaced by the editor's "2.5". OnModified is never
    // called.
    ASSERT_NE(Open(0, 0), nullptr);
    frame.FinishEditing();
    ASSERT_NE(Open(0, 1), nullptr);
    frame.FinishEditing();
    EXPECT_EQ(frame.Categories[0].Settings[0].Value, QStringLiteral("COM9"));
    EXPECT_EQ(frame.Categories[0].Settings[1].Value, QStringLiteral("2.50000"));
    EXPECT_TRUE(modifiedCalls.empty());
}

TEST_F(PropEditFrame, ForbiddingEditsDropsTheOpenEditorsText) {
    Fill({Setting(1, QStringLiteral("old"), QStringLiteral("A"))});
    // A typed "x" is still pending when edits are forbidden. Forbidding closes the editor and
    // drops that text, so both the stored and the shown value stay "old".
    QTest::keyClicks(Open(0, 0), QStringLiteral("x"));
    frame.SetEditingAllowed(false);
    QApplication::processEvents();
    EXPECT_EQ(frame.ActiveEditor(), nullptr);
    EXPECT_EQ(frame.Categories[0].Settings[0].Value, QStringLiteral("old"));
    EXPECT_EQ(Shown(0, 0), QStringLiteral("old"));
}

TEST_F(PropEditFrame, EnterAndArrowsEndTheEditAndMoveBetweenRows) {
    Fill({Setting(1, QStringLiteral("a"), QStringLiteral("A")), Setting(4, QStringLiteral("x"), QStringLiteral("B"), Choices({"x", "y"}))},
         {Setting(6, QStringLiteral("1"), QStringLiteral("C"))});
    QWidget *editor = Open(0, 0);
    Append(editor, QStringLiteral("b"));
    // Return stores "ab" and moves to the next row. That row's kind-4 editor opens at once.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(frame.Categories[0].Settings[0].Value, QStringLiteral("ab"));
    EXPECT_EQ(frame.VST->currentIndex().row(), 1);
    ASSERT_TRUE(qobject_cast<QComboBox *>(frame.ActiveEditor()));

    // Down from the last row of a category goes through the next category's row.
    QTest::keyClick(frame.ActiveEditor(), Qt::Key_Down);
    QApplication::processEvents();
    // Column 0 of the current index is the category caption. Landing on "Second" shows that Down
    // left the setting rows of "First".
    EXPECT_EQ(frame.Model()->data(frame.VST->currentIndex().siblingAtColumn(0)).toString(), QStringLiteral("Second"));
    EXPECT_EQ(frame.ActiveEditor(), nullptr);  // a category row has no editor

    frame.SelectSetting(1, 0);
    QApplication::processEvents();
    // Up from the first setting of "Second" stops on that category's row, whose parent is the
    // invisible root.
    QTest::keyClick(frame.ActiveEditor(), Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(frame.VST->currentIndex().parent(), QModelIndex());  // back on "Second"

    // With a modifier the key stays with the editor.
    frame.SelectSetting(0, 0);
    QApplication::processEvents();
    // With Shift held, Down goes to the editor, so the current row stays 0 and the editor stays
    // open.
    QTest::keyClick(frame.ActiveEditor(), Qt::Key_Down, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(frame.VST->currentIndex().row(), 0);
    EXPECT_NE(frame.ActiveEditor(), nullptr);
}

TEST_F(PropEditFrame, CheckedListDropDownHeightFollowsItsItemCount) {
    TvalDescArray ten;
    for (int i = 0; i < 10; ++i) ten.push_back({0, QString::number(i)});
    Fill({Setting(11, QString(), QStringLiteral("Three"), Choices({"a", "b", "c"})), Setting(11, QString(), QStringLiteral("Ten"), ten)});
    // Three items drop down all three lines, while ten are capped at six, following
    // CheckedListDropDownLines.
    EXPECT_EQ(qobject_cast<QComboBox *>(Open(0, 0))->maxVisibleItems(), 3);
    EXPECT_EQ(qobject_cast<QComboBox *>(Open(0, 1))->maxVisibleItems(), 6);
}

TEST_F(PropEditFrame, RebuildClearsModifiedAndTellsTheHost) {
    Fill({Setting(1, QStringLiteral("a"), QStringLiteral("A"))});
    // The typed "b" is never stored: Rebuild drops it, clears Modified and reports false to the
    // host.
    QTest::keyClicks(Open(0, 0), QStringLiteral("b"));
    EXPECT_TRUE(frame.Modified);
    frame.Rebuild();
    EXPECT_FALSE(frame.Modified);
    ASSERT_FALSE(modifiedCalls.empty());
    EXPECT_FALSE(modifiedCalls.back());
    EXPECT_EQ(frame.Categories[0].Settings[0].Value, QStringLiteral("a"));
}
