#pragma once
// What the view knows of the controller: the work its buttons start. The
// outcomes come back through the controller's signals, never as an escaping
// error.

#include <string>

#include "src/mvc/view/sylvara_window.h"

namespace sylvara::mvc {

class SylvaraViewController {
public:
    virtual ~SylvaraViewController() = default;
    // One run with the window's inputs, on a worker thread of the view's pool.
    virtual void run_simulation(const SylvaraInputs& inputs) = 0;
    // The last successful run's results to a workbook at `file_path`: true
    // when it was written. GUI thread.
    virtual bool export_results(const std::string& file_path) = 0;
    // The last results drawn with those of the workbook at
    // `comparison_file_path`: true when both were handed on. GUI thread.
    virtual bool compare_with_loaded_results(const std::string& comparison_file_path) = 0;
    // Asks the run under way to stop at its next step (the window is being
    // closed); it ends with a cancellation error. Any thread.
    virtual void stop_simulation() = 0;

protected:
    SylvaraViewController() = default;
    SylvaraViewController(const SylvaraViewController&) = default;
    SylvaraViewController& operator=(const SylvaraViewController&) = default;
};

}  // namespace sylvara::mvc
