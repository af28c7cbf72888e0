/*
 * Counts down the outcomes of a batch of tag writes, sets aside the edits whose file tags were
 * kept, and after the last outcome asks one question covering them all.
 */
#include "views/TagResendOffer.h"

#include "platform/Alert.h"

#include <QTimer>

#include <utility>

TagResendOffer::TagResendOffer(std::size_t writes, Resend resend)
    : m_pending(writes), m_resend(std::move(resend)) {}

void TagResendOffer::writeEnded(const TagEdit& edit, bool keptFileTags) {
    if (keptFileTags)
        m_refused.push_back(edit);
    // The test for zero comes first so that a surplus call cannot wrap the unsigned counter. With
    // three writes, the first two calls return here and the third goes on if anything was refused.
    if (m_pending == 0 || --m_pending > 0 || m_refused.empty())
        return;
    // Asked once the step that handed the outcome over has returned: the worker waits for that step, and
    // the question waits for the user.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [resend = m_resend, refused = std::exchange(m_refused, {})] {
                           // Works on its own copies of the callback and the list, so the offer
                           // may be gone by now.
                           if (ask(refused.size()) && resend)
                               resend(refused);
                       });
}

bool TagResendOffer::ask(std::size_t count) {
    const int n = int(count);
    // Result 0 is the first button, Send Again.
    return AlertPresenter::run(
               {tr("Send Again with the New Tags?"),
                tr("The player takes a track's tags only from its file: the new tags of %n track(s) can "
                   "reach it "
                   "only inside a new copy. Pelrin can write them into a copy of each file, send it to the "
                   "player and replace the player's track with it, in the same places in its playlists. Your "
                   "own files are not changed.",
                   nullptr, n),
                {tr("Send Again"), tr("Cancel")},
                Alert::Style::Informational}) == 0;
}
