#include "MediaClips.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "TestSupport.h"

bool MakeStreamFile(const std::string& path, const std::string& codec, const std::string& size,
                    double seconds)
{
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" << size << ":rate=25 -t "
        << seconds << " -pix_fmt yuv420p ";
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
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" << clip.size << ":rate=" << clip.fps;
    if (clip.audio || clip.audio_first)
        cmd << " -f lavfi -i sine=frequency=440:sample_rate=44100";
    cmd << " -t " << clip.seconds;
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
    if (!clip.format.empty())
        cmd << " -f " << clip.format;
    cmd << " " << ShellQuote(path);
    return RunCommand(cmd.str());
}

int ProbeVideoFrames(const std::string& path, const std::string& format, bool decode)
{
    std::string cmd = "ffprobe -v error ";
    if (!format.empty())
        cmd += "-f " + format + " ";
    cmd += decode ? "-count_frames -show_entries stream=nb_read_frames" : "-count_packets -show_entries stream=nb_read_packets";
    cmd += " -select_streams v:0 -of csv=p=0 " + ShellQuote(path);
    const std::string out = CommandOutput(cmd);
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
    const bool quiet = fread(buf, 1, sizeof(buf), pipe) == 0;
    return pclose(pipe) == 0 && quiet;
}
