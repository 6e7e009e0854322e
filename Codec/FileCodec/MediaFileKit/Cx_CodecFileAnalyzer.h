// The plug-in classes of the two analyzers: thin wrappers that forward Ix_CodecFileAnalyzer
// to the kit's FileAnalyzer and FileAnalyzerZQ.
#pragma once

#include "Codec/Ix_CodecFileAnalyzer.h"
#include "DadiveR3/Cx_Object.h"
#include "FileAnalyzer.h"
#include "FileAnalyzerZQ.h"

// Holds the kit analyzer by value and hands arguments and results through unchanged, with no lock
// or check added here. Kit therefore needs a default constructor and every method called below.
// get_stream_header is left to the derived classes, because FileAnalyzer has no such method.
template <class Kit>
class AnalyzerForwarder : public Ix_CodecFileAnalyzer
{
public:
    int open_file(std::string path) override { return kit_.open_file(path); }
    int get_video_codecid() override { return kit_.get_video_codecid(); }
    int get_frame_rate() override { return kit_.get_frame_rate(); }
    int get_width() override { return kit_.get_width(); }
    int get_height() override { return kit_.get_height(); }
    int64_t get_playtime() override { return kit_.get_playtime(); }
    int get_pos() override { return kit_.get_pos(); }
    int get_played_frames() override { return kit_.get_played_frames(); }
    int read_av_frame(int& type, char* buf, int buflen, int& len, int64_t& ts) override
    {
        return kit_.read_av_frame(type, buf, buflen, len, ts);
    }
    int read_video_frame(int& type, char* buf, int buflen, int& len, int64_t& ts) override
    {
        return kit_.read_video_frame(type, buf, buflen, len, ts);
    }
    int read_audio_frame(int& type, char* buf, int buflen, int& len, int64_t& ts) override
    {
        return kit_.read_audio_frame(type, buf, buflen, len, ts);
    }
    int set_pos(int64_t ms) override { return kit_.set_pos(ms); }
    int close_file() override { return kit_.close_file(); }

protected:
    // Closes while kit_ still exists; the kit's own destructor then closes once more and finds
    // nothing open.
    ~AnalyzerForwarder() override { kit_.close_file(); }
    Kit kit_;
};

// Supplies the one call the template leaves out, and reports 0 for it although nothing is written.
class Cx_CodecFileAnalyzer : public AnalyzerForwarder<FileAnalyzer>
{
    X_CLASS_BEGIN(Cx_CodecFileAnalyzer)
        X_INTERFACE(Ix_CodecFileAnalyzer)
    X_CLASS_END()

public:
    // The FFmpeg analyzer has no stream header of its own: the record is left as it is.
    int get_stream_header(StreamHeader1&) override { return 0; }
};

class Cx_CodecFileAnalyzerZQ : public AnalyzerForwarder<FileAnalyzerZQ>
{
    X_CLASS_BEGIN(Cx_CodecFileAnalyzerZQ)
        X_INTERFACE(Ix_CodecFileAnalyzer)
    X_CLASS_END()

public:
    // The kit copies out the header it read in open_file; without an open file it returns -1 and
    // leaves the caller's record untouched.
    int get_stream_header(StreamHeader1& header) override { return kit_.get_stream_header(header); }
};
