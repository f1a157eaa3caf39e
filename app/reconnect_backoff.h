// How long a logger waits before connecting again: a server that is down is
// tried after 1 s, then 2, 4, ... up to 30 s; a connection that lasted a minute
// shows the server is back, so the next wait starts at 1 s again.
#pragma once

#include <algorithm>
#include <chrono>

namespace quernavil {

struct BackoffPolicy {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds most{30000};
    std::chrono::milliseconds steadyAfter{60000};  // a connection this long resets the wait
};

class ReconnectBackoff {
  public:
    explicit ReconnectBackoff(BackoffPolicy policy = {}) : policy_(policy), next_(policy.first) {}

    // The wait before the next attempt, after a connection that lasted `lasted`
    // (zero when the attempt itself failed).
    std::chrono::milliseconds next(std::chrono::milliseconds lasted) {
        if (lasted >= policy_.steadyAfter) next_ = policy_.first;
        const std::chrono::milliseconds wait = next_;
        next_ = std::min(next_ * 2, policy_.most);
        return wait;
    }

  private:
    BackoffPolicy policy_;
    std::chrono::milliseconds next_;
};

}  // namespace quernavil
