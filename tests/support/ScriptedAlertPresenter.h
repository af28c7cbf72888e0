#pragma once

#include "platform/Alert.h"

#include <deque>
#include <vector>

// Answers alerts from a script of button indices, and keeps every alert it was shown. When the script has run
// out it answers the default button. Installs itself as the current presenter for its lifetime.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    ScriptedAlertPresenter();
    ~ScriptedAlertPresenter() override;

    void answer(int buttonIndex) { m_answers.push_back(buttonIndex); }
    const std::vector<Alert>& shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

    int runAlert(const Alert& alert) override;

private:
    AlertPresenter* m_previous;
    std::deque<int> m_answers;
    std::vector<Alert> m_shown;
};
