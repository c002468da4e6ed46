#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "widgets/Message.h"

// A window procedure: what a control's WindowProc holds and what a hook keeps
// to pass messages on. Calling one is a single indirect call.
//
// Of<&T::Method>(object) binds a method to its object, as the class library's
// method pointers do; the object must outlive the procedure, and Is tells
// whether a procedure is that binding. Any other callable (a lambda, a
// std::function) is held and shared by the copies. Calling an empty procedure
// is not allowed: test it first.
class TWndMethod {
  public:
    TWndMethod() = default;

    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TWndMethod> &&
                                          std::is_invocable_v<std::decay_t<F>&, TMessage&>>>
    TWndMethod(F&& callable) {
        using Held = std::decay_t<F>;
        auto held = std::make_shared<Held>(std::forward<F>(callable));
        object_ = held.get();
        call_ = &CallHeld<Held>;
        held_ = std::move(held);
    }

    template <auto Method, typename T>
    static TWndMethod Of(T* object) {
        TWndMethod method;
        method.object_ = object;
        method.call_ = &CallMethod<Method, T>;
        return method;
    }

    template <auto Method, typename T>
    bool Is(T* object) const {
        return object_ == object && call_ == &CallMethod<Method, T>;
    }

    void operator()(TMessage& message) const { call_(object_, message); }
    explicit operator bool() const { return call_ != nullptr; }

  private:
    template <auto Method, typename T>
    static void CallMethod(void* object, TMessage& message) {
        (static_cast<T*>(object)->*Method)(message);
    }
    template <typename Held>
    static void CallHeld(void* object, TMessage& message) {
        (*static_cast<Held*>(object))(message);
    }

    void* object_ = nullptr;
    void (*call_)(void*, TMessage&) = nullptr;
    std::shared_ptr<void> held_;  // the callable, when it is not a bound method
};
