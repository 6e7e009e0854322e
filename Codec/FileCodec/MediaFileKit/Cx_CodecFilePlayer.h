// The file player: hands a media file to a file-decode adapter plug-in chosen by a file id
// and forwards every operation to it.
#pragma once

#include <mutex>

#include "Codec/Ix_CodecFilePlayer.h"
#include "Codec/Ix_FileDecodeAdpter.h"
#include "DadiveR3/Cx_Object.h"
#include "DadiveR3/XComPtr.h"

class Cx_CodecFilePlayer : public Ix_CodecFilePlayer
{
    X_CLASS_BEGIN(Cx_CodecFilePlayer)
        X_INTERFACE(Ix_CodecFilePlayer)
    X_CLASS_END()

protected:
    Cx_CodecFilePlayer() = default;
    ~Cx_CodecFilePlayer() override = default;

public:
    int set_callback(ICodecSink* sink) override;
    int open(std::string path, int fid) override;
    int play(HWND window) override;
    int pause() override;
    int resume() override;
    int fast() override;
    int slow() override;
    int set_speed(float speed) override;
    int one_by_one() override;
    int64_t get_playtime() override;
    int get_pos() override;
    int set_pos(int64_t ms) override;
    int get_width() override;
    int get_height() override;
    int snap(std::string path) override;
    int stop() override;
    int close_file() override;

    // Loads the adapter plug-in of `fid` from `folder` (below the install root) and creates
    // its adapter; 0, or -1 for a file id without an adapter.
    int get_file_adapter(const std::wstring& folder, int fid);

private:
    ICodecSink* sink_ = nullptr;
    std::string path_;
    XComPtr<Ix_FileDecodeAdpter> adapter_;
};
