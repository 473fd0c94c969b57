#pragma once

namespace app {

// A broadcast's moderation state.
struct OrbelBroadcastState {
    static constexpr int NO_MODERATED = 2;
    static constexpr int MODERATED_GOOD = 3;
    static constexpr int MODERATED_BAD = 4;
    static constexpr int MODERATED_PASS = 5;
};

} // namespace app
