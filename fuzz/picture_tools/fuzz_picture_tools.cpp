// Fuzz target: the first screen and the transcoder fed arbitrary bytes, split into access
// units as a source delivers them. The first byte chooses the tool and, for the transcoder,
// the output size, rate and whether the overlay is drawn (with the Debian CJK font, or the
// one $FUZZ_OVERLAY_FONT names).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MediaFuzzInput.h"
#include "ModuleSettings.h"
#include "StreamFirstScreen.h"
#include "StreamTranscoder.h"

// MediaPipeline's settings, in place of the plug-in's settings reader.
int MediaPipelineSetting(const char*, int default_value) { return default_value; }
std::string MediaPipelineTextSetting(const char* key)
{
    const char* font = std::getenv("FUZZ_OVERLAY_FONT");
    if (std::string(key) != "overlay_font")
        return "";
    return font ? font : "/usr/share/fonts/truetype/arphic/ukai.ttc";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    std::vector<AccessUnit> units = UnitsAfterModeByte(data, size, ElementaryCodec::kH264, 16);
    std::vector<char> out(1 << 20);
    int len = 0;

    if ((mode & 1) == 0)
    {
        StreamFirstScreen fs;
        if (fs.open() != 0)
            return 0;
        for (const AccessUnit& u : units)
        {
            int got = 0;
            const int rc = fs.input_data(reinterpret_cast<const char*>(u.bytes.data()), static_cast<int>(u.bytes.size()),
                                         0, &got);
            if (rc != 0 && rc != -1)
                abort();
        }
        const int w = (mode >> 1) & 7;
        const int rc = fs.snap(mode >> 4, w ? w * 24 : 0, w ? w * 16 : 0, out.data(), (mode & 0x80) ? 200 : 1 << 20, &len);
        if ((rc != 0 && rc != -1) || len < 0 || len > (1 << 20))
            abort();
        return 0;
    }

    TranscodeConfig config;
    config.output.width = (mode & 2) ? 0 : 64;
    config.output.height = (mode & 2) ? 0 : 48;
    config.output.fps = (mode & 4) ? 12 : 25;
    StreamTranscoder tc;
    if (tc.open(&config) != 0)
        return 0;
    if (mode & 8)
    {
        const int colour[4] = {0, 255, 255, 0};
        tc.set_overlay(mode >> 4, 30, "Cam 摄像机", 0.2, colour);
    }
    for (const AccessUnit& u : units)
    {
        int type = 0;
        const int rc = tc.transcode(u.key ? 1 : 2, reinterpret_cast<const char*>(u.bytes.data()),
                                    static_cast<int>(u.bytes.size()), 0, &type, out.data(), static_cast<int>(out.size()),
                                    &len);
        if ((rc != 0 && rc != -1) || len < 0 || len > static_cast<int>(out.size()))
            abort();
    }
    tc.close();
    return 0;
}
