#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "store/Profiles.h"
#include "views/MusicTab.h"
#include "views/QueueTab.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;
using testbed::Family;

namespace {

constexpr int kTracks = 600;
// A phone read property by property takes its time under the sanitizers on a busy machine.
constexpr int kListingMs = 180000;

// The music view while a phone read property by property lists its tracks.
class MusicListingTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
    }
    void openWith(std::uint32_t latencyUs) {
        plug(Family::Mtp, kTracks, [&](testbed::Store& made) {
            ASSERT_TRUE(testbed::applyMtpProfile(made, "android"));
            made.mtp.transactionLatencyUs = latencyUs;
        });
        start();
        controller->windowMain()->resize(1200, 700);
        controller->windowMain()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->windowMain()));
    }
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    int rows() const { return music().arrayController()->rowCount(); }
    int runningRow() const {
        for (std::size_t row = 0; row < queue().queueItems().size(); ++row)
            if (rowState(int(row)) == QueueTabItem::Running)
                return int(row);
        return -1;
    }
};

TEST_F(MusicListingTest, TheTableFillsInBatchesAndEndsAsThePlayersList) {
    openWith(0);
    MyNSArrayController* model = music().arrayController();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int insertions = 0;
    int resets = 0;
    std::vector<int> rowsWhileListing;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&] {
        ++insertions;
        rowsWhileListing.push_back(rows());
    });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] {
        ++resets;
        rowsWhileListing.push_back(rows());
    });
    ASSERT_TRUE(connect(kListingMs));
    ASSERT_EQ(rows(), kTracks);
    // The connect's emptying and the first batch reset the table; the other batches are inserted, and the
    // end of the listing leaves the table as the batches made it.
    EXPECT_LE(resets, 2);
    EXPECT_GE(insertions, kTracks / int(NJB::trackBatchSize));
    // Rows were on screen while the rest was still being read.
    EXPECT_TRUE(std::any_of(rowsWhileListing.begin(), rowsWhileListing.end(),
                            [](int shown) { return shown > 0 && shown < kTracks; }));
    EXPECT_FALSE(music().itemCountField()->text().contains(u"Part of the list"_s));
    EXPECT_TRUE(music().trackListUpToDate());
    ASSERT_TRUE(njb().cachedTrackList());
}

TEST_F(MusicListingTest, ACancelInTheQueueLeavesTheRowsReadSaidToBePartOfTheList) {
    openWith(200);
    MyNSArrayController* model = music().arrayController();
    bool asked = false;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&] {
        if (std::exchange(asked, true))
            return;
        // The user's click, on the next turn of the loop.
        QTimer::singleShot(0, model, [&] {
            const int row = runningRow();
            ASSERT_GE(row, 0);
            queue().queueTable()->selectionModel()->select(queue().queueTable()->model()->index(row, 0),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
            queue().menuCancelQueuedItem();
        });
    });
    ASSERT_TRUE(connect(kListingMs));
    ASSERT_TRUE(asked);
    EXPECT_GT(rows(), 0);
    EXPECT_LT(rows(), kTracks);
    EXPECT_TRUE(music().itemCountField()->text().contains(u"Part of the list: reading was stopped"_s))
        << music().itemCountField()->text().toStdString();
    EXPECT_FALSE(music().trackListUpToDate());
    EXPECT_FALSE(njb().cachedTrackList());
    EXPECT_TRUE(njb().isConnected());
}

// The next connection to the same phone shows the list of the last one at once, marked as being checked, with
// the commands off; once the phone's own list is in it takes its place, the chosen rows stay chosen and the
// commands come back.
TEST_F(MusicListingTest, TheListOfTheLastConnectionIsShownAtOnceAndCheckedBeforeItCanBeUsed) {
    openWith(100);
    ASSERT_TRUE(connect(kListingMs));
    ASSERT_EQ(rows(), kTracks);
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained(kListingMs));

    MyNSArrayController* model = music().arrayController();
    bool sawChecking = false;
    bool commandsOffWhileChecking = true;
    quint32 chosenID = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] {
        if (sawChecking || !music().showsUncheckedList())
            return;
        sawChecking = true;
        EXPECT_EQ(rows(), kTracks);
        // The user chooses a row of the shown list.
        QTimer::singleShot(0, model, [&] {
            EXPECT_TRUE(music().itemCountField()->text().contains(u"being checked against the player"_s))
                << music().itemCountField()->text().toStdString();
            model->selectionModel()->select(model->index(5, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            chosenID = model->selectedObjects().front()->itemID();
            music().setActiveObject(MyFileTab::DeviceSide);
            commandsOffWhileChecking = !music().canDelete() && !music().canCopyFromNJB();
        });
    });
    ASSERT_TRUE(connect(kListingMs));
    ASSERT_TRUE(sawChecking);
    EXPECT_TRUE(commandsOffWhileChecking);
    ASSERT_NE(chosenID, 0u);
    EXPECT_FALSE(music().showsUncheckedList());
    EXPECT_FALSE(music().itemCountField()->text().contains(u"checked"_s));
    ASSERT_EQ(rows(), kTracks);
    const ItemList chosen = model->selectedObjects();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front()->itemID(), chosenID);
    EXPECT_EQ(chosen.front()->connection(), njb().connectionId().number);
    EXPECT_TRUE(music().canDelete());
    EXPECT_TRUE(music().canCopyFromNJB());
}

} // namespace
