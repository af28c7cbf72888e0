#pragma once

#include "views/TagEdit.h"

#include <QCoreApplication>

#include <cstddef>
#include <functional>
#include <vector>

// The tag changes of one drawer write that a player did not take because it keeps the tags its files hold
// (a phone whose media scanner reads them), gathered so that the user is asked once, with their count,
// whether to send those tracks again with the new tags written into the files. Sending again replaces the
// player's objects and costs a transfer each, so it is asked, not done by a setting: the user who typed
// a tag expects a tag change, and sees here why it takes more. Main thread.
class TagResendOffer {
    Q_DECLARE_TR_FUNCTIONS(TagResendOffer)
public:
    using Resend = std::function<void(const std::vector<TagEdit>&)>;
    // An offer for `writes` tag changes; `resend` gets the refused ones when the user agrees.
    TagResendOffer(std::size_t writes, Resend resend);

    // One tag change has ended; after the last one the question is asked when any was refused. A change
    // taken off the queue before it ran never ends, and then no question is asked.
    void writeEnded(const TagEdit& edit, bool keptFileTags);
    // Asks whether the tracks of these changes go again with their new tags; true when the user agrees.
    static bool ask(std::size_t count);

private:
    std::size_t m_pending;
    Resend m_resend;
    std::vector<TagEdit> m_refused;
};
