#include "platform/Alert.h"

#include "platform/Log.h"

#include <atomic>

namespace {

// Without a user interface there is nobody to ask: note the alert and take the default answer.
class DefaultAnswerPresenter : public AlertPresenter {
public:
    int runAlert(const Alert& alert) override {
        Log::write(QStringLiteral("Alert: %1: %2").arg(alert.title, alert.message));
        return 0;
    }
};

DefaultAnswerPresenter g_fallback;
std::atomic<AlertPresenter*> g_current{nullptr};

} // namespace

AlertPresenter* AlertPresenter::current() {
    AlertPresenter* presenter = g_current.load();
    return presenter ? presenter : &g_fallback;
}

void AlertPresenter::setCurrent(AlertPresenter* presenter) {
    g_current.store(presenter);
}

int AlertPresenter::run(const Alert& alert) {
    return current()->runAlert(alert);
}

AlertPresenter::Answer AlertPresenter::ask(const Alert& alert, const QString& checkBoxText) {
    return current()->runAlertWithCheckBox(alert, checkBoxText);
}
