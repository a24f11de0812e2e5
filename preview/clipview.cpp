// The C functions of sdk/cview.h over the one PreviewPlayer of port 0. No exception leaves them.
#include <exception>
#include <string>

#include "cview.h"
#include "preview_player.h"

namespace {

kestrel::preview::PreviewPlayer& Port0() {
    static kestrel::preview::PreviewPlayer player;
    return player;
}

// Runs `call` on port 0's player; 0 for another port or when anything throws.
template <typename Call>
auto OnPort(int32_t port, Call call) noexcept -> decltype(call(Port0())) {
    // The port is checked before Port0() is reached, so a call for any other port never constructs
    // the player.
    if (port != 0) return 0;
    try {
        // Port0() is called inside the try, so an exception from the player's first construction
        // also yields 0, and the next call tries to construct it again.
        return call(Port0());
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

CVIEW_API int32_t cviewOpenFile(int32_t port, const char* path) {
    // A null path short-circuits before std::string is built from it, and the bool result becomes
    // 1 or 0.
    return OnPort(port, [path](auto& p) -> int32_t { return path != nullptr && p.Open(std::string(path)); });
}

CVIEW_API int32_t cviewSetRefValue(int32_t port, const uint8_t* buffer, uint32_t length) {
    // Only the pointer is checked here; length goes on to SetIndex as given, including 0.
    return OnPort(port, [=](auto& p) -> int32_t { return buffer != nullptr && p.SetIndex(buffer, length); });
}

CVIEW_API int32_t cviewSetFileRefCallBack(int32_t port, CviewFileRefCallback callback, void* user) {
    return OnPort(port, [=](auto& p) -> int32_t { return p.StartIndexing(callback, user); });
}

CVIEW_API int32_t cviewPlay(int32_t port, const CviewSurface* surface) {
    return OnPort(port, [=](auto& p) -> int32_t { return p.Play(surface); });
}

CVIEW_API int32_t cviewPause(int32_t port, int32_t pause) {
    // Any nonzero value pauses, so 2 counts like 1.
    return OnPort(port, [=](auto& p) -> int32_t { return p.Pause(pause != 0); });
}

CVIEW_API int32_t cviewStop(int32_t port) {
    return OnPort(port, [](auto& p) -> int32_t { return p.Stop(); });
}

CVIEW_API int32_t cviewCloseFile(int32_t port) {
    return OnPort(port, [](auto& p) -> int32_t { return p.Close(); });
}

CVIEW_API uint32_t cviewGetFileTime(int32_t port) {
    // A result of 0 can mean another port, an exception or a real zero length alike.
    return OnPort(port, [](auto& p) -> uint32_t { return p.FileSeconds(); });
}

CVIEW_API uint32_t cviewGetPlayedTime(int32_t port) {
    return OnPort(port, [](auto& p) -> uint32_t { return p.PlayedSeconds(); });
}

CVIEW_API int32_t cviewSetPlayedTimeEx(int32_t port, uint32_t ms) {
    return OnPort(port, [=](auto& p) -> int32_t { return p.Seek(ms); });
}

CVIEW_API int32_t cviewRefreshPlay(int32_t port) {
    return OnPort(port, [](auto& p) -> int32_t { return p.Refresh(); });
}

CVIEW_API int32_t cviewGetOpenFileCount(void) {
    // There is no port argument, so this always asks port 0.
    return OnPort(0, [](auto& p) -> int32_t { return p.OpenCount(); });
}

}  // extern "C"
