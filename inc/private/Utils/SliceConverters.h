// Converters between the plug-in records (Utils/StreamRecords.h) and their Slice twins of
// module N. Every crossing between an Ice call and a plug-in call goes through these, member
// by member in declaration order; the Slice structs are value-initialised first because the
// generated ones leave their ints uninitialised. Strings are copied byte for byte.
//
// Needs the generated headers of module N (link lumendeck_slice, or generate your own copy).
#pragma once

#include <vector>

#include "IceSessionVideoV2.h"
#include "Utils/StreamRecords.h"

namespace slice
{

inline N::StreamNetInfo ToStreamNetInfo(const StreamOpenParam& p)
{
    N::StreamNetInfo s = N::StreamNetInfo();
    s.reservedInt1 = p.reserved_int1;
    s.protocol = p.protocol;
    s.reservedInt2 = p.reserved_int3;
    s.reservedInt3 = p.reserved_int4;
    s.ipaddr = p.ipaddr;
    s.reservedStr1 = p.reserved_str6;
    s.port = p.port;
    s.channel = p.channel;
    s.stream = p.stream;
    s.reservedInt4 = p.reserved_int10;
    s.reservedInt5 = p.reserved_int11;
    s.reservedStr2 = p.reserved_str12;
    s.channSn = p.chann_sn;
    s.userName = p.user_name;
    s.userPwd = p.user_pwd;
    s.url = p.url;
    s.reservedStr3 = p.reserved_str17;
    s.cascadeUrl = p.cascade;
    return s;
}

inline StreamOpenParam ToStreamOpenParam(const N::StreamNetInfo& s)
{
    StreamOpenParam p;
    p.reserved_int1 = s.reservedInt1;
    p.protocol = s.protocol;
    p.reserved_int3 = s.reservedInt2;
    p.reserved_int4 = s.reservedInt3;
    p.ipaddr = s.ipaddr;
    p.reserved_str6 = s.reservedStr1;
    p.port = s.port;
    p.channel = s.channel;
    p.stream = s.stream;
    p.reserved_int10 = s.reservedInt4;
    p.reserved_int11 = s.reservedInt5;
    p.reserved_str12 = s.reservedStr2;
    p.chann_sn = s.channSn;
    p.user_name = s.userName;
    p.user_pwd = s.userPwd;
    p.url = s.url;
    p.reserved_str17 = s.reservedStr3;
    p.cascade = s.cascadeUrl;
    return p;
}

inline N::RecordConditionInfo ToRecordConditionInfo(const RecordQueryParam& q)
{
    N::RecordConditionInfo c = N::RecordConditionInfo();
    c.startTime = q.start_time;
    c.endTime = q.end_time;
    c.reservedStr1 = q.reserved_str3;
    c.reservedInt1 = q.reserved_int4;
    c.reservedInt2 = q.reserved_int5;
    c.recType = q.rec_type;
    c.reservedStr2 = q.reserved_str7;
    c.reservedStr3 = q.reserved_str8;
    return c;
}

inline RecordQueryParam ToRecordQueryParam(const N::RecordConditionInfo& c)
{
    RecordQueryParam q;
    q.start_time = c.startTime;
    q.end_time = c.endTime;
    q.reserved_str3 = c.reservedStr1;
    q.reserved_int4 = c.reservedInt1;
    q.reserved_int5 = c.reservedInt2;
    q.rec_type = c.recType;
    q.reserved_str7 = c.reservedStr2;
    q.reserved_str8 = c.reservedStr3;
    return q;
}

inline N::RecordResultInfo ToRecordResultInfo(const RecordFileInfo& f)
{
    N::RecordResultInfo r = N::RecordResultInfo();
    r.startTime = f.start_time;
    r.endTime = f.end_time;
    r.fileName = f.file_name;
    r.fileType = f.file_type;
    r.fileSize = f.file_size;
    r.reservedInt1 = f.reserved_int6;
    r.reservedInt2 = f.reserved_int7;
    return r;
}

inline RecordFileInfo ToRecordFileInfo(const N::RecordResultInfo& r)
{
    RecordFileInfo f;
    f.start_time = r.startTime;
    f.end_time = r.endTime;
    f.file_name = r.fileName;
    f.file_type = r.fileType;
    f.file_size = r.fileSize;
    f.reserved_int6 = r.reservedInt1;
    f.reserved_int7 = r.reservedInt2;
    return f;
}

// A server's reply list, built from its plug-in records in order.
inline N::RecordResultInfoSeq ToRecordResultInfoSeq(const std::vector<RecordFileInfo>& files)
{
    N::RecordResultInfoSeq seq;
    seq.reserve(files.size());
    for (const RecordFileInfo& f : files)
        seq.push_back(ToRecordResultInfo(f));
    return seq;
}

// Appends a reply's records to the caller's list in the order received (the list is not
// emptied first, so two queries into one list give both answers).
inline void AppendRecordFiles(const N::RecordResultInfoSeq& seq, std::vector<RecordFileInfo>* out)
{
    if (!out)
        return;
    out->reserve(out->size() + seq.size());
    for (const N::RecordResultInfo& r : seq)
        out->push_back(ToRecordFileInfo(r));
}

}  // namespace slice
