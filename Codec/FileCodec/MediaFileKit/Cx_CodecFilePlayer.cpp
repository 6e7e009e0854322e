/*
 * Plays a file through an adapter plug-in picked from a table by file id. open loads the plug-in,
 * creates the adapter, gives it the stored sink and opens the file; the remaining operations go
 * straight to that adapter. Before there is an adapter, commands return -1 and queries return 0.
 */
#include "Cx_CodecFilePlayer.h"

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "DadiveR3/ModuleHandle.h"
#include "Utils/LibraryGroups.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

const wchar_t kAdapterFolder[] = L"/private/Codec/FileCodec/FileAdapter";

// One file id and what has to be loaded before its adapter can be created.
struct AdapterRow
{
    int fid;
    const char* vendor_folder;  // vendor decode libraries preloaded first, or null
    const char* vendor_key;
    const char* plugin;
    const char* clsid;
};

// Ids absent from this table, such as 5, have no adapter and make open fail.
const AdapterRow kAdapters[] = {
    {1, nullptr, nullptr, "FfmpegFileReader", clsid::kFileReaderFfmpeg},
    {2, "\\videoIpc\\HikVision", "decode_hik", "HikvisionFileReader", clsid::kFileReaderHikvision},
    {3, "\\videoIpc\\DaHua", "decode_dh", "DahuaFileReader", clsid::kFileReaderDahua},
    {9, "\\videoIpc\\H3c", "decode_h3c", "H3cFileReader", clsid::kFileReaderH3c},
};

}  // namespace

int Cx_CodecFilePlayer::get_file_adapter(const std::wstring& folder, int fid)
{
    const AdapterRow* row = nullptr;
    for (const AdapterRow& r : kAdapters)
        if (r.fid == fid)
            row = &r;
    // Returns before adapter_ is touched, so an adapter from an earlier open stays in place.
    if (!row)
    {
        ACE_ERROR((LM_ERROR, "%D get_file_adapter fail(fid:%d)\n", fid));
        return -1;
    }
    PluginLoaderEx loader(L"../../private/DadiveR3/core", xModuleHandle());
    // The vendor libraries go first, ahead of the plug-in that is loaded next. Row 1 has a null
    // folder and skips this step.
    if (row->vendor_folder)
        LoadVendorDecodeLibraries(row->vendor_folder, row->vendor_key);
    loader.LoadPluginFiles(folder + L"/" + ToWide(row->plugin), ToWide(row->plugin), 0, 1);
    Ix_Object* obj = nullptr;
    CreateObjectByClassId(ClassId(row->clsid), Ix_FileDecodeAdpter::iid(), &obj);
    // The cast matches the interface id requested above. The result is 0 even if obj is still
    // null, which is why open tests adapter_ as well.
    adapter_.attach(static_cast<Ix_FileDecodeAdpter*>(obj));
    return 0;
}

int Cx_CodecFilePlayer::set_callback(ICodecSink* sink)
{
    // Just stored: an adapter that already exists gets the new sink at the next open or play.
    sink_ = sink;
    return 0;
}

int Cx_CodecFilePlayer::open(std::string path, int fid)
{
    path_ = path;
    // Ids below 1 fall back to 1: fid 0 loads the plug-in FfmpegFileReader from its folder of the
    // same name.
    if (get_file_adapter(kAdapterFolder, fid < 1 ? 1 : fid) != 0 || !adapter_)
        return -1;
    adapter_->set_callback(sink_);
    return adapter_->open_file(path);
}

int Cx_CodecFilePlayer::play(HWND window)
{
    if (!adapter_)
        return -1;
    // Handed over again, since set_callback may have been called after open.
    adapter_->set_callback(sink_);
    return adapter_->play(window);
}

int Cx_CodecFilePlayer::pause() { return adapter_ ? adapter_->pause() : -1; }
int Cx_CodecFilePlayer::resume() { return adapter_ ? adapter_->resume() : -1; }
int Cx_CodecFilePlayer::fast() { return adapter_ ? adapter_->fast() : -1; }
int Cx_CodecFilePlayer::slow() { return adapter_ ? adapter_->slow() : -1; }
int Cx_CodecFilePlayer::set_speed(float speed) { return adapter_ ? adapter_->set_speed(speed) : -1; }
int Cx_CodecFilePlayer::one_by_one() { return adapter_ ? adapter_->one_by_one() : -1; }
int64_t Cx_CodecFilePlayer::get_playtime() { return adapter_ ? adapter_->get_playtime() : 0; }
int Cx_CodecFilePlayer::get_pos() { return adapter_ ? adapter_->get_pos() : 0; }
int Cx_CodecFilePlayer::set_pos(int64_t ms) { return adapter_ ? adapter_->set_pos(ms) : -1; }
int Cx_CodecFilePlayer::get_width() { return adapter_ ? adapter_->get_width() : 0; }
int Cx_CodecFilePlayer::get_height() { return adapter_ ? adapter_->get_height() : 0; }
int Cx_CodecFilePlayer::snap(std::string path) { return adapter_ ? adapter_->snap(path) : -1; }
int Cx_CodecFilePlayer::stop() { return adapter_ ? adapter_->stop() : -1; }
int Cx_CodecFilePlayer::close_file() { return adapter_ ? adapter_->close_file() : -1; }
