#pragma once

#include "engine/StatusCode.h"
#include "model/NJBTransactionResult.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// One task: an operation, a status code and the flags that say where it runs and whether the user sees it.
// The operation is a callable that holds the task's own references to its target and arguments, typed, so a
// call that does not fit does not compile. The task drops it once it has been processed or cancelled, so that
// a long queue keeps no large objects alive.
//
// A worker operation may answer what it found together with a step for the main thread that takes it
// (handingOver): the engine runs that step there right behind the operation while the worker waits, so what
// crosses threads travels with the task and no view keeps it in a field of its own.
class NJBQueueItem {
public:
    // What an operation answers: the transaction result the engine reports (none counts as success), and the
    // main-thread step that takes what the worker found, if there is one.
    struct Value {
        std::shared_ptr<NJBTransactionResult> result;
        std::function<void()> mainThreadStep;
        // The step only shows what the task did (a row joins a table): the worker hands it over and goes on
        // without waiting for it. It still runs behind the task's completion report and before anything the
        // worker asks of the main thread later.
        bool showsOnly = false;
    };
    using Operation = std::function<Value()>;

    // What the worker part of a handingOver task answers: its result and the value for the main-thread step.
    template <class T>
    struct Answer {
        std::shared_ptr<NJBTransactionResult> result;
        T value;
    };
    // Whether the main-thread step of a handingOver task also runs when the worker part fails.
    enum class HandOver { OnSuccess, Always };

    static constexpr int initialStatus = StatusCode::None;

    explicit NJBQueueItem(Operation operation = {});

    // A task calling `function`, which answers nothing, a transaction result, a Value or anything else (which
    // is not reported).
    template <class F>
    static std::shared_ptr<NJBQueueItem> call(F function);
    // A task calling `operation` on `target` with `arguments`: a member function of the target's class, or a
    // function that takes the target's shared pointer first. The task holds target and arguments until it has
    // been processed or cancelled.
    template <class T, class O, class... A>
    static std::shared_ptr<NJBQueueItem> call(std::shared_ptr<T> target, O operation, A... arguments);
    // A step that runs on the main thread and that the user does not see.
    template <class F>
    static std::shared_ptr<NJBQueueItem> onMainThread(F function);
    // A worker task whose `work` answers an Answer<T>, and whose value `then` takes on the main thread,
    // behind the task's own completion report. A cancel of the task before `then` runs stops it.
    template <class W, class F>
    static std::shared_ptr<NJBQueueItem> handingOver(W work, F then, HandOver when = HandOver::OnSuccess);

    // For an operation that needs the task itself (made first, then given its operation).
    void setOperation(Operation operation);
    // A check that runs on the worker right before the operation: a failed result it answers is the task's
    // result, and the operation does not run.
    using Precondition = std::function<std::shared_ptr<NJBTransactionResult>()>;
    void setPrecondition(Precondition precondition);
    // True until the task has been processed or cancelled.
    bool hasOperation() const;

    void setStatus(int code) { m_status.store(code); }
    int status() const { return m_status.load(); }
    void setRunInMainThread(bool flag) { m_runInMainThread.store(flag); }
    bool runInMainThread() const { return m_runInMainThread.load(); }
    void setDisplayStatus(bool flag) { m_displayStatus.store(flag); }
    bool displayStatus() const { return m_displayStatus.load(); }

    // Runs the operation unless the task was cancelled; cancels the follow-up tasks when it answers a failed
    // transaction result.
    Value process();
    // Marks the task cancelled and drops its operation with its references. The follow-up tasks are left
    // alone.
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    // Set by the worker, under the queue lock, as it takes the task to run it: from then on the task
    // reports its completion whatever happens to it.
    void markTaken() { m_taken.store(true); }
    bool taken() const { return m_taken.load(); }
    void cancelItemIfFail(std::shared_ptr<NJBQueueItem> task);
    std::vector<std::shared_ptr<NJBQueueItem>> itemsToCancelIfFail() const;

private:
    template <class F>
    static Operation adapt(F function);

    // Guards the operation, which the main thread may drop (cancel) while the worker processes the task.
    mutable std::mutex m_mutex;
    Operation m_operation;
    Precondition m_precondition;
    std::atomic<bool> m_runInMainThread{false};
    std::atomic<int> m_status{initialStatus};
    std::atomic<bool> m_displayStatus{true};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_taken{false};
    bool m_hasItemsToCancelIfFail = true;
    std::vector<std::shared_ptr<NJBQueueItem>> m_itemsToCancelIfFail;
};

template <class F>
NJBQueueItem::Operation NJBQueueItem::adapt(F function) {
    return [function = std::move(function)]() mutable -> Value {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            function();
            return Value{};
        } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, Value>) {
            return function();
        } else if constexpr (std::is_convertible_v<R, std::shared_ptr<NJBTransactionResult>>) {
            return Value{function(), {}};
        } else {
            static_cast<void>(function());
            return Value{};
        }
    };
}

template <class F>
std::shared_ptr<NJBQueueItem> NJBQueueItem::call(F function) {
    return std::make_shared<NJBQueueItem>(adapt(std::move(function)));
}

template <class T, class O, class... A>
std::shared_ptr<NJBQueueItem> NJBQueueItem::call(std::shared_ptr<T> target, O operation, A... arguments) {
    static_assert(std::is_invocable_v<O&, std::shared_ptr<T>&, A&...>,
                  "the operation must take the target and the arguments");
    return call([target = std::move(target), operation = std::move(operation),
                 ... arguments = std::move(arguments)]() mutable {
        return std::invoke(operation, target, arguments...);
    });
}

template <class F>
std::shared_ptr<NJBQueueItem> NJBQueueItem::onMainThread(F function) {
    auto task = call(std::move(function));
    task->setRunInMainThread(true);
    task->setDisplayStatus(false);
    return task;
}

template <class W, class F>
std::shared_ptr<NJBQueueItem> NJBQueueItem::handingOver(W work, F then, HandOver when) {
    using Found = decltype(std::declval<W&>()().value);
    static_assert(std::is_invocable_v<F&, Found>, "the main-thread step must take what the worker found");
    return std::make_shared<NJBQueueItem>(
        [work = std::move(work), then = std::move(then), when]() mutable -> Value {
            auto answer = work();
            Value value{std::move(answer.result), {}};
            if (when == HandOver::Always || !value.result || value.result->success())
                value.mainThreadStep = [then, found = std::move(answer.value)]() mutable {
                    then(std::move(found));
                };
            return value;
        });
}
