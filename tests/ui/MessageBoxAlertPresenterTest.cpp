/*
 * Runs real modal message boxes through the presenter and answers them from inside the box's own
 * event loop. Because the call that shows a box blocks until the box is closed, a test first
 * queues an action with whenShown, then calls the presenter, and checks the returned answer
 * afterwards. The last test stands apart: it loads the German translations into the application
 * and takes them out again.
 */
#include "app/MessageBoxAlertPresenter.h"

#include "platform/Translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Acts on the message box once it is up, from inside its own event loop.
void whenShown(const std::function<void(QMessageBox&)>& act) {
    // The action is copied into the timer, because the caller's temporary function object is gone
    // by the time the box's loop runs it.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        act(*box);
    });
}

// Matches the whole label and gives nullptr when no button has it; callers use the result
// unchecked, so the label must exist.
QPushButton* buttonNamed(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

} // namespace

TEST(MessageBoxAlertPresenter, AnswersTheIndexOfTheButtonClicked) {
    MessageBoxAlertPresenter presenter;
    const Alert alert{u"Save Preferences"_s,
                      u"Do you want to save changes to preferences?"_s,
                      {u"Yes"_s, u"No"_s, u"Cancel"_s},
                      Alert::Style::Warning};
    // The index is both the button to click and the answer expected: index 2 clicks Cancel and
    // must return 2.
    for (int index = 0; index < 3; ++index) {
        whenShown([&](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), alert.title);
            EXPECT_EQ(box.text(), alert.message);
            EXPECT_EQ(box.defaultButton(), buttonNamed(box, u"Yes"_s));
            buttonNamed(box, alert.buttons[index])->click();
        });
        EXPECT_EQ(presenter.runAlert(alert), index);
    }
}

// An alert with a check box shows it under the message and answers whether it was ticked with the button.
TEST(MessageBoxAlertPresenter, AnswersTheCheckBoxWithTheButton) {
    MessageBoxAlertPresenter presenter;
    const Alert alert{
        u"File Exists"_s, u"m"_s, {u"Keep Both"_s, u"Replace"_s, u"Skip"_s}, Alert::Style::Warning};
    for (const bool tick : {true, false}) {
        whenShown([tick](QMessageBox& box) {
            ASSERT_TRUE(box.checkBox());
            EXPECT_EQ(box.checkBox()->text(), u"Apply to all"_s);
            box.checkBox()->setChecked(tick);
            buttonNamed(box, u"Skip"_s)->click();
        });
        const AlertPresenter::Answer answer = presenter.runAlertWithCheckBox(alert, u"Apply to all"_s);
        EXPECT_EQ(answer.button, 2);
        EXPECT_EQ(answer.checked, tick);
    }
    // A null check box text means no check box at all, and the answer then reports it as unticked.
    whenShown([](QMessageBox& box) {
        EXPECT_FALSE(box.checkBox()) << "none without its text";
        box.defaultButton()->click();
    });
    EXPECT_FALSE(presenter.runAlertWithCheckBox(alert, QString()).checked);
}

TEST(MessageBoxAlertPresenter, EscapeAnswersCancelOrElseTheDefault) {
    MessageBoxAlertPresenter presenter;
    const Alert withCancel{u"t"_s, u"m"_s, {u"Yes"_s, u"No"_s, u"Cancel"_s}, Alert::Style::Warning};
    const Alert quit{u"Quit Pelrin"_s, u"m"_s, {u"No"_s, u"Yes"_s}, Alert::Style::Warning};
    const Alert plain{u"t"_s, u"m"_s, {}, Alert::Style::Informational};
    // With a Cancel button Escape gives its index, 2. Without one it gives the default, so the
    // second alert answers 0, its No button. An alert with no button titles still has a button to
    // escape with and answers 0.
    for (const auto& [alert, expected] :
         {std::pair{withCancel, 2}, std::pair{quit, 0}, std::pair{plain, 0}}) {
        whenShown([](QMessageBox& box) {
            ASSERT_TRUE(box.escapeButton());
            box.escapeButton()->click();
        });
        EXPECT_EQ(presenter.runAlert(alert), expected) << alert.title.toStdString();
    }
}

// For a German user Qt's own catalogue is loaded too, so the standard buttons of dialogs are German.
TEST(Translations, LoadQtsOwnCatalogueForTheLocale) {
    Translations::install(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    // The translators are children of the application, so they would outlast this test and turn
    // later tests German.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
}
