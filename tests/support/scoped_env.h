#pragma once
// Shared by the tests: environment variables set or removed for one scope,
// put back as they were when it ends.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

    ScopedEnv& set(const std::string& key, const std::string& value) {
        remember(key);
        ::setenv(key.c_str(), value.c_str(), 1);
        return *this;
    }
    ScopedEnv& unset(const std::string& key) {
        remember(key);
        ::unsetenv(key.c_str());
        return *this;
    }

private:
    void remember(const std::string& key) {
        const char* old = std::getenv(key.c_str());
        saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test_support
