/*
 * Turns a raw H.264 or H.265 file into a list of whole frames and keeps loaded clips in a
 * process-wide cache. LoadClip looks the path up first; on a miss Parse feeds the file through
 * FFmpeg's parser, and TakeFrame stores the frames that come out. Clips are handed out as const,
 * so players on several threads can share one.
 */
#include "SimClip.h"

#include <cstdio>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace devsim {

namespace {

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool IsHevcName(const std::string& path)
{
    return EndsWith(path, ".h265") || EndsWith(path, ".265") || EndsWith(path, ".hevc");
}

void TakeFrame(Clip* clip, AVCodecParserContext* parser, const uint8_t* data, int size)
{
    // The parser gives size 0 while it needs more input to complete a frame.
    if (size <= 0)
        return;
    ClipFrame f;
    f.bytes.assign(data, data + size);
    f.key = parser->key_frame == 1 || parser->pict_type == AV_PICTURE_TYPE_I;
    f.kind = f.key ? 'I' : parser->pict_type == AV_PICTURE_TYPE_B ? 'B' : 'P';
    if (clip->frames.empty() && !f.key)
        return;  // a clip starts with a key frame
    if (parser->width > 0 && clip->width == 0)
    {
        clip->width = parser->width;
        clip->height = parser->height;
    }
    clip->frames.push_back(std::move(f));
}

std::shared_ptr<const Clip> Parse(const std::string& path, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        *error = "cannot open clip " + path;
        return nullptr;
    }
    auto clip = std::make_shared<Clip>();
    const AVCodecID id = IsHevcName(path) ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    clip->codec_id = id == AV_CODEC_ID_HEVC ? 173 : 27;
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    if (!parser || !ctx)
    {
        std::fclose(file);
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        *error = "no parser";
        return nullptr;
    }
    std::vector<uint8_t> buf(1 << 16);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), file)) > 0)
    {
        const uint8_t* p = buf.data();
        int left = static_cast<int>(n);
        while (left > 0)
        {
            uint8_t* out = nullptr;
            int out_size = 0;
            const int used = av_parser_parse2(parser, ctx, &out, &out_size, p, left, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            // Gives up on the rest of this chunk only; reading goes on with the next.
            if (used < 0)
                break;
            p += used;
            left -= used;
            TakeFrame(clip.get(), parser, out, out_size);
        }
    }
    uint8_t* out = nullptr;
    int out_size = 0;
    // The parser knows a frame is complete when the next one starts, so an empty input is needed
    // to get the last one out.
    av_parser_parse2(parser, ctx, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    TakeFrame(clip.get(), parser, out, out_size);
    std::fclose(file);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    if (clip->frames.empty())
    {
        *error = "no frames in clip " + path;
        return nullptr;
    }
    return clip;
}

}  // namespace

size_t Clip::key_at_or_before(size_t index) const
{
    if (index >= frames.size())
        index = frames.size() - 1;
    // Stops at 0 at the latest, which is a key frame because TakeFrame drops what comes before the
    // first one.
    while (index > 0 && !frames[index].key)
        --index;
    return index;
}

std::shared_ptr<const Clip> LoadClip(const std::string& path, std::string* error)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Clip>> cache;
    {
        // Not held while parsing, so a long read does not block other clips; two threads that miss
        // together both parse, and the later result stays in the cache. Failures are not cached,
        // so the next call tries again.
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find(path);
        if (it != cache.end())
            return it->second;
    }
    std::shared_ptr<const Clip> clip = Parse(path, error);
    if (clip)
    {
        std::lock_guard<std::mutex> lock(mutex);
        cache[path] = clip;
    }
    return clip;
}

}  // namespace devsim
