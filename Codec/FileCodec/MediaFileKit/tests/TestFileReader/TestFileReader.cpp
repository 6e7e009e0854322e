// A file-decode adapter for the tests: registered under the class id of the FFmpeg adapter, it
// writes every call it gets (with its arguments) to the journal file that
// LUMENDECK_FILE_ADAPTER_JOURNAL names, and answers with values the test can recognise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Codec/Ix_FileDecodeAdpter.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

namespace {

void Journal(const std::string& line)
{
    const char* path = std::getenv("LUMENDECK_FILE_ADAPTER_JOURNAL");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a"))
    {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

class Cx_TestFileReader : public Ix_FileDecodeAdpter
{
    X_CLASS_BEGIN(Cx_TestFileReader)
        X_INTERFACE(Ix_FileDecodeAdpter)
    X_CLASS_END()

public:
    int set_callback(ICodecSink* sink) override
    {
        sink_ = sink;
        Journal(std::string("set_callback ") + (sink ? "sink" : "null"));
        return 0;
    }
    int open_file(std::string path) override
    {
        Journal("open_file " + path);
        return path.find("refuse") == std::string::npos ? 0 : -1;
    }
    int play(HWND window) override
    {
        Journal(std::string("play ") + (window ? "window" : "null"));
        // One picture, so the test sees that the player's sink reached the adapter.
        if (sink_)
        {
            PicturePlanes planes = {nullptr, nullptr, nullptr, nullptr};
            PictureInfo info = {2, 2, 1, 0, 25, 0};
            sink_->decframe_callback(&planes, &info);
        }
        return 11;
    }
    int pause() override { return Answer("pause", 12); }
    int resume() override { return Answer("resume", 13); }
    int fast() override { return Answer("fast", 14); }
    int slow() override { return Answer("slow", 15); }
    int set_speed(float speed) override { return Answer("set_speed " + std::to_string(static_cast<int>(speed * 10)), 16); }
    int one_by_one() override { return Answer("one_by_one", 17); }
    int64_t get_playtime() override { return Answer("get_playtime", 123456); }
    int get_pos() override { return Answer("get_pos", 789); }
    int set_pos(int64_t ms) override { return Answer("set_pos " + std::to_string(ms), 18); }
    int get_width() override { return Answer("get_width", 640); }
    int get_height() override { return Answer("get_height", 480); }
    int snap(std::string path) override { return Answer("snap " + path, 19); }
    int stop() override { return Answer("stop", 20); }
    int close_file() override { return Answer("close_file", 21); }

private:
    int Answer(const std::string& line, int result)
    {
        Journal(line);
        return result;
    }
    ICodecSink* sink_ = nullptr;
};

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kFileReaderFfmpeg, Cx_TestFileReader)
XEND_DEFINE_MODULE()
