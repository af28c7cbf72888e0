#pragma once

#include <memory>

// An object of any kind held with shared ownership: the object that travels with a notification. Whoever
// takes one out knows its kind by the notification name. (Tasks hold theirs typed, in their operation.)
using ObjectRef = std::shared_ptr<void>;

// A reference that does not own its object, for objects whose life is longer than any task's (the views and
// controllers that live as long as the main window).
template <class T>
std::shared_ptr<T> unownedRef(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), object);
}
