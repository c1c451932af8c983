#pragma once
// Whether the facade's current results are one run's (a start, a
// continuation, one saved workbook) or several saved runs side by side.
// Each mode is also a text, its name in lower case.

#include <string>
#include <string_view>
#include <vector>

namespace morvex {

class VisualisationMode {
public:
    static const VisualisationMode INDIVIDUAL;
    static const VisualisationMode COMPARATIVE;

    constexpr std::string_view value() const noexcept { return index_ == 0 ? "individual" : "comparative"; }
    // The modes' values in declaration order: "individual", "comparative".
    static std::vector<std::string> list_values();

    friend constexpr bool operator==(VisualisationMode a, VisualisationMode b) noexcept {
        return a.index_ == b.index_;
    }

private:
    explicit constexpr VisualisationMode(int index) noexcept : index_(index) {}
    int index_;
};

inline constexpr VisualisationMode VisualisationMode::INDIVIDUAL{0};
inline constexpr VisualisationMode VisualisationMode::COMPARATIVE{1};

}  // namespace morvex
