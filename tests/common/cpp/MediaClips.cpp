#include "MediaClips.h"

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
