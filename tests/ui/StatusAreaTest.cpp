#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/FilesizeFormatter.h"
#include "model/Track.h"
#include "platform/Notifications.h"

#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// What the window's status area showed, sampled at every turn of its event loop.
struct Sample {
    double task;
    QString taskText;
    double total;
    QString totalText;
};

class StatusAreaTest : public UiTest {
protected:
    MyNSWindow& window() const { return *controller->windowMain(); }
    Sample sample() const {
        return {window().taskProgress(), window().taskProgressText(), window().totalProgress(),
                window().totalProgressText()};
    }
    std::shared_ptr<NJBQueueItem> download(std::uint32_t id, quint64 size, const QString& name) {
        auto track = std::make_shared<Track>();
        track->setItemID(id);
        track->setFilesize(size);
        track->setFullPath(scratch.filePath(name));
        auto task =
            visibleTask([this, track] { return njb().downloadTrack(track); }, StatusCode::DownloadingTrack);
        queue().addToQueue(task, {}, u"Downloading track '%1'"_s.arg(name));
        return task;
    }
};

} // namespace

// Two downloads through the queue on a slowed bus, as the shown window at its first-start size draws them:
// the task bar names each file with its bytes, and the long one its speed and time left once they can be
// measured; neither bar goes back; each task ends on its last figures; the small file states no speed, on
// the bar or in its row; the idle window's bars are bare and its disk text is in decimal units.
TEST_F(StatusAreaTest, BarsSayWhatMovesHowFastAndForHowLong) {
    plug(testbed::Family::Mtp);
    const std::uint32_t slow = addTrack("slow.mp3", "Slow", 1'600'000, 3);
    const std::uint32_t small = addTrack("small.mp3", "Small", 20'000, 4);
    start();
    window().show();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitFor([&] { return controller->status()->isIdle(); }));
    testbed::VirtualBus::instance().setBandwidthLimit(2'000'000);

    std::vector<Sample> atCompletion;
    NotificationCenter::defaultCenter().addObserver(
        this, Notifications::taskComplete, [&](const Notification&) { atCompletion.push_back(sample()); });
    const std::size_t first = queue().queueItems().size();
    download(slow, 1'600'000, u"slow.mp3"_s);
    download(small, 20'000, u"small.mp3"_s);
    std::vector<Sample> samples;
    ASSERT_TRUE(waitFor([&] {
        const Sample now = sample();
        if (samples.empty() || now.task != samples.back().task || now.taskText != samples.back().taskText ||
            now.totalText != samples.back().totalText)
            samples.push_back(now);
        return controller->status()->isIdle();
    }));
    NotificationCenter::defaultCenter().removeObserver(this);
    testbed::VirtualBus::instance().setBandwidthLimit(0);

    const auto of = [&](const QString& name) {
        std::vector<Sample> found;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(found),
                     [&](const Sample& s) { return s.taskText.startsWith(name + u" — "_s); });
        return found;
    };
    const std::vector<Sample> slowSamples = of(u"slow.mp3"_s);
    ASSERT_FALSE(slowSamples.empty());
    EXPECT_FALSE(slowSamples.front().taskText.contains(u"/s"_s)) << "no speed before it can be measured";
    static const QRegularExpression running(
        u"^slow\\.mp3 — \\d+\\.\\d MB of 1\\.6 MB \\(\\d+%\\), \\d+\\.\\d MB/s, \\d+ s left$"_s);
    EXPECT_TRUE(std::any_of(slowSamples.begin(), slowSamples.end(), [](const Sample& s) {
        return running.match(s.taskText).hasMatch();
    })) << slowSamples.back().taskText.toStdString();
    for (const auto& each : {slowSamples, of(u"small.mp3"_s)})
        EXPECT_TRUE(std::is_sorted(each.begin(), each.end(),
                                   [](const Sample& a, const Sample& b) { return a.task < b.task; }));
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end() - 1,
                               [](const Sample& a, const Sample& b) { return a.total < b.total; }));
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                            [](const Sample& s) { return s.totalText.startsWith(u"Task 1 of 2"_s); }));

    ASSERT_EQ(atCompletion.size(), 2u);
    EXPECT_EQ(atCompletion[0].task, 100.0);
    EXPECT_TRUE(atCompletion[0].taskText.startsWith(u"slow.mp3 — 1.6 MB of 1.6 MB (100%), "_s))
        << atCompletion[0].taskText.toStdString();
    EXPECT_EQ(atCompletion[0].total, 50.0);
    EXPECT_EQ(atCompletion[1].taskText, u"small.mp3 — 20.0 kB of 20.0 kB (100%)"_s);
    EXPECT_EQ(atCompletion[1].total, 100.0);
    EXPECT_EQ(atCompletion[1].totalText, u"Task 2 of 2"_s);
    ASSERT_EQ(queue().queueItems().size(), first + 2);
    EXPECT_EQ(rowState(int(first) + 1), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(int(first) + 1), QString()) << "a transfer too short to time states no speed";

    EXPECT_EQ(sample().task, 0.0);
    EXPECT_EQ(sample().taskText, QString());
    EXPECT_EQ(sample().totalText, QString());
    const quint64 total = njb().totalDiskSpace();
    EXPECT_EQ(window().diskSpaceText(),
              u"%1 / %2"_s.arg(FilesizeFormatter::filesizeString(total - njb().freeDiskSpace()),
                               FilesizeFormatter::filesizeString(total)));
}

// A name too long for the bar gives way in its middle and the figures stay whole; a "%" in the name is drawn
// as it is, and the tooltip holds the whole text.
TEST_F(StatusAreaTest, ALongNameGivesWayToTheFigures) {
    start();
    window().show();
    const QString name = u"100% pure %p noise — "_s + QString(200, u'x') + u" (remastered).mp3"_s;
    const QString figures = u"12.3 MB of 40.0 MB (30%), 8.1 MB/s, 4 s left"_s;
    const QProgressBar* bar = window().findChild<QProgressBar*>(u"taskProgressIndicator"_s);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitFor([&] { return bar->width() > 300; })) << "laid out at the first-start size";
    window().showTaskProgressText(name, figures);
    const QString shown = window().taskProgressText();
    EXPECT_TRUE(shown.startsWith(u"100% p"_s)) << "the name's start, its % as it is: " << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u".mp3 — "_s + figures)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'…'));
    EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown), bar->contentsRect().width());
    EXPECT_EQ(window().taskProgressToolTip(), name + u" — "_s + figures);
    // A wider window has room for more of the name.
    window().resize(window().width() + 400, window().height());
    ASSERT_TRUE(waitFor([&] { return window().taskProgressText().size() > shown.size(); }));
    window().showTaskProgressText(QString(), QString());
    EXPECT_EQ(window().taskProgressText(), QString());
}
