/*
 * Generates the test clips through ffmpeg and takes Annex B frames apart so that tests can check
 * them. The first call of KitMedia::instance() creates the folder, takes a file lock and makes the
 * clips unless a marker file shows they are already there. The table in KitClips() and the files
 * written by make_clips() are tied only by name, so a clip added to one needs its entry in the
 * other.
 */
#include "KitMedia.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Utils/StreamRecords.h"

const std::vector<KitClip>& KitClips()
{
    static const std::vector<KitClip> clips = {
        {"clip.mp4", "", kWireCodecH264, true},     {"clip.flv", "", kWireCodecH264, true},
        {"clip.ts", "", kWireCodecH264, true},      {"clip.mkv", "", kWireCodecH264, true},
        {"clip.264", "h264", kWireCodecH264, false}, {"clip.265", "hevc", kWireCodecHevc, false},
        {"hevc.mp4", "", kWireCodecHevc, true},     {"audio_first.mkv", "", kWireCodecH264, true},
        {"with_audio.mp4", "", kWireCodecH264, true},
    };
    return clips;
}

const KitClip& KitClipNamed(const std::string& name)
{
    for (const KitClip& c : KitClips())
        if (name == c.name)
            return c;
    // An unknown name yields the first entry, clip.mp4, so a misspelt name does not fail here.
    return KitClips().front();
}

KitMedia& KitMedia::instance()
{
    static KitMedia media;
    return media;
}

KitMedia::KitMedia() : dir_(MEDIAFILEKIT_TEST_MEDIA), scratch_("mediafilekit")
{
    mkdir(dir_.c_str(), 0755);
    const int lock = ::open((dir_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        return;
    const std::string done = dir_ + "/.done-1";
    // The marker is written only after every clip succeeded; an interrupted run leaves none, and
    // the next program makes the whole set again.
    ok_ = access(done.c_str(), F_OK) == 0 || (make_clips() && std::ofstream(done).good());
    ::close(lock);
}

bool KitMedia::make_clips() const
{
    ClipSpec base;
    base.seconds = kClipMs / 1000.0;
    ClipSpec hevc = base;
    hevc.codec = "h265";
    ClipSpec audio_first = base;
    audio_first.audio_first = true;
    ClipSpec with_audio = base;
    with_audio.audio = true;
    ClipSpec raw = base;
    raw.format = "h264";
    ClipSpec raw_hevc = hevc;
    raw_hevc.format = "hevc";
    // The order matters at the end: audio_only.m4a is copied out of with_audio.mp4, which must
    // exist by then.
    return MakeClip(path("clip.mp4"), base) && MakeClip(path("clip.flv"), base) && MakeClip(path("clip.ts"), base) &&
          MakeClip(path("clip.mkv"), base) && MakeClip(path("clip.264"), raw) && MakeClip(path("clip.265"), raw_hevc) &&
          MakeClip(path("hevc.mp4"), hevc) && MakeClip(path("audio_first.mkv"), audio_first) &&
          MakeClip(path("with_audio.mp4"), with_audio) &&
          RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path("with_audio.mp4")) + " -map 0:a -c copy " +
                     ShellQuote(path("audio_only.m4a")));
}

bool IsAnnexB(const std::string& d)
{
    return IsAnnexBFrame(d);
}

std::vector<int> NalTypes(const std::string& d, int wire_codec)
{
    std::vector<int> types;
    // A four-byte start code matches at its last three bytes: in 00 00 00 01 65 the match is at i
    // = 1, and 0x65 & 0x1f gives type 5. For H.265 the type sits one bit higher, so 0x26 gives 19.
    for (size_t i = 0; i + 3 < d.size(); ++i)
    {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
        {
            const auto h = static_cast<uint8_t>(d[i + 3]);
            types.push_back(wire_codec == kWireCodecHevc ? (h >> 1) & 0x3f : h & 0x1f);
            i += 3;
        }
    }
    return types;
}

bool HoldsIdr(const std::string& data, int wire_codec)
{
    for (int t : NalTypes(data, wire_codec))
        if (wire_codec == kWireCodecHevc ? (t >= 16 && t <= 21) : t == 5)
            return true;
    return false;
}

bool WriteFrames(const std::vector<ReadFrame>& frames, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const ReadFrame& f : frames)
        out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
    return static_cast<bool>(out);
}
