#pragma once
// A runnable of the view's thread pool: calls its operation with the
// arguments it was given and drops the result. What escapes the operation
// is written to standard error and handed to `error` (when set), so that
// nothing ends the process from a pool thread. The pool deletes the worker
// after run() has returned.

#include <QRunnable>
#include <functional>
#include <tuple>
#include <utility>

#include "src/mvc/controller/sylvara_controller.h"

namespace sylvara::mvc {

class Worker : public QRunnable {
public:
    // Reports a failure; called on the pool thread.
    using ErrorReport = std::function<void(const SylvaraError&)>;

    template <class Fn, class... Args>
    explicit Worker(Fn&& fn_in, Args&&... args)
        : fn([f = std::forward<Fn>(fn_in), stored = std::make_tuple(std::forward<Args>(args)...)]() mutable {
              std::apply(f, stored);
          }) {}

    void run() override;

    // The operation with its arguments bound; set before the pool starts
    // the worker, read only on the pool thread afterwards.
    std::function<void()> fn;
    ErrorReport error;
};

}  // namespace sylvara::mvc
