#include "host/desktop/desktop_bell.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/desktop/desktop_signals.h"

namespace vexa {

namespace {

constexpr int kRate = 48000;
constexpr int kToneHz = 2000;
constexpr int kToneMs = 100;
// Silence after each tone, so that two bells in a row are heard as two.
constexpr int kGapMs = 40;
// Bells that come faster than they sound are dropped past this much waiting.
constexpr Uint32 kMaxQueuedBytes = kRate * sizeof(int16_t) / 2;  // half a second
// Long enough that the two bells of a change of screen share one opening.
constexpr auto kKeepOpen = std::chrono::seconds(2);

// A square wave, as a buzzer sounds, with a few samples' ramp at each end so
// that the speaker does not click.
std::vector<int16_t> tone() {
    constexpr int samples = kRate * kToneMs / 1000;
    constexpr int gap = kRate * kGapMs / 1000;
    constexpr int halfPeriod = kRate / kToneHz / 2;
    constexpr int ramp = 96;
    constexpr int amplitude = 6000;
    std::vector<int16_t> wave(samples + gap, 0);
    for (int i = 0; i < samples; ++i) {
        const int edge = std::min({i, samples - 1 - i, ramp});
        const int level = amplitude * edge / ramp;
        wave[static_cast<std::size_t>(i)] = static_cast<int16_t>((i / halfPeriod) % 2 ? -level : level);
    }
    return wave;
}

}  // namespace

void DesktopBell::start(bool mute) { mute_ = mute; }

DesktopBell::~DesktopBell() {
    // The farewell's bell comes just before the end: let it sound out.
    if (device_) {
        for (int i = 0; i < 50 && SDL_GetQueuedAudioSize(device_) > 0; ++i) SDL_Delay(10);
        SDL_Delay(30);  // the device's own buffer, past the queue
    }
    close();
}

void DesktopBell::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
}

void DesktopBell::ring() {
    if (mute_) return;
    if (!device_) {
        // Opened afresh for each burst of bells, so a device plugged in
        // since the last one is found. Without any device the sound
        // library would complain on opening, so it is not tried.
        const NewThreadsWithoutRunSignals quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        if (SDL_GetNumAudioDevices(0) != 0) device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!device_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        SDL_PauseAudioDevice(device_, 0);
    }
    static const std::vector<int16_t> wave = tone();
    if (SDL_GetQueuedAudioSize(device_) > kMaxQueuedBytes) return;
    SDL_QueueAudio(device_, wave.data(), static_cast<Uint32>(wave.size() * sizeof(int16_t)));
    lastRing_ = std::chrono::steady_clock::now();
}

void DesktopBell::settle() {
    if (device_ && std::chrono::steady_clock::now() >= lastRing_ + kKeepOpen) close();
}

std::optional<std::chrono::steady_clock::time_point> DesktopBell::settleDue() const {
    if (!device_) return std::nullopt;
    return lastRing_ + kKeepOpen;
}

}  // namespace vexa
