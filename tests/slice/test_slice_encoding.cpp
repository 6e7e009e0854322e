// The structs of module N on the wire: each one round-trips through Ice's streams, encodes its
// members in the declared order with no type id, and an all-empty value has the size the
// wire contract gives.
#include <gtest/gtest.h>

#include <Ice/Ice.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "IceSessionLogin.h"
#include "IceSessionVideoV2.h"
#include "IceStreams.h"

namespace
{

using slicetest::Bytes;
using slicetest::Decode;
using slicetest::Encode;

// Writes values one after the other, as the wire contract lists a struct's members.
class Members
{
public:
    Members& i(Ice::Int v) { out_.write(v); return *this; }
    // The false turns off string conversion, so the raw bytes follow the length and text that is
    // not valid UTF-8 goes out as it stands.
    Members& s(const std::string& v) { out_.write(v, false); return *this; }
    Bytes bytes()
    {
        // finished() hands over what was written so far, so this call comes last in a chain.
        Bytes b;
        out_.finished(b);
        return b;
    }

private:
    Ice::OutputStream out_;
};

// No two members of the same type share a value here, so swapping two of them changes the bytes. A
// new member needs a value of its own to keep that true.
N::StreamNetInfo FilledStreamNetInfo()
{
    N::StreamNetInfo s = N::StreamNetInfo();
    s.reservedInt1 = 101; s.protocol = 20006; s.reservedInt2 = 103; s.reservedInt3 = -104;
    s.ipaddr = "127.0.0.1"; s.reservedStr1 = "r6";
    s.port = 8000; s.channel = 2; s.stream = 1; s.reservedInt4 = 110; s.reservedInt5 = 111;
    s.reservedStr2 = "r12"; s.channSn = "\xC9\xE3\xCF\xF1\xCD\xB7-01"; s.userName = "admin";
    // The explicit length 4 keeps the NUL and what follows it; built from the literal alone, the
    // password would end after "p".
    s.userPwd = std::string("p\0w\xFF", 4); s.url = "rtsp://h/x"; s.reservedStr3 = "r17";
    s.cascadeUrl = "cascade://127.0.0.1:0:20007:0";
    return s;
}

N::RecordConditionInfo FilledCondition()
{
    N::RecordConditionInfo c = N::RecordConditionInfo();
    c.startTime = "2024-01-02 03:04:05"; c.endTime = "2024-01-02 04:05:06"; c.reservedStr1 = "r3";
    c.reservedInt1 = 4; c.reservedInt2 = 5; c.recType = 6; c.reservedStr2 = "r7"; c.reservedStr3 = "\xB2\xE2";
    return c;
}

N::RecordResultInfo FilledResult()
{
    N::RecordResultInfo r = N::RecordResultInfo();
    r.startTime = "2024-01-02 03:04:05"; r.endTime = "2024-01-02 03:14:05"; r.fileName = "ch01_\xC2\xBC\xCF\xF1.mp4";
    r.fileType = 1; r.fileSize = 123456789; r.reservedInt1 = 0; r.reservedInt2 = -7;
    return r;
}

// int1 sits between two pairs of strings, and the four strings differ, so a member written out of
// place shows in the encoded bytes.
N::StreamResourceAreaNode FilledArea()
{
    N::StreamResourceAreaNode a = N::StreamResourceAreaNode();
    a.str1 = "a1"; a.str2 = "a2"; a.int1 = 3; a.str3 = "a3"; a.str4 = "a4";
    return a;
}

N::StreamResourceChannleInfo FilledChannel()
{
    N::StreamResourceChannleInfo c = N::StreamResourceChannleInfo();
    c.int1 = 1; c.int2 = 2; c.str1 = "s1"; c.int3 = 3; c.str2 = "s2"; c.str3 = "s3"; c.str4 = "s4"; c.int4 = 4;
    c.str5 = "s5"; c.str6 = "s6"; c.str7 = "s7"; c.str8 = "s8"; c.str9 = "s9"; c.str10 = "s10"; c.str11 = "s11";
    c.int5 = 5; c.int6 = 6;
    return c;
}

// Hides the struct's type behind std::function, so that one parameterised suite can run over
// different types.
struct StructCase
{
    const char* name;
    size_t empty_size;                     // encoded size of a value-initialised struct
    std::function<Bytes()> encode_empty;
    std::function<Bytes()> encode_filled;  // the struct as Ice writes it
    std::function<Bytes()> members_filled; // the same values written member by member, in order
    // Decodes the bytes and compares with a freshly built filled value through the struct's
    // operator==.
    std::function<bool(const Bytes&)> decodes_to_filled;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in StructCase's namespace.
// Without it a failure would print the raw bytes of the parameter.
void PrintTo(const StructCase& c, std::ostream* os)
{
    *os << c.name;
}

// Callers name T explicitly. With T deduced from the arguments, the lambdas they pass would not
// convert to the function pointer and the std::function.
template <class T>
StructCase Case(const char* name, size_t empty_size, T (*filled)(), std::function<Bytes(const T&)> members)
{
    // The closures outlive this call, so they capture by value.
    return StructCase{name, empty_size, [] { return Encode(T()); }, [filled] { return Encode(filled()); },
                      [filled, members] { return members(filled()); },
                      [filled](const Bytes& b) { return Decode<T>(b) == filled(); }};
}

// The sizes follow from Ice's encoding: four bytes for an int and one for an empty string, its
// zero length. Error has one of each, 4 + 1 = 5; RecordResultInfo has four ints and three strings,
// 16 + 3 = 19.
std::vector<StructCase> Cases()
{
    return {
        Case<N::Error>("Error", 5, [] { N::Error e = N::Error(); e.code = -3; e.message = "\xB4\xED"; return e; },
                       [](const N::Error& e) { return Members().i(e.code).s(e.message).bytes(); }),
        Case<N::StreamNetInfo>("StreamNetInfo", 9 * 4 + 9, FilledStreamNetInfo, [](const N::StreamNetInfo& s) {
            // This chain is a second, handwritten statement of the member order. A change to the
            // struct's definition has to be made here too, or MembersTravelInDeclaredOrder fails.
            return Members()
                .i(s.reservedInt1).i(s.protocol).i(s.reservedInt2).i(s.reservedInt3)
                .s(s.ipaddr).s(s.reservedStr1)
                .i(s.port).i(s.channel).i(s.stream).i(s.reservedInt4).i(s.reservedInt5)
                .s(s.reservedStr2).s(s.channSn).s(s.userName).s(s.userPwd).s(s.url).s(s.reservedStr3).s(s.cascadeUrl)
                .bytes();
        }),
        Case<N::RecordConditionInfo>("RecordConditionInfo", 5 + 3 * 4, FilledCondition, [](const N::RecordConditionInfo& c) {
            return Members()
                .s(c.startTime).s(c.endTime).s(c.reservedStr1)
                .i(c.reservedInt1).i(c.reservedInt2).i(c.recType)
                .s(c.reservedStr2).s(c.reservedStr3)
                .bytes();
        }),
        Case<N::RecordResultInfo>("RecordResultInfo", 19, FilledResult, [](const N::RecordResultInfo& r) {
            return Members()
                .s(r.startTime).s(r.endTime).s(r.fileName)
                .i(r.fileType).i(r.fileSize).i(r.reservedInt1).i(r.reservedInt2)
                .bytes();
        }),
        Case<N::StreamResourceAreaNode>("StreamResourceAreaNode", 8, FilledArea, [](const N::StreamResourceAreaNode& a) {
            return Members().s(a.str1).s(a.str2).i(a.int1).s(a.str3).s(a.str4).bytes();
        }),
        Case<N::StreamResourceChannleInfo>("StreamResourceChannleInfo", 35, FilledChannel,
                                           [](const N::StreamResourceChannleInfo& c) {
            // The numbers in the names count per type, not per position: int3 travels between str1
            // and str2, and int4 after str4. Six ints and eleven strings give 24 + 11 = 35 when
            // empty.
            return Members()
                .i(c.int1).i(c.int2).s(c.str1).i(c.int3).s(c.str2).s(c.str3).s(c.str4).i(c.int4)
                .s(c.str5).s(c.str6).s(c.str7).s(c.str8).s(c.str9).s(c.str10).s(c.str11)
                .i(c.int5).i(c.int6)
                .bytes();
        }),
    };
}

class SliceStruct : public ::testing::TestWithParam<StructCase>
{
};

TEST_P(SliceStruct, EmptyValueHasTheContractSize)
{
    EXPECT_EQ(GetParam().encode_empty().size(), GetParam().empty_size);
}

// A round trip alone would miss a changed order, because writer and reader would change together.
// Comparing with the handwritten bytes pins the order itself.
TEST_P(SliceStruct, MembersTravelInDeclaredOrder)
{
    EXPECT_EQ(GetParam().encode_filled(), GetParam().members_filled());
}

TEST_P(SliceStruct, RoundTripKeepsEveryMember)
{
    EXPECT_TRUE(GetParam().decodes_to_filled(GetParam().encode_filled()));
}

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(ModuleN, SliceStruct, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StructCase>& info) { return std::string(info.param.name); });

TEST(SliceSequences, EmptyAndFilledSequencesRoundTrip)
{
    N::RecordResultInfoSeq none;
    // An empty sequence is its size and nothing more: one zero byte.
    EXPECT_EQ(Encode(none), Bytes{0});
    EXPECT_TRUE(Decode<N::RecordResultInfoSeq>(Encode(none)).empty());

    // The empty second element checks that reading the first one stops exactly at its end.
    N::RecordResultInfoSeq two{FilledResult(), N::RecordResultInfo()};
    EXPECT_EQ(Decode<N::RecordResultInfoSeq>(Encode(two)), two);

    // Ice writes a size below 255 in one byte and a larger one as the byte 255 plus a four-byte
    // int, so 256 elements take the long form. The counter is an int because a byte would wrap
    // from 255 to 0 and the loop would never end.
    N::ByteSeq bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<Ice::Byte>(i));
    EXPECT_EQ(Decode<N::ByteSeq>(Encode(bytes)), bytes);

    N::StringSeq ids{"", "a", std::string("\0\xFF", 2)};
    EXPECT_EQ(Decode<N::StringSeq>(Encode(ids)), ids);
}

// Ice peers compare these strings when they check a proxy's type, so renaming the module or an
// interface breaks programs built with the old name.
TEST(SliceTypeIds, InterfacesKeepTheirTypeIds)
{
    EXPECT_EQ(N::SessionVideoV2::ice_staticId(), "::N::SessionVideoV2");
    EXPECT_EQ(N::StreamCallback::ice_staticId(), "::N::StreamCallback");
    EXPECT_EQ(N::SessionVideo::ice_staticId(), "::N::SessionVideo");
    EXPECT_EQ(N::SessionLogin::ice_staticId(), "::N::SessionLogin");
    EXPECT_EQ(N::SessionPing::ice_staticId(), "::N::SessionPing");
}

}  // namespace
