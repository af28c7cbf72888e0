#pragma once

#include "platform/Alert.h"

class QWidget;

// Shows alerts as modal message boxes over the main window. The default button is the first one given; Escape
// answers "Cancel" when there is one, else the default.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr) : m_parent(parent) {}
    int runAlert(const Alert& alert) override;
    Answer runAlertWithCheckBox(const Alert& alert, const QString& checkBoxText) override;

private:
    QWidget* m_parent;
};
