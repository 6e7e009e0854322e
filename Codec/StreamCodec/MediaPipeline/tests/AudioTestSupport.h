// Sound for the audio tests: tones, their level and frequency (one DFT bin, Goertzel), and an
// ALSA configuration whose default device is the paced file device of tests/plugins.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace audiotest {

inline std::vector<int16_t> Tone(double hz, double seconds, double amplitude, int rate = 8000)
{
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / rate)));
    return samples;
}

inline double RmsDb(const std::vector<int16_t>& s, size_t from = 0, size_t count = SIZE_MAX)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < s.size() && n < count; ++i, ++n)
        sum += static_cast<double>(s[i]) * s[i];
    if (n == 0 || sum == 0)
        return -200;
    return 20 * std::log10(std::sqrt(sum / n) / 32768.0);
}

// Share of the signal's power at `hz` (1 for a pure tone there, about 0 elsewhere).
inline double PowerShareAt(const std::vector<int16_t>& s, double hz, size_t from, size_t count, int rate = 8000)
{
    double total = 0;
    double re = 0, im = 0;
    size_t n = 0;
    for (size_t i = from; i < s.size() && n < count; ++i, ++n)
    {
        const double x = s[i];
        total += x * x;
        re += x * std::cos(2 * M_PI * hz * n / rate);
        im -= x * std::sin(2 * M_PI * hz * n / rate);
    }
    if (n == 0 || total == 0)
        return 0;
    return 2 * (re * re + im * im) / (n * total);
}

// Index of the first sample whose magnitude exceeds `threshold`, or size() when none does.
inline size_t FirstLoud(const std::vector<int16_t>& s, int threshold = 1000)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > threshold)
            return i;
    return s.size();
}

inline bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(samples.data(), 2, samples.size(), f) == samples.size();
    return std::fclose(f) == 0 && ok;
}

inline std::vector<int16_t> ReadRaw(const std::string& path)
{
    const std::string bytes = ReadFileBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

#ifdef LUMENDECK_ALSA_PLUGIN
// Writes an ALSA configuration whose default device captures from `infile` and plays into
// `played` at the real rate, and points this process at it (before PortAudio starts).
inline bool UsePacedDevice(const std::string& config, const std::string& infile, const std::string& played)
{
    FILE* f = std::fopen(config.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f,
                 "pcm_type.lumendeck_paced { lib \"%s\" }\n"
                 "pcm.!default {\n  type asym\n"
                 "  playback.pcm { type lumendeck_paced; file \"%s\" }\n"
                 "  capture.pcm { type lumendeck_paced; infile \"%s\" }\n}\n",
                 LUMENDECK_ALSA_PLUGIN, played.c_str(), infile.c_str());
    std::fclose(f);
    return setenv("ALSA_CONFIG_PATH", config.c_str(), 1) == 0;
}
#endif

// A configuration like a machine without a sound card: the default device names a card that
// is not there. (A configuration without any device at all is no real machine's, and makes
// PortAudio 19.6 abort in its device scan.)
inline bool UseNoDevice(const std::string& config)
{
    FILE* f = std::fopen(config.c_str(), "w");
    if (!f)
        return false;
    std::fputs("pcm.!default { type hw; card 31 }\n", f);
    std::fclose(f);
    return setenv("ALSA_CONFIG_PATH", config.c_str(), 1) == 0;
}

}  // namespace audiotest
