#pragma once

#include <QString>
#include <QStringList>

// A modal question or error for the user: a title, a message and up to three buttons, the default first.
struct Alert {
    enum class Style { Warning, Informational, Critical };

    QString title;
    QString message;
    QStringList buttons; // at most three; the first is the default. None means a single "OK".
    Style style = Style::Warning;
};

// Shows alerts and answers the index of the button chosen (0 is the default button). The application installs
// one that shows a modal dialog; tests install a scripted one.
class AlertPresenter {
public:
    // The button chosen, and whether the alert's check box was ticked.
    struct Answer {
        int button = 0;
        bool checked = false;
    };

    virtual ~AlertPresenter() = default;
    virtual int runAlert(const Alert& alert) = 0;
    // The same with a box to tick below the message (such as "Apply to all"); a presenter that shows no
    // check box answers it unticked.
    virtual Answer runAlertWithCheckBox(const Alert& alert, const QString& checkBoxText) {
        static_cast<void>(checkBoxText);
        return {runAlert(alert), false};
    }

    static AlertPresenter* current();
    // The presenter stays owned by the caller; null restores the fallback, which answers the default button.
    static void setCurrent(AlertPresenter* presenter);

    // Shows the alert through the current presenter.
    static int run(const Alert& alert);
    static Answer ask(const Alert& alert, const QString& checkBoxText);
};
