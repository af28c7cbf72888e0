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

    // The next answer: a button, and whether the alert's check box is ticked.
    void answer(int buttonIndex, bool checked = false) { m_answers.push_back({buttonIndex, checked}); }
    const std::vector<Alert>& shown() const { return m_shown; }
    void clear() {
        m_shown.clear();
        m_checkBoxTexts.clear();
    }

    int runAlert(const Alert& alert) override;
    Answer runAlertWithCheckBox(const Alert& alert, const QString& checkBoxText) override;
    // The check box text of each alert shown, empty for one without.
    const std::vector<QString>& checkBoxTexts() const { return m_checkBoxTexts; }

private:
    AlertPresenter* m_previous;
    std::deque<Answer> m_answers;
    std::vector<Alert> m_shown;
    std::vector<QString> m_checkBoxTexts;
};
