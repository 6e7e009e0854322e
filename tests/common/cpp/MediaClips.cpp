/*
 * Builds shell command lines for ffmpeg and ffprobe and turns their exit status or printed text
 * into answers a test can check. The makers write a clip to a path, and the probes read it back by
 * packet count, decodability or key-frame list. Paths go through ShellQuote, while codec, size,
 * pattern and format names enter the command as given. The two frame-level helpers, the Annex B
 * check and the CRC, work on bytes in memory, so delivered frames can be compared with
 * ProbeKeyFrames' results.
 */
#include "MediaClips.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "TestSupport.h"

bool MakeStreamFile(const std::string& path, const std::string& codec, const std::string& size,
                    double seconds)
{
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" << size << ":rate=25 -t "
        << seconds << " -pix_fmt yuv420p ";
    // A name other than the three tested here yields H.264. For mjpeg the second -pix_fmt replaces
    // the yuv420p already written, because ffmpeg takes the last value of a repeated output
    // option.
    if (codec == "h265")
        cmd << "-c:v libx265 -x265-params bframes=0:keyint=25:min-keyint=25:log-level=error -f hevc ";
    else if (codec == "mpeg4")
        cmd << "-c:v mpeg4 -bf 0 -g 25 -f m4v ";
    else if (codec == "mjpeg")
        cmd << "-c:v mjpeg -pix_fmt yuvj420p -f mjpeg ";
    else
        cmd << "-c:v libx264 -bf 0 -g 25 -f h264 ";
    cmd << ShellQuote(path);
    return RunCommand(cmd.str());
}

bool DecodeToI420(const std::string& in, const std::string& format, const std::string& out)
{
    return RunCommand("ffmpeg -nostdin -v error -y -f " + format + " -i " + ShellQuote(in) +
                      " -f rawvideo -pix_fmt yuv420p " + ShellQuote(out));
}

bool MakeClip(const std::string& path, const ClipSpec& clip)
{
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i " << clip.pattern << "=size=" << clip.size << ":rate=" << clip.fps;
    if (clip.audio || clip.audio_first)
        cmd << " -f lavfi -i sine=frequency=440:sample_rate=44100";
    cmd << " -t " << clip.seconds;
    // The order of the -map options sets the stream order in the file. audio_first is enough by
    // itself to add the tone, and it wins when both flags are set.
    if (clip.audio_first)
        cmd << " -map 1:a -map 0:v";
    else if (clip.audio)
        cmd << " -map 0:v -map 1:a";
    if (clip.audio || clip.audio_first)
        cmd << " -c:a aac -b:a 64k";
    cmd << " -pix_fmt yuv420p";
    if (clip.codec == "h265")
        cmd << " -c:v libx265 -x265-params bframes=0:keyint=" << clip.gop << ":min-keyint=" << clip.gop
            << ":log-level=error";
    else
        cmd << " -c:v libx264 -bf 0 -g " << clip.gop << " -keyint_min " << clip.gop;
    if (!clip.preset.empty())
        cmd << " -preset " << clip.preset;
    // With one number for all three options the rate buffer holds one second of video: kbps 800
    // gives -b:v 800k -maxrate 800k -bufsize 800k.
    if (clip.kbps > 0)
        cmd << " -b:v " << clip.kbps << "k -maxrate " << clip.kbps << "k -bufsize " << clip.kbps << "k";
    if (!clip.format.empty())
        cmd << " -f " << clip.format;
    cmd << " " << ShellQuote(path);
    return RunCommand(cmd.str());
}

ClipSpec SmallPicturesClip(const std::string& codec, const std::string& size, int fps, double seconds)
{
    ClipSpec clip;
    clip.codec = codec;
    if (codec == "h264")
    {
        clip.pattern = "testsrc";
        clip.preset = "ultrafast";
    }
    clip.size = size;
    clip.fps = clip.gop = fps;
    clip.seconds = seconds;
    return clip;
}

int ProbeVideoFrames(const std::string& path, const std::string& format, bool decode)
{
    std::string cmd = "ffprobe -v error ";
    if (!format.empty())
        cmd += "-f " + format + " ";
    cmd += decode ? "-count_frames -show_entries stream=nb_read_frames" : "-count_packets -show_entries stream=nb_read_packets";
    cmd += " -select_streams v:0 -of csv=p=0 " + ShellQuote(path);
    const std::string out = CommandOutput(cmd);
    // Text that doesn't start with a digit, such as N/A, would become 0 in atoi and pass for a
    // real count.
    if (out.empty() || out[0] < '0' || out[0] > '9')
        return -1;
    return std::atoi(out.c_str());
}

bool DecodesClean(const std::string& path, const std::string& format)
{
    std::string cmd = "ffmpeg -nostdin -v error -xerror ";
    if (!format.empty())
        cmd += "-f " + format + " ";
    cmd += "-i " + ShellQuote(path) + " -f null - 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return false;
    char buf[256];
    // Standard error is merged into the pipe, so a single byte read already means a complaint. The
    // read has to come before pclose, which ends the stream.
    const bool quiet = fread(buf, 1, sizeof(buf), pipe) == 0;
    return pclose(pipe) == 0 && quiet;
}

namespace {

// Walks the buffer as a four-byte big-endian length followed by that many bytes, and accepts only
// if the last unit ends exactly at the end. 00 00 00 02 AA BB passes: n is 2 and at becomes 6, the
// size.
bool ReadsAsLengthPrefixed(const std::string& d)
{
    size_t at = 0;
    while (at + 4 <= d.size())
    {
        const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(d[at + i])); };
        const uint32_t n = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        // The loop condition keeps this subtraction from wrapping, and comparing with the
        // remainder avoids overflow in at + n.
        if (n == 0 || n > d.size() - at - 4)
            return false;
        at += 4 + n;
    }
    return at == d.size();
}

}  // namespace

bool IsAnnexBFrame(const std::string& frame, bool long_start_code)
{
    // The explicit lengths matter: a plain literal would end at its first zero byte.
    const bool long_code = frame.compare(0, 4, std::string("\0\0\0\1", 4)) == 0;
    const bool short_code = frame.compare(0, 3, std::string("\0\0\1", 3)) == 0;
    // A 265-byte frame starting 00 00 01 05 matches the short code, yet it also reads as one unit
    // of 261 bytes, so it is refused.
    return frame.size() > 4 && (long_code || (short_code && !long_start_code)) && !ReadsAsLengthPrefixed(frame);
}

std::vector<ProbedKeyFrame> ProbeKeyFrames(const std::string& path, const std::string& format, int fps)
{
    std::string cmd = "ffprobe -v error ";
    if (!format.empty())
        cmd += "-f " + format + " ";
    cmd += "-select_streams v:0 -show_entries packet=pts_time,flags,data_hash -show_data_hash CRC32 -of flat " +
           ShellQuote(path);
    // Lines such as packets.packet.12.pts_time="0.480000", .flags="K_", .data_hash="CRC32:1a2b...".
    struct Packet
    {
        std::string pts, flags, crc;
    };
    // Ordered by packet number, so the key frames come out in file order.
    std::map<long, Packet> packets;
    std::istringstream lines(CommandOutput(cmd));
    for (std::string line; std::getline(lines, line);)
    {
        long index = -1;
        char key[32] = {0};
        char value[64] = {0};
        // The widths leave room for the terminating zero. An empty value matches only two fields,
        // so its line is skipped.
        if (std::sscanf(line.c_str(), "packets.packet.%ld.%31[a-z_]=\"%63[^\"]\"", &index, key, value) != 3)
            continue;
        Packet& p = packets[index];
        const std::string k = key, v = value;
        if (k == "pts_time")
            p.pts = v;
        else if (k == "flags")
            p.flags = v;
        else if (k == "data_hash" && v.compare(0, 6, "CRC32:") == 0)
            p.crc = v.substr(6);
    }
    std::vector<ProbedKeyFrame> keys;
    double first = NAN;
    for (const auto& entry : packets)
    {
        const Packet& p = entry.second;
        const bool timed = !p.pts.empty() && p.pts != "N/A";
        // At 25 fps, untimed packet 50 counts as 2.0 s; if the first key frame was packet 0, it is
        // listed at 2000 ms.
        const double seconds = timed ? std::atof(p.pts.c_str()) : static_cast<double>(entry.first) / fps;
        if (p.flags.compare(0, 1, "K") != 0)
            continue;
        if (std::isnan(first))
            first = seconds;
        keys.push_back({static_cast<int64_t>(std::llround((seconds - first) * 1000)), p.crc});
    }
    return keys;
}

ProbedKeyFrame KeyFrameAtOrBefore(const std::vector<ProbedKeyFrame>& keys, int64_t ms)
{
    ProbedKeyFrame found = keys.empty() ? ProbedKeyFrame{-1, ""} : keys.front();
    // Relies on ascending times, since the last match wins: with keys at 0, 1000 and 2000, ms 1500
    // gives 1000. An empty list gives ms -1.
    for (const ProbedKeyFrame& k : keys)
        if (k.ms <= ms)
            found = k;
    return found;
}

std::string Crc32Hex(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes)
    {
        crc ^= c;
        // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08x", crc ^ 0xffffffffu);
    return hex;
}
