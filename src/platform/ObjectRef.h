#pragma once

#include <memory>

// An object of any kind held with shared ownership: the arguments and results of tasks and the objects that
// travel with notifications. Whoever takes one out knows its kind by the task or the notification name.
using ObjectRef = std::shared_ptr<void>;

// A reference that does not own its object, for objects whose life is longer than any task's (the views and
// controllers that live as long as the main window).
template <class T>
std::shared_ptr<T> unownedRef(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), object);
}
