// The converters between the plug-in records and their Slice twins: every member lands in its
// twin's position, nothing is lost on the way back, bytes above 127 (and NULs) are kept, and
// the helper that resets a servant's out-parameters leaves no garbage.
#include <gtest/gtest.h>

#include <Ice/Ice.h>

#include <cstring>
#include <string>
#include <vector>

#include "IceStreams.h"
#include "Utils/IceOutParams.h"
#include "Utils/SliceConverters.h"

namespace
{

using slicetest::Bytes;
using slicetest::Encode;

// Every field different from every other, strings with GBK bytes, 0xFF and an embedded NUL.
StreamOpenParam DistinctRequest()
{
    StreamOpenParam p;
    p.reserved_int1 = 1; p.protocol = PROTOCOL_HIKVISION; p.reserved_int3 = 3; p.reserved_int4 = -4;
    p.ipaddr = "192.0.2.5"; p.reserved_str6 = "six";
    p.port = 8000; p.channel = 8; p.stream = 1; p.reserved_int10 = 10; p.reserved_int11 = 11;
    p.reserved_str12 = "twelve"; p.chann_sn = "\xC9\xE3\xCF\xF1\xCD\xB7_13"; p.user_name = "\xD3\xC3\xBB\xA7";
    p.user_pwd = std::string("pw\0\xFF\x80", 5); p.url = "rtsp://192.0.2.5/\xCA\xD3\xC6\xB5";
    p.reserved_str17 = "seventeen"; p.cascade = "cascade://127.0.0.1:0:20007:0";
    return p;
}

RecordQueryParam DistinctCondition()
{
    RecordQueryParam q;
    q.start_time = "2024-05-06 07:08:09"; q.end_time = "2024-05-06 08:09:10"; q.reserved_str3 = "\xC8\xFD";
    q.reserved_int4 = 4; q.reserved_int5 = 5; q.rec_type = 6; q.reserved_str7 = "seven"; q.reserved_str8 = "eight";
    return q;
}

RecordFileInfo DistinctFile()
{
    RecordFileInfo f;
    f.start_time = "2024-05-06 07:08:09"; f.end_time = "2024-05-06 07:18:09"; f.file_name = "\xCE\xC4\xBC\xFE.dav";
    f.file_type = 4; f.file_size = 5; f.reserved_int6 = 6; f.reserved_int7 = 7;
    return f;
}

// The plug-in record written field by field in its own declared order; equal to the twin's
// encoding only when every member sits in its twin's position with the same type.
Bytes EncodeFieldsInOrder(const StreamOpenParam& p)
{
    Ice::OutputStream out;
    out.write(p.reserved_int1); out.write(p.protocol); out.write(p.reserved_int3); out.write(p.reserved_int4);
    out.write(p.ipaddr); out.write(p.reserved_str6);
    out.write(p.port); out.write(p.channel); out.write(p.stream); out.write(p.reserved_int10); out.write(p.reserved_int11);
    out.write(p.reserved_str12); out.write(p.chann_sn); out.write(p.user_name); out.write(p.user_pwd);
    out.write(p.url); out.write(p.reserved_str17); out.write(p.cascade);
    Bytes b;
    out.finished(b);
    return b;
}

Bytes EncodeFieldsInOrder(const RecordQueryParam& q)
{
    Ice::OutputStream out;
    out.write(q.start_time); out.write(q.end_time); out.write(q.reserved_str3);
    out.write(q.reserved_int4); out.write(q.reserved_int5); out.write(q.rec_type);
    out.write(q.reserved_str7); out.write(q.reserved_str8);
    Bytes b;
    out.finished(b);
    return b;
}

Bytes EncodeFieldsInOrder(const RecordFileInfo& f)
{
    Ice::OutputStream out;
    out.write(f.start_time); out.write(f.end_time); out.write(f.file_name);
    out.write(f.file_type); out.write(f.file_size); out.write(f.reserved_int6); out.write(f.reserved_int7);
    Bytes b;
    out.finished(b);
    return b;
}

TEST(StreamOpenParamConversion, EveryMemberLandsInItsTwinsPosition)
{
    const StreamOpenParam p = DistinctRequest();
    EXPECT_EQ(Encode(slice::ToStreamNetInfo(p)), EncodeFieldsInOrder(p));
}

TEST(StreamOpenParamConversion, RoundTripEqualsTheOriginal)
{
    for (const StreamOpenParam& p : {StreamOpenParam(), DistinctRequest()})
    {
        const StreamOpenParam back = slice::ToStreamOpenParam(slice::ToStreamNetInfo(p));
        EXPECT_TRUE(back == p);
        EXPECT_EQ(back.user_pwd.size(), p.user_pwd.size());
    }
}

TEST(StreamOpenParamConversion, DefaultRequestTravelsAsZerosAndEmptyStrings)
{
    // Garbage in the target shows whether the converter sets every member itself.
    N::StreamNetInfo s;
    std::memset(&s.reservedInt1, 0x5A, sizeof(s.reservedInt1));
    s = slice::ToStreamNetInfo(StreamOpenParam());
    EXPECT_EQ(Encode(s), Encode(N::StreamNetInfo()));
    EXPECT_EQ(Encode(s).size(), 45u);
}

TEST(StreamOpenParamConversion, WireRoundTripKeepsBytes)
{
    const StreamOpenParam p = DistinctRequest();
    Bytes wire = Encode(slice::ToStreamNetInfo(p));
    Ice::InputStream in(wire);
    N::StreamNetInfo received = N::StreamNetInfo();
    in.read(received);
    EXPECT_TRUE(slice::ToStreamOpenParam(received) == p);
}

TEST(RecordQueryParamConversion, PositionsAndRoundTrip)
{
    const RecordQueryParam q = DistinctCondition();
    EXPECT_EQ(Encode(slice::ToRecordConditionInfo(q)), EncodeFieldsInOrder(q));
    EXPECT_TRUE(slice::ToRecordQueryParam(slice::ToRecordConditionInfo(q)) == q);
    EXPECT_TRUE(slice::ToRecordQueryParam(slice::ToRecordConditionInfo(RecordQueryParam())) == RecordQueryParam());
}

TEST(RecordFileInfoConversion, PositionsAndRoundTrip)
{
    const RecordFileInfo f = DistinctFile();
    EXPECT_EQ(Encode(slice::ToRecordResultInfo(f)), EncodeFieldsInOrder(f));
    EXPECT_TRUE(slice::ToRecordFileInfo(slice::ToRecordResultInfo(f)) == f);
    EXPECT_EQ(Encode(slice::ToRecordResultInfo(RecordFileInfo())).size(), 19u);
}

TEST(RecordListConversion, AppendsInOrderWithoutClearing)
{
    RecordFileInfo second = DistinctFile();
    second.file_name = "second";
    const std::vector<RecordFileInfo> files{DistinctFile(), second};
    const N::RecordResultInfoSeq seq = slice::ToRecordResultInfoSeq(files);
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[1].fileName, "second");

    std::vector<RecordFileInfo> out;
    slice::AppendRecordFiles(seq, &out);
    slice::AppendRecordFiles(seq, &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0] == files[0]);
    EXPECT_TRUE(out[3] == files[1]);

    slice::AppendRecordFiles(N::RecordResultInfoSeq(), &out);
    EXPECT_EQ(out.size(), 4u);
    slice::AppendRecordFiles(seq, nullptr);  // no list: nothing to do, no crash
}

TEST(OutParams, ResetClearsEveryKindOfOutParameter)
{
    N::Error error;
    error.code = 0x5A5A5A5A;
    error.message = "stale";
    Ice::Int progress = -12345;
    Ice::Long length = 0x7FFFFFFFFFLL;
    std::string stream_id = "old";
    N::ByteSeq data(7, 1);
    N::RecordResultInfoSeq records(2);
    slice::ResetOutParams(error, progress, length, stream_id, data, records);
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(error.message.empty());
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(stream_id.empty());
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(records.empty());
}

}  // namespace
