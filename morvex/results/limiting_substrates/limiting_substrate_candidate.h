#pragma once
// A combination of substrates that, restored together, let an organism
// grow again, with the growth rate it then reached.

#include <string>
#include <utility>
#include <vector>

namespace morvex {

class LimitingSubstrateCandidate {
public:
    LimitingSubstrateCandidate(std::vector<std::string> combination_, double growth_rate_)
        : combination(std::move(combination_)), growth_rate(growth_rate_), combination_str(joined(combination)) {}

    std::vector<std::string> combination;
    double growth_rate;
    // The names joined by ", ", fixed when the record is made.
    std::string combination_str;

private:
    static std::string joined(const std::vector<std::string>& names) {
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
        return out;
    }
};

}  // namespace morvex
