#pragma once

#include "engine/StatusCode.h"
#include "model/NJBTransactionResult.h"
#include "platform/ObjectRef.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// One task: an operation on a target with up to two arguments, a status code and the flags that say where it
// runs and whether the user sees it. The task holds its target and arguments only until it has been processed
// or cancelled, so that a long queue keeps no large objects alive.
class NJBQueueItem {
public:
    // What an operation answers: any object, or null. `result` is set when that object is a transaction
    // result, which is what the engine looks at.
    struct Value {
        ObjectRef object;
        std::shared_ptr<NJBTransactionResult> result;
    };
    using Selector =
        std::function<Value(const ObjectRef& target, const ObjectRef& object1, const ObjectRef& object2)>;

    static constexpr int initialStatus = StatusCode::None;

    NJBQueueItem(ObjectRef target, Selector selector);
    NJBQueueItem(ObjectRef target, Selector selector, ObjectRef object1);
    NJBQueueItem(ObjectRef target, Selector selector, ObjectRef object1, bool runInMainThread);

    // The operation reference for a member function of the target's class that takes zero, one or two
    // shared_ptr arguments and returns nothing, a transaction result or another shared object.
    template <class T, class R, class... A>
    static Selector selector(R (T::*operation)(A...));
    template <class T, class R, class... A>
    static Selector selector(R (T::*operation)(A...) const);
    // An operation that needs no target or arguments.
    template <class F>
    static Selector call(F function);

    void setTarget(ObjectRef object);
    void setSelector(Selector selector);
    void setObject1(ObjectRef object);
    void setObject2(ObjectRef object);
    ObjectRef target() const;
    ObjectRef object1() const;
    ObjectRef object2() const;

    void setStatus(int code) { m_status.store(code); }
    int status() const { return m_status.load(); }
    void setRunInMainThread(bool flag) { m_runInMainThread.store(flag); }
    bool runInMainThread() const { return m_runInMainThread.load(); }
    void setDisplayStatus(bool flag) { m_displayStatus.store(flag); }
    bool displayStatus() const { return m_displayStatus.load(); }

    // Runs the operation unless the task was cancelled; cancels the follow-up tasks when it answers a failed
    // transaction result.
    Value process();
    // Marks the task cancelled and drops its references. The follow-up tasks are left alone.
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    void cancelItemIfFail(std::shared_ptr<NJBQueueItem> task);
    std::vector<std::shared_ptr<NJBQueueItem>> itemsToCancelIfFail() const;

private:
    template <class P, class T, class R, class... A>
    static Selector bind(P operation);
    template <class A>
    static auto argument(const ObjectRef& object);
    template <class R>
    static Value wrap(R&& answer);

    // Guards the references, which the main thread may drop (cancel) while the worker processes the task.
    mutable std::mutex m_mutex;
    ObjectRef m_target;
    Selector m_selector;
    ObjectRef m_object1;
    ObjectRef m_object2;
    std::atomic<bool> m_runInMainThread{false};
    std::atomic<int> m_status{initialStatus};
    std::atomic<bool> m_displayStatus{true};
    std::atomic<bool> m_cancelled{false};
    bool m_hasItemsToCancelIfFail = true;
    std::vector<std::shared_ptr<NJBQueueItem>> m_itemsToCancelIfFail;
};

template <class A>
auto NJBQueueItem::argument(const ObjectRef& object) {
    using Pointer = std::remove_cvref_t<A>;
    return std::static_pointer_cast<typename Pointer::element_type>(object);
}

template <class R>
NJBQueueItem::Value NJBQueueItem::wrap(R&& answer) {
    using Answer = std::remove_cvref_t<R>;
    if constexpr (std::is_convertible_v<Answer, std::shared_ptr<NJBTransactionResult>>) {
        std::shared_ptr<NJBTransactionResult> result = answer;
        return Value{result, result};
    } else {
        return Value{ObjectRef(std::forward<R>(answer)), nullptr};
    }
}

template <class P, class T, class R, class... A>
NJBQueueItem::Selector NJBQueueItem::bind(P operation) {
    static_assert(sizeof...(A) <= 2, "an operation takes at most two arguments");
    return [operation](const ObjectRef& target, const ObjectRef& object1, const ObjectRef& object2) -> Value {
        T* self = static_cast<T*>(target.get());
        const ObjectRef* objects[] = {&object1, &object2};
        auto invoke = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (self->*operation)(argument<A>(*objects[I])...);
        };
        if constexpr (std::is_void_v<R>) {
            invoke(std::index_sequence_for<A...>{});
            return Value{};
        } else {
            return wrap(invoke(std::index_sequence_for<A...>{}));
        }
    };
}

template <class T, class R, class... A>
NJBQueueItem::Selector NJBQueueItem::selector(R (T::*operation)(A...)) {
    return bind<decltype(operation), T, R, A...>(operation);
}

template <class T, class R, class... A>
NJBQueueItem::Selector NJBQueueItem::selector(R (T::*operation)(A...) const) {
    return bind<decltype(operation), T, R, A...>(operation);
}

template <class F>
NJBQueueItem::Selector NJBQueueItem::call(F function) {
    return [function = std::move(function)](const ObjectRef&, const ObjectRef&,
                                            const ObjectRef&) mutable -> Value {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            function();
            return Value{};
        } else {
            return wrap(function());
        }
    };
}
