// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The single-line text field: its text and textChanged as a line edit has
// them, no line edit at all while it is hidden, and once shown an editor that
// shows the text, takes the typing and stands in the tab order where the
// field does.

#include "ui/controls/tedit.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A window holding a field between two line edits, at the form's place and
// size for the field.
struct FieldWindow
{
    // The three children are created in the order before, field, after, which is also Qt's default
    // tab order; the tab test relies on that. Each is parented to the window, which deletes it, so
    // the raw pointers are good only while the window lives.
    FieldWindow()
        : window(std::make_unique<QWidget>())
    {
        window->resize(300, 240);
        before = new QLineEdit(window.get());
        before->setGeometry(16, 150, 121, 21);
        field = new TEdit(window.get());
        field->setGeometry(16, 192, 121, 21);
        after = new QLineEdit(window.get());
        after->setGeometry(150, 192, 121, 21);
    }

    // Waits for activation because keyboard focus goes only to a widget in the active window.
    // False means the wait timed out.
    bool show()
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    // Looks inside the field alone, so the two neighbouring line edits are not counted. An empty
    // list means the field has built no editor.
    QList<QLineEdit *> editors() const { return field->findChildren<QLineEdit *>(); }

    std::unique_ptr<QWidget> window;
    QLineEdit *before = nullptr;
    TEdit *field = nullptr;
    QLineEdit *after = nullptr;
};

// Puts the first argument of each recorded signal in a list, so one comparison checks the number,
// order and content of the signals.
QStringList told(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &call : spy)
        texts.append(call.at(0).toString());
    return texts;
}

}  // namespace

class TestEdit : public QObject
{
    Q_OBJECT

private slots:
    void textChangesAreTold_data();
    void textChangesAreTold();
    void clearTellsOnlyAFilledField();
    void hiddenFieldHasNoEditor();
    void shownFieldShowsItsTextInItsEditor();
    void typingChangesTheText();
    void setTextReachesTheShownEditor();
    void tabReachesTheEditorWhereTheFieldStands();
};

// Every case gets a hidden and a shown row, since the signals must not depend on whether an editor
// exists.
void TestEdit::textChangesAreTold_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<QStringList>("expected");

    for (const bool shown : {false, true}) {
        const char *state = shown ? "shown" : "hidden";
        QTest::addRow("%s: a new text is told once", state)
            << shown << QString() << QStringList{"7"} << QStringList{"7"};
        QTest::addRow("%s: the same text again is not told", state)
            << shown << QString() << QStringList{"7", "7", "7"} << QStringList{"7"};
        QTest::addRow("%s: the design text set again is not told", state)
            << shown << QStringLiteral("Edit1") << QStringList{"Edit1"} << QStringList{};
        // The second "8" equals the text already there and is dropped, so four calls give three
        // signals: 7, 8, 7.
        QTest::addRow("%s: each change back and forth is told", state)
            << shown << QString() << QStringList{"7", "8", "8", "7"} << QStringList{"7", "8", "7"};
        QTest::addRow("%s: the empty text after a number is told", state)
            << shown << QStringLiteral("255") << QStringList{"", ""} << QStringList{""};
    }
}

void TestEdit::textChangesAreTold()
{
    QFETCH(bool, shown);
    QFETCH(QString, start);
    QFETCH(QStringList, set);
    QFETCH(QStringList, expected);

    FieldWindow w;
    // Set before the spy exists, so the starting text's own signal is not counted, and before
    // showing, so a shown field has to hand its earlier text to the editor.
    w.field->setText(start);
    if (shown)
        QVERIFY(w.show());
    QSignalSpy changes(w.field, &TEdit::textChanged);
    QVERIFY(changes.isValid());
    for (const QString &text : set)
        w.field->setText(text);
    QCOMPARE(told(changes), expected);
    // Calling last() needs a non-empty list, so a new row must set at least one text.
    QCOMPARE(w.field->text(), set.last());
    QCOMPARE(w.field->property("text").toString(), set.last());
    if (shown) {
        QCOMPARE(w.editors().size(), 1);
        QCOMPARE(w.editors().at(0)->text(), set.last());
    }
}

// The second clear() finds the text already empty, so two calls give one signal, carrying an empty
// string.
void TestEdit::clearTellsOnlyAFilledField()
{
    TEdit field;
    field.setText(QStringLiteral("42"));
    QSignalSpy changes(&field, &TEdit::textChanged);
    QVERIFY(changes.isValid());
    field.clear();
    field.clear();
    QCOMPARE(told(changes), QStringList{QString()});
    QCOMPARE(field.text(), QString());
}

// This is what keeps a received byte cheap: a hidden field is a string.
void TestEdit::hiddenFieldHasNoEditor()
{
    FieldWindow w;
    w.field->setText(QStringLiteral("Edit1"));
    // An explicit hide keeps the field hidden when its window is shown; otherwise it would appear
    // with its parent and build the editor.
    w.field->setVisible(false);
    QVERIFY(w.show());
    for (int byte = 0; byte < 256; ++byte)
        w.field->setText(QString::number(byte));
    w.field->clear();
    QCOMPARE(w.editors().size(), 0);
    QCOMPARE(w.field->text(), QString());

    // Shown once, it builds one editor and keeps it.
    w.field->show();
    w.field->hide();
    w.field->show();
    QCOMPARE(w.editors().size(), 1);
}

void TestEdit::shownFieldShowsItsTextInItsEditor()
{
    FieldWindow w;
    w.field->setText(QStringLiteral("Edit1"));
    QVERIFY(w.show());
    QCOMPARE(w.editors().size(), 1);
    QLineEdit *editor = w.editors().at(0);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("Edit1"));
    // The geometry is relative to the field, so an editor that fills it starts at 0,0 whatever the
    // field's place in the window.
    QCOMPARE(editor->geometry(), QRect(0, 0, 121, 21));
    QCOMPARE(w.field->focusProxy(), editor);
    // Measured as the line edit beside it is.
    QCOMPARE(w.field->sizeHint(), w.after->sizeHint());
    QCOMPARE(w.field->minimumSizeHint(), w.after->minimumSizeHint());
    QCOMPARE(w.field->sizePolicy(), w.after->sizePolicy());

    // A visible widget gets its resize event during the call, so the editor can be checked without
    // running the event loop.
    w.field->resize(200, 25);
    QCOMPARE(editor->geometry(), QRect(0, 0, 200, 25));
}

void TestEdit::typingChangesTheText()
{
    FieldWindow w;
    QVERIFY(w.show());
    // Focus is given to the field, not the editor, so this also exercises the focus proxy.
    w.field->setFocus();
    // value(0) yields null for an empty list, which the next check reports as a failure, where
    // at(0) would assert.
    QLineEdit *editor = w.editors().value(0);
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    QSignalSpy changes(w.field, &TEdit::textChanged);
    QVERIFY(changes.isValid());

    QTest::keyClicks(editor, QStringLiteral("42"));
    QCOMPARE(w.field->text(), QStringLiteral("42"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(w.field->text(), QStringLiteral("4"));
    // One signal per key: "4", then "42", then "4" again after the backspace.
    QCOMPARE(told(changes), (QStringList{"4", "42", "4"}));
}

// The opposite direction to typing: text set on the field must show in the editor. The expected
// list also rules out a second signal coming back from the editor's own change.
void TestEdit::setTextReachesTheShownEditor()
{
    FieldWindow w;
    QVERIFY(w.show());
    QLineEdit *editor = w.editors().value(0);
    QVERIFY(editor);
    QSignalSpy changes(w.field, &TEdit::textChanged);
    QVERIFY(changes.isValid());

    w.field->setText(QStringLiteral("255"));
    QCOMPARE(editor->text(), QStringLiteral("255"));
    w.field->clear();
    QCOMPARE(editor->text(), QString());
    QCOMPARE(told(changes), (QStringList{"255", ""}));
}

void TestEdit::tabReachesTheEditorWhereTheFieldStands()
{
    FieldWindow w;
    QVERIFY(w.show());
    QLineEdit *editor = w.editors().value(0);
    QVERIFY(editor);
    w.before->setFocus();
    QTRY_VERIFY(w.before->hasFocus());
    // Forward from the first line edit, through the field's editor to the last, then back once.
    // Neither step may need an extra key press for the field itself.
    QTest::keyClick(w.before, Qt::Key_Tab);
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_Tab);
    QTRY_VERIFY(w.after->hasFocus());
    QTest::keyClick(w.after, Qt::Key_Backtab);
    QTRY_VERIFY(editor->hasFocus());
}

QTEST_MAIN(TestEdit)
#include "tst_edit.moc"
