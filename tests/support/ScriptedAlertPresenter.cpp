/*
 * Both entry points end in runAlertWithCheckBox, so the recorded alerts and check box texts stay
 * in step and share one queue of answers.
 */
#include "ScriptedAlertPresenter.h"

ScriptedAlertPresenter::ScriptedAlertPresenter() : m_previous(AlertPresenter::current()) {
    AlertPresenter::setCurrent(this);
}

ScriptedAlertPresenter::~ScriptedAlertPresenter() {
    // Putting back the saved presenter lets instances nest, provided the last one made goes first.
    AlertPresenter::setCurrent(m_previous);
}

int ScriptedAlertPresenter::runAlert(const Alert& alert) {
    return runAlertWithCheckBox(alert, QString()).button;
}

AlertPresenter::Answer ScriptedAlertPresenter::runAlertWithCheckBox(const Alert& alert,
                                                                    const QString& checkBoxText) {
    m_shown.push_back(alert);
    m_checkBoxTexts.push_back(checkBoxText);
    if (m_answers.empty())
        return {};
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}
