// The PC-98's buzzer: a short tone of about 2 kHz through SDL's audio.
#pragma once

#include <SDL.h>

#include <chrono>
#include <optional>

namespace vexa {

class DesktopBell {
public:
    DesktopBell() = default;
    ~DesktopBell();
    DesktopBell(const DesktopBell&) = delete;
    DesktopBell& operator=(const DesktopBell&) = delete;

    // Muted, or where the host has no audio, the bell stays silent.
    void start(bool mute);
    void ring();
    // Closes the audio a while after the last tone: an open device keeps
    // threads of SDL's and the sound system's busy, which an idle window must not.
    void settle();
    // When settle() has something to do, if ever.
    std::optional<std::chrono::steady_clock::time_point> settleDue() const;

private:
    void close();

    bool mute_ = true;
    SDL_AudioDeviceID device_ = 0;
    std::chrono::steady_clock::time_point lastRing_;
};

}  // namespace vexa
