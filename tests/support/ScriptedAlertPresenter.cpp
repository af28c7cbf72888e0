#include "ScriptedAlertPresenter.h"

ScriptedAlertPresenter::ScriptedAlertPresenter() : m_previous(AlertPresenter::current()) {
    AlertPresenter::setCurrent(this);
}

ScriptedAlertPresenter::~ScriptedAlertPresenter() {
    AlertPresenter::setCurrent(m_previous);
}

int ScriptedAlertPresenter::runAlert(const Alert& alert) {
    m_shown.push_back(alert);
    if (m_answers.empty())
        return 0;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}
