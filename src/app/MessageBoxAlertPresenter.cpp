/*
 * Turns an Alert into a modal QMessageBox, waits for the answer and gives back the index of the
 * chosen button in the alert's own list. The plain form runs the check box form with no check box
 * text and drops the checked state.
 */
#include "app/MessageBoxAlertPresenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

int MessageBoxAlertPresenter::runAlert(const Alert& alert) {
    return runAlertWithCheckBox(alert, QString()).button;
}

AlertPresenter::Answer MessageBoxAlertPresenter::runAlertWithCheckBox(const Alert& alert,
                                                                      const QString& checkBoxText) {
    QMessageBox box(m_parent);
    box.setWindowTitle(alert.title);
    box.setText(alert.message);
    box.setWindowModality(Qt::ApplicationModal);
    switch (alert.style) {
    case Alert::Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Alert::Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case Alert::Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    QStringList texts = alert.buttons;
    if (texts.isEmpty())
        texts << QCoreApplication::translate("MessageBoxAlertPresenter", "OK");
    // Cancel is recognised by its translated text, so a caller's button must carry the same
    // translation as this one.
    const QString cancelText = QCoreApplication::translate("PreferencesWindowController", "Cancel");
    // Slot i belongs to texts[i] whatever the order of adding. With "Delete" and "Cancel", Cancel
    // is added first but still answers 1, as does Escape.
    std::vector<QPushButton*> buttons(std::size_t(texts.size()), nullptr);
    // Added last to first, so that the default button ends up on the right as on Linux desktops.
    for (qsizetype i = texts.size() - 1; i >= 0; --i)
        buttons[std::size_t(i)] = box.addButton(texts[i], QMessageBox::ActionRole);
    box.setDefaultButton(buttons.front());
    QPushButton* escape = buttons.front();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (texts[qsizetype(i)] == cancelText)
            escape = buttons[i];
    box.setEscapeButton(escape);
    if (!checkBoxText.isEmpty())
        box.setCheckBox(new QCheckBox(checkBoxText, &box));
    box.exec();
    Answer answer;
    // Without a check box text there is no check box, and checked is false.
    answer.checked = box.checkBox() && box.checkBox()->isChecked();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            answer.button = int(i);
    return answer;
}
