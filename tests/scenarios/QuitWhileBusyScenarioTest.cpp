// The user quits while the data view's uploads are still in the queue, through the event loop that main()
// runs: "No" leaves the program and its queue going, "Yes" ends the program at once; either way the player
// is let go at the end and holds only whole files.
#include "StoryFixture.h"
#include "app/MessageBoxAlertPresenter.h"
#include "engine/StatusDisplayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

using namespace stories;

namespace {

struct QuitCase {
    Family family;
    bool yes; // the answer to the question asked while the first upload runs
};

void PrintTo(const QuitCase& c, std::ostream* out) {
    *out << familyName(c.family) << (c.yes ? " Yes" : " No");
}

std::string quitName(const ::testing::TestParamInfo<QuitCase>& info) {
    return familyName(info.param.family) + (info.param.yes ? "_Yes" : "_No");
}

class QuitWhileBusy : public StoryTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    Family family() const { return GetParam().family; }

    std::size_t stored(const QString& name) {
        auto lock = store->lock();
        std::size_t count = 0;
        for (const auto& [id, object] : store->objects())
            count += object.name == name.toStdString() ? 1 : 0;
        return count;
    }
};

TEST_P(QuitWhileBusy, NoKeepsTheQueueGoingYesEndsTheProgram) {
    const bool yes = GetParam().yes;
    // In the local browser's order; the first takes a while on the slowed bus.
    const std::vector<std::pair<QString, qint64>> batch{
        {u"1-big.bin"_s, 2 << 20}, {u"2-small.txt"_s, 3000}, {u"3-small.txt"_s, 4000}};
    const QString home = scratch.filePath(u"home"_s);
    for (std::size_t i = 0; i < batch.size(); ++i)
        UiTest::writePatternFile(home + u"/Batch/"_s + batch[i].first, batch[i].second, int(i) + 1);
    plugSaved(family());
    openWindow(true);
    click(controller->connectButton());
    ASSERT_TRUE(drained());
    ASSERT_TRUE(njb().isConnected());
    showView(MainController::DataView);
    ASSERT_TRUE(drained());
    clickLocal(home, u"Batch"_s);
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    const std::size_t first = rowCount();

    // The question as main() shows it: a modal message box, whose own event loop keeps serving the worker
    // while the user reads it.
    MessageBoxAlertPresenter messageBoxes(controller->windowMain());
    AlertPresenter::setCurrent(&messageBoxes);
    int questions = 0;
    double progressWhenAsked = -1;
    bool progressedWhileAsked = false;
    bool goesOnAfterNo = false;
    bool doneBeforeSecondQuit = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // A folder's copy asks first; the user agrees.
        if (box->windowTitle() == u"Copy to Player"_s) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == u"Copy"_s)
                    button->click();
            return;
        }
        const double progress = controller->windowMain()->taskProgress();
        if (progressWhenAsked < 0) {
            ++questions;
            progressWhenAsked = progress;
            EXPECT_EQ(box->windowTitle(), u"Quit Pelrin"_s);
            EXPECT_EQ(box->defaultButton()->text(), u"No"_s);
        }
        if (progress < progressWhenAsked + 10)
            return;
        progressedWhileAsked = true;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == (yes ? u"Yes"_s : u"No"_s))
                button->click();
    });
    QTimer watch;
    int step = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        switch (step) {
        case 0: // the first upload is under way: quit
            if (controller->windowMain()->taskProgress() <= 5 ||
                rowState(int(first)) != QueueTabItem::Running)
                return;
            step = 1;
            controller->menuController()->action(MenuController::Quit)->trigger();
            // "No": the program and its queue go on until the queue is done, then the user quits again.
            goesOnAfterNo = !controller->hasTerminated() && njb().isConnected() &&
                            controller->windowMain()->isVisible() &&
                            !controller->engine().consumer().hasFinished();
            step = goesOnAfterNo ? 2 : 3;
            if (!goesOnAfterNo && !controller->hasTerminated())
                QCoreApplication::exit(2);
            return;
        case 2:
            if (!controller->status()->isIdle())
                return;
            step = 3;
            doneBeforeSecondQuit = true;
            for (std::size_t row = first; row < rowCount(); ++row)
                doneBeforeSecondQuit = doneBeforeSecondQuit && rowState(int(row)) == QueueTabItem::Finished;
            controller->menuController()->action(MenuController::Quit)->trigger();
            return;
        default:
            return;
        }
    });
    // The answers run before the command: on a slow machine the copy's question can come up while the
    // command's own events are still being handled.
    const int code = exec([&] {
        answer.start(10);
        watch.start(10);
        menu(MenuController::CopyToNJB);
    });
    watch.stop();
    answer.stop();
    AlertPresenter::setCurrent(alerts.get());
    testbed::VirtualBus::instance().setBandwidthLimit(0);

    EXPECT_EQ(code, 0);
    // Asked once, while the upload went on: the second quit, with the queue done, asks nothing.
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(progressedWhileAsked);
    EXPECT_TRUE(controller->hasTerminated());
    EXPECT_FALSE(njb().isConnected());
    EXPECT_TRUE(controller->engine().consumer().hasFinished());
    EXPECT_TRUE(playerReleased());
    ASSERT_EQ(rowCount() - first, batch.size());

    const Listing listed = toolListing();
    if (!yes) {
        EXPECT_TRUE(goesOnAfterNo);
        EXPECT_TRUE(doneBeforeSecondQuit);
        for (const auto& [name, size] : batch) {
            EXPECT_EQ(stored(name), 1u) << name.toStdString();
            const auto found = listed.find(u"Batch/"_s.repeated(family() != Family::Njb1) + name);
            ASSERT_NE(found, listed.end()) << name.toStdString();
            EXPECT_EQ(found->second, size) << name.toStdString();
        }
        return;
    }
    // "Yes": the upload under way stopped and nothing of the batch reached the player.
    for (const auto& [name, size] : batch) {
        EXPECT_EQ(stored(name), 0u) << name.toStdString();
        EXPECT_FALSE(listed.contains(u"Batch/"_s.repeated(family() != Family::Njb1) + name))
            << name.toStdString();
    }
    for (std::size_t row = first + 1; row < rowCount(); ++row)
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Queued) << rowDescription(row).toStdString();
}

// "Yes" while a file comes from the player: the part that arrived is not left behind as a file.
class QuitWhileDownloading : public StoryTest, public ::testing::WithParamInterface<Family> {
protected:
    Family family() const { return GetParam(); }
};

TEST_P(QuitWhileDownloading, LeavesNoPartOfTheFile) {
    plugSaved(family(), [](testbed::Store& made) {
        testbed::StoreObject file;
        file.kind = testbed::StoreObject::Kind::File;
        file.name = "big.bin";
        file.format = 0x3000;
        file.content = testbed::Content::synthetic(2 << 20, 4);
        made.add(file);
    });
    openWindow(true);
    click(controller->connectButton());
    ASSERT_TRUE(drained());
    showView(MainController::DataView);
    ASSERT_TRUE(drained());
    const QString destination = scratch.filePath(u"home/Fetched"_s);
    ASSERT_TRUE(QDir().mkpath(destination));
    clickLocal(scratch.filePath(u"home"_s), u"Fetched"_s);
    clickOnPlayer({u"big.bin"_s});
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    alerts->answer(1);
    QTimer watch;
    bool asked = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (asked || controller->windowMain()->taskProgress() <= 20)
            return;
        asked = true;
        controller->menuController()->action(MenuController::Quit)->trigger();
    });
    const std::size_t row = rowCount();
    const int code = exec([&] {
        watch.start(10);
        menu(MenuController::CopyToComputer);
    });
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(alerts->shown().size(), 1u);
    ASSERT_EQ(rowCount(), row + 1);
    EXPECT_EQ(rowDescription(row), u"Downloading file 'big.bin'"_s);
    EXPECT_EQ(rowResult(int(row)), u"Cancelled"_s);
    EXPECT_TRUE(UiTest::treeOf(destination, true).empty());
    EXPECT_TRUE(playerReleased());
}

INSTANTIATE_TEST_SUITE_P(Players, QuitWhileDownloading,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1), familyParamName);

INSTANTIATE_TEST_SUITE_P(Answers, QuitWhileBusy,
                         ::testing::Values(QuitCase{Family::Mtp, false}, QuitCase{Family::Mtp, true},
                                           QuitCase{Family::Njb3, false}, QuitCase{Family::Njb3, true},
                                           QuitCase{Family::Njb1, false}, QuitCase{Family::Njb1, true}),
                         quitName);

} // namespace
