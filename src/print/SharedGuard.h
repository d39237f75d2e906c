// Runs onRelease when the last owner lets go, on whichever thread that is.
#pragma once

#include <functional>

struct SharedGuard {
    std::function<void()> onRelease;

    SharedGuard() = default;
    explicit SharedGuard(std::function<void()> release) : onRelease(std::move(release)) {}
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;
    ~SharedGuard()
    {
        if (onRelease)
            onRelease();
    }
};
