// The plug-in class of the file decoder: forwards Ix_CodecFileDecoder to a FileDecoder on the
// heap (an ACE task), which it stops and deletes when it goes.
#pragma once

#include <memory>

#include "Codec/Ix_CodecFileDecoder.h"
#include "DadiveR3/Cx_Object.h"
#include "FileDecoder.h"

// kit_ is made in the constructor and not replaced afterwards, so the forwarding methods use it
// without a null check. State, order of calls and errors are the FileDecoder's business; its
// return values reach the caller unchanged.
class Cx_CodecFileDecoder : public Ix_CodecFileDecoder
{
    X_CLASS_BEGIN(Cx_CodecFileDecoder)
        X_INTERFACE(Ix_CodecFileDecoder)
    X_CLASS_END()

protected:
    Cx_CodecFileDecoder() : kit_(new FileDecoder()) {}
    ~Cx_CodecFileDecoder() override = default;

public:
    // The sink pointer is passed on and not kept here, so this class does not own it.
    int set_callback(ICodecSink* sink) override { return kit_->set_callback(sink); }
    int open_file(std::string path) override { return kit_->open_file(path); }
    int play(HWND window) override { return kit_->play(window); }
    int pause() override { return kit_->pause(); }
    int resume() override { return kit_->resume(); }
    int fast() override { return kit_->fast(); }
    int slow() override { return kit_->slow(); }
    // The factor goes through as given, without a range check at this level.
    int set_speed(float speed) override { return kit_->set_speed(speed); }
    int one_by_one() override { return kit_->one_by_one(); }
    int64_t get_playtime() override { return kit_->get_playtime(); }
    int get_pos() override { return kit_->get_pos(); }
    int set_pos(int64_t ms) override { return kit_->set_pos(ms); }
    int get_width() override { return kit_->get_width(); }
    int get_height() override { return kit_->get_height(); }
    int snap(std::string path) override { return kit_->snap(path); }
    int stop() override { return kit_->stop(); }
    int close_file() override { return kit_->close_file(); }

private:
    // Sole owner: the FileDecoder is deleted together with this object.
    std::unique_ptr<FileDecoder> kit_;
};
