#pragma once
// What the GUI model knows of the controller: where a run's progress goes.

#include <string>

namespace sylvara::mvc {

inline constexpr const char* DEFAULT_PROGRESS_COLOR = "#009E60";

class SylvaraModelController {
public:
    virtual ~SylvaraModelController() = default;
    // The status the view shows: a message and a percentage of the run,
    // drawn in `color`. Called on the run's worker thread.
    virtual void update_view_status(const std::string& message, int percentage,
                                    const std::string& color = DEFAULT_PROGRESS_COLOR) = 0;

protected:
    SylvaraModelController() = default;
    SylvaraModelController(const SylvaraModelController&) = default;
    SylvaraModelController& operator=(const SylvaraModelController&) = default;
};

}  // namespace sylvara::mvc
