#pragma once

#include "ServeUntil.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/StatusView.h"
#include "engine/TaskEngine.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Records what the status displayer shows. Called on the main thread only, like the real window.
class RecordingView : public StatusView {
public:
    void showStatusText(const QString& text) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        texts.push_back(text);
    }
    void showTaskProgress(double percent) override { task.push_back(percent); }
    void showTotalProgress(double percent) override { total.push_back(percent); }
    void showDiskSpaceText(const QString& text) override {
        disk = text;
        ++diskDraws;
    }
    void showTaskProgressText(const QString& subject, const QString& figures) override {
        taskTexts.push_back(figures.isEmpty()   ? subject
                            : subject.isEmpty() ? figures
                                                : subject + QStringLiteral(" | ") + figures);
    }
    void showTotalProgressText(const QString& text) override { totalTexts.push_back(text); }

    std::vector<QString> texts;
    std::vector<double> task;
    std::vector<double> total;
    QString disk;
    int diskDraws = 0;
    std::vector<QString> taskTexts; // "subject | figures", or the one of them that is not empty
    std::vector<QString> totalTexts;
};

// Spins the main thread's event loop (which serves the worker's calls) until `done` or a generous deadline.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    return serveUntil(done, milliseconds);
}

// A started engine with a real worker thread, and the task notifications it posts.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        status = std::make_shared<StatusDisplayer>(&view);
        engine = std::make_unique<TaskEngine>(status);
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(this, Notifications::taskStarting, [this](const Notification&) { ++started; });
        center.addObserver(this, Notifications::taskComplete, [this](const Notification& n) {
            completed.push_back(std::static_pointer_cast<NJBTransactionResult>(n.object));
        });
        engine->start();
        // The channel set-up runs first and ends in an idle report of its own: start from a quiet engine.
        ASSERT_TRUE(drained());
        view = RecordingView();
    }

    void TearDown() override {
        engine->stop();
        NotificationCenter::defaultCenter().removeObserver(this);
    }

    // A task running `function` on the worker, visible to the user unless said otherwise.
    template <class F>
    static std::shared_ptr<NJBQueueItem> task(F function, bool visible = true) {
        auto item = NJBQueueItem::call(std::move(function));
        item->setDisplayStatus(visible);
        item->setStatus(StatusCode::UploadingTrack);
        return item;
    }

    // Queues the task as the views do: enqueue, then count it when it is user-visible.
    void add(const std::shared_ptr<NJBQueueItem>& item,
             const std::vector<std::shared_ptr<NJBQueueItem>>& sub = {}) {
        engine->addToQueue(item, sub);
        if (item->displayStatus())
            status->incrementTaskCount();
    }

    bool idle() const { return engine->consumer().queueCondition() == NJBQueueConsumer::queueEmpty; }
    bool drained() {
        return waitFor([this] { return idle() && engine->consumer().isWaitingForTasks(); });
    }

    RecordingView view;
    std::shared_ptr<StatusDisplayer> status;
    std::unique_ptr<TaskEngine> engine;
    int started = 0;
    std::vector<std::shared_ptr<NJBTransactionResult>> completed;
};
