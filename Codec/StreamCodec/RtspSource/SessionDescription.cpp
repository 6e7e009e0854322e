#include "SessionDescription.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include <strings.h>

extern "C" {
#include <libavutil/base64.h>
}

#include "Utils/TextUtils.h"

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

const char kBase64Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_";

std::vector<uint8_t> DecodeHex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

// "a=b;c=d" into a map with lower-case keys.
std::map<std::string, std::string> FormatParameters(const std::string& text)
{
    std::map<std::string, std::string> out;
    size_t begin = 0;
    while (begin <= text.size())
    {
        size_t end = text.find(';', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(begin, end - begin);
        const size_t eq = item.find('=');
        if (eq != std::string::npos)
        {
            out[AsciiLower(TrimBlanks(item.substr(0, eq)))] = TrimBlanks(item.substr(eq + 1));
        }
        begin = end + 1;
    }
    return out;
}

// A comma-separated list of base64 NAL units, each behind a start code.
void AppendNalList(const std::string& list, std::vector<uint8_t>* out)
{
    size_t begin = 0;
    while (begin <= list.size())
    {
        size_t end = list.find(',', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::vector<uint8_t> nal = DecodeBase64(TrimBlanks(list.substr(begin, end - begin)));
        if (!nal.empty())
        {
            out->insert(out->end(), kStartCode, kStartCode + sizeof(kStartCode));
            out->insert(out->end(), nal.begin(), nal.end());
        }
        begin = end + 1;
    }
}

struct MediaSection
{
    bool video = false;
    std::vector<int> formats;
    std::map<int, std::string> encodings;  // payload type -> encoding name
    std::map<int, std::string> fmtp;
    std::string control;
};

void TakeSection(const MediaSection& media, SessionDescription* out)
{
    if (!media.video)
        return;
    for (int format : media.formats)
    {
        SdpVideoTrack track;
        track.payload_type = format;
        track.control = media.control;
        auto encoding = media.encodings.find(format);
        if (encoding != media.encodings.end())
            track.encoding = encoding->second;
        else if (format == 26)
            track.encoding = "JPEG";  // static payload types of RFC 3551
        else if (format == 32)
            track.encoding = "MPV";
        auto fmtp = media.fmtp.find(format);
        if (fmtp != media.fmtp.end())
        {
            const auto params = FormatParameters(fmtp->second);
            auto find = [&params](const char* key) {
                auto it = params.find(key);
                return it == params.end() ? std::string() : it->second;
            };
            if (track.encoding == "H264")
            {
                AppendNalList(find("sprop-parameter-sets"), &track.parameter_sets);
            }
            else if (track.encoding == "H265")
            {
                AppendNalList(find("sprop-vps"), &track.parameter_sets);
                AppendNalList(find("sprop-sps"), &track.parameter_sets);
                AppendNalList(find("sprop-pps"), &track.parameter_sets);
                track.donl = std::atoi(find("sprop-max-don-diff").c_str()) > 0;
            }
            else if (track.encoding == "MP4V-ES")
            {
                track.config = DecodeHex(find("config"));
            }
        }
        out->video.push_back(track);
    }
}

}  // namespace

std::vector<uint8_t> DecodeBase64(const std::string& text)
{
    // The value ends at the first character outside the alphabet ("=" padding included); the
    // URL-safe letters some servers write stand for the standard ones.
    std::string value = text.substr(0, text.find_first_not_of(kBase64Letters));
    for (char& c : value)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    if (value.empty())
        return {};
    std::vector<uint8_t> out(AV_BASE64_DECODE_SIZE(value.size()));
    const int n = av_base64_decode(out.data(), value.c_str(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool ParseSessionDescription(const std::string& sdp, SessionDescription* out)
{
    SessionDescription parsed;
    MediaSection media;
    bool in_media = false;
    bool any_media = false;
    size_t begin = 0;
    while (begin < sdp.size())
    {
        size_t end = sdp.find('\n', begin);
        if (end == std::string::npos)
            end = sdp.size();
        const std::string line = TrimBlanks(sdp.substr(begin, end - begin));
        begin = end + 1;
        if (line.size() < 2 || line[1] != '=')
            continue;
        const std::string value = line.substr(2);
        if (line[0] == 'm')
        {
            if (in_media)
                TakeSection(media, &parsed);
            media = MediaSection();
            in_media = any_media = true;
            // m=<media> <port> <proto> <fmt> ...
            std::vector<std::string> words;
            size_t w = 0;
            while (w < value.size())
            {
                const size_t space = value.find(' ', w);
                const size_t stop = space == std::string::npos ? value.size() : space;
                if (stop > w)
                    words.push_back(value.substr(w, stop - w));
                w = stop + 1;
            }
            media.video = !words.empty() && strcasecmp(words[0].c_str(), "video") == 0;
            for (size_t i = 3; i < words.size(); ++i)
                if (!words[i].empty() && std::isdigit(static_cast<unsigned char>(words[i][0])))
                    media.formats.push_back(std::atoi(words[i].c_str()));
            continue;
        }
        if (line[0] != 'a')
            continue;
        const size_t colon = value.find(':');
        const std::string name = value.substr(0, colon);
        const std::string rest = colon == std::string::npos ? std::string() : value.substr(colon + 1);
        if (strcasecmp(name.c_str(), "control") == 0)
        {
            (in_media ? media.control : parsed.session_control) = TrimBlanks(rest);
        }
        else if (in_media && strcasecmp(name.c_str(), "rtpmap") == 0)
        {
            // a=rtpmap:<pt> <encoding>/<clock rate>[/<channels>]
            const int pt = std::atoi(rest.c_str());
            const size_t space = rest.find(' ');
            if (space != std::string::npos)
                media.encodings[pt] = AsciiUpper(TrimBlanks(rest.substr(space + 1, rest.find('/', space) - space - 1)));
        }
        else if (in_media && strcasecmp(name.c_str(), "fmtp") == 0)
        {
            const int pt = std::atoi(rest.c_str());
            const size_t space = rest.find(' ');
            if (space != std::string::npos)
                media.fmtp[pt] = rest.substr(space + 1);
        }
    }
    if (in_media)
        TakeSection(media, &parsed);
    if (!any_media)
        return false;
    *out = parsed;
    return true;
}
