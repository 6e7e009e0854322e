/*
 * Holds the fixed tables that map a protocol number to the plug-ins, preloads and class id needed
 * to serve it, and looks rows up in them. The tables are function-local statics, built on first
 * use and kept until the process ends, so returned row pointers stay valid and callers must not
 * free them.
 */
#include "StreamSourceTable.h"

#include "DadiveR3/ClassIds.h"
#include "Utils/StreamRecords.h"

const char* const kTestSourceClassId = "{5E0C1D7A-3B92-4F6B-9A41-2C7D8E0F1A29}";

namespace {

const StreamSourceRow::VendorRows kNoVendor = {nullptr, nullptr, nullptr};
const StreamSourceRow::VendorRows kHikvision = {"\\videoIpc\\HikVision", "decode_hik", "net_hik"};
const StreamSourceRow::VendorRows kDahua = {"\\videoIpc\\DaHua", "decode_dh", "net_dahua"};
// No decode libraries to preload, only network ones.
const StreamSourceRow::VendorRows kImos = {"\\videoIpc\\IMOS", nullptr, "net_imos"};

// The list order of plug-ins is their load order, so the ONVIF row brings in RtspSource before
// OnvifSource.
const std::vector<StreamSourceRow>& SourceRows()
{
    static const std::vector<StreamSourceRow> rows = {
        {PROTOCOL_STANDARD_FILE, kNoVendor, nullptr, {"FileSource"}, clsid::kStreamProtocolAdapterFile},
        {PROTOCOL_HIKVISION, kHikvision, nullptr, {"HikvisionSource"}, clsid::kStreamProtocolAdapterHikvision},
        {PROTOCOL_DAHUA, kDahua, nullptr, {"DahuaSource"}, clsid::kStreamProtocolAdapterDahua},
        {PROTOCOL_ASTER, kNoVendor, nullptr, {"AsterSource"}, clsid::kStreamProtocolAdapterAster},
        {PROTOCOL_IMOS, kImos, nullptr, {"ImosPlatformSource"}, clsid::kStreamProtocolAdapterImos},
        {PROTOCOL_RTSP, kNoVendor, nullptr, {"RtspSource"}, clsid::kStreamProtocolAdapterRtsp},
        {PROTOCOL_ONVIF, kNoVendor, "openssl-1.0.2o", {"RtspSource", "OnvifSource"}, clsid::kStreamProtocolAdapterOnvif},
        {PROTOCOL_RTMP, kNoVendor, nullptr, {"RtmpSource"}, clsid::kStreamProtocolAdapterRtmp},
        {PROTOCOL_ICE_SESSION, kNoVendor, nullptr, {"RemoteSessionSource"}, clsid::kStreamProtocolAdapterIceSession},
        {PROTOCOL_NATIVE_ERROR, kNoVendor, nullptr, {"NativeErrorSource"}, clsid::kStreamProtocolAdapterNativeError},
    };
    return rows;
}

const StreamSourceRow& TestSourceRow()
{
    static const StreamSourceRow row = {PROTOCOL_TEST_SOURCE, kNoVendor, nullptr, {"FakeSource"},
                                        kTestSourceClassId, "/private/Codec/Test/StreamAdapter"};
    return row;
}

// The first match wins, so a second row with the same protocol would never be found. The result
// points into rows, which must outlive it.
const StreamSourceRow* FindIn(const std::vector<StreamSourceRow>& rows, int protocol)
{
    for (const auto& row : rows)
        if (row.protocol == protocol)
            return &row;
    return nullptr;
}

}  // namespace

const StreamSourceRow* FindStreamSourceRow(int protocol, bool with_test_source)
{
    if (const StreamSourceRow* row = FindIn(SourceRows(), protocol))
        return row;
    // Real rows are searched first, so the test row cannot replace one. Number 29901 gives null
    // unless the caller passes true.
    if (with_test_source && protocol == PROTOCOL_TEST_SOURCE)
        return &TestSourceRow();
    return nullptr;
}

// Uses the same plug-ins as the stream sources but other class ids; a protocol other than these
// two gives null.
const StreamSourceRow* FindResourceTreeRow(int protocol)
{
    static const std::vector<StreamSourceRow> rows = {
        {PROTOCOL_HIKVISION, kHikvision, nullptr, {"HikvisionSource"}, clsid::kResourceTreeHikvision},
        {PROTOCOL_DAHUA, kDahua, nullptr, {"DahuaSource"}, clsid::kResourceTreeDahua},
    };
    return FindIn(rows, protocol);
}
