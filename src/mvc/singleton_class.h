#pragma once
// At most one live object of a class: `class SylvaraView : public
// SingletonClass<SylvaraView>`. The object is registered as the instance
// by the base's constructor, before any member or constructor body of the
// derived class runs, so code called while the derived object is still
// being built already finds it. A second object while the first lives is
// refused (a C++ constructor cannot hand back another object); the slot is
// emptied when the registered object ends.

#include "platform/core/errors.h"

namespace sylvara::mvc {

template <class Derived>
class SingletonClass {
public:
    // The registered object, or none. GUI thread only.
    static Derived* get_instance() noexcept { return static_cast<Derived*>(_instance); }

    SingletonClass(const SingletonClass&) = delete;
    SingletonClass& operator=(const SingletonClass&) = delete;

protected:
    SingletonClass() {
        if (_instance) throw platform::Error("Only one instance of this class may exist at a time.");
        _instance = this;
    }
    ~SingletonClass() {
        if (_instance == this) _instance = nullptr;
    }

private:
    // One slot per derived class.
    static inline SingletonClass* _instance = nullptr;
};

}  // namespace sylvara::mvc
