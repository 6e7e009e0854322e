// JSON field readers, the reply scope, the command call and Base64.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Utils/JsoncppHelper.h"
#include "session/Base64.h"
#include "session/HttpSessErrorCode.h"
#include "session/HttpSess_Helper.h"
#include "session/JsonCommandCall.h"

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << text;
    return v;
}

// {"k": <member>}, or {} (the key absent) when `member` is null.
Json::Value ObjectWithK(const char* member)
{
    return Parse(member ? std::string("{\"k\": ") + member + "}" : "{}");
}

struct IntCase
{
    const char* member;  // JSON text of the member's value, or null when absent
    int out;
    int result;
};

// Runs `read` on every case with the out value starting at 55.
template <size_t N>
void CheckIntReader(const IntCase (&cases)[N], int (*read)(const Json::Value&, const std::string&, int&))
{
    for (const IntCase& c : cases)
    {
        SCOPED_TRACE(c.member ? c.member : "(absent)");
        int out = 55;
        EXPECT_EQ(read(ObjectWithK(c.member), "k", out), c.result);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsoncppHelper, GetInt)
{
    const IntCase cases[] = {
        {"3", 3, 0},           {"3.0", 3, 0},        {"7.9", 7, 0},        {"-7.9", -7, 0},
        {"\"12ab\"", 12, 0},   {"\"abc\"", 0, 0},    {"\"-4\"", -4, 0},    {"2147483647", 2147483647, 0},
        {"-2147483648", -2147483647 - 1, 0},
        {"2147483648", 0, -1}, {"1e20", 0, -1},      {"18446744073709551615", 0, -1},
        {"\"99999999999\"", 0, -1},
        {"true", 0, -1},       {"null", 0, -1},      {"[1]", 0, -1},       {"{}", 0, -1},
        {nullptr, 0, -1},
    };
    CheckIntReader(cases, JsoncppHelper::get_int);
}

TEST(JsoncppHelper, GetIntStrictRefusesStringsAndKeepsOut)
{
    const IntCase cases[] = {
        {"3", 3, 0}, {"7.9", 7, 0}, {"\"12\"", 55, -1}, {"true", 55, -1}, {"1e20", 55, -1}, {nullptr, 55, -1},
    };
    CheckIntReader(cases, JsoncppHelper::get_int_strict);
}

TEST(JsoncppHelper, StringReaders)
{
    struct Case
    {
        const char* member;
        const char* or_out;
        int or_result;
        const char* str_out;
        int str_result;
    };
    const Case cases[] = {
        {"\"text\"", "text", 0, "text", 0},
        {"3", "3", 0, "keep", -1},
        {"3.5", "3.5000000000000000", 0, "keep", -1},
        {"-2", "-2", 0, "keep", -1},
        {"true", "dflt", -1, "keep", -1},
        {"null", "dflt", -1, "keep", -1},
        {"[\"a\"]", "dflt", -1, "keep", -1},
        {nullptr, "dflt", -1, "keep", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.member ? c.member : "(absent)");
        Json::Value o = ObjectWithK(c.member);
        std::string a = "keep";
        EXPECT_EQ(JsoncppHelper::get_string_or(o, "k", a, "dflt"), c.or_result);
        EXPECT_EQ(a, c.or_out);
        std::string b = "keep";
        EXPECT_EQ(JsoncppHelper::get_string(o, "k", b), c.str_result);
        EXPECT_EQ(b, c.str_out);
    }
}

TEST(JsoncppHelper, StringList)
{
    Json::Value o = Parse("{\"arr\": [\"a\", 1, \"b\", null], \"one\": \"c\", \"empty\": [], \"n\": 5}");
    std::vector<std::string> out;
    EXPECT_EQ(JsoncppHelper::get_string_list(o, "arr", out), 0);
    EXPECT_EQ(JsoncppHelper::get_string_list(o, "one", out), 0);
    EXPECT_EQ(JsoncppHelper::get_string_list(o, "empty", out), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(JsoncppHelper::get_string_list(o, "n", out), -1);
    EXPECT_EQ(JsoncppHelper::get_string_list(o, "missing", out), -1);
}

TEST(JsoncppHelper, MembersOfSomethingThatIsNoObjectAreMissing)
{
    for (const char* text : {"[1, 2]", "5", "\"s\"", "null", "true"})
    {
        SCOPED_TRACE(text);
        Json::Value v = Parse(text);
        int n = 9;
        std::string s = "keep";
        std::vector<std::string> list;
        EXPECT_EQ(JsoncppHelper::get_int(v, "k", n), -1);
        EXPECT_EQ(JsoncppHelper::get_int_strict(v, "k", n), -1);
        EXPECT_EQ(JsoncppHelper::get_string(v, "k", s), -1);
        EXPECT_EQ(JsoncppHelper::get_string_or(v, "k", s, ""), -1);
        EXPECT_EQ(JsoncppHelper::get_string_list(v, "k", list), -1);
    }
}

TEST(JsoncppHelper, DoubleToString)
{
    EXPECT_EQ(JsoncppHelper::double_to_string(2.5), "2.5000000000000000");
    EXPECT_EQ(JsoncppHelper::double_to_string(-0.25), "-0.2500000000000000");
    // The widest values come out whole, not cut at a fixed buffer.
    std::string big = JsoncppHelper::double_to_string(1e300);
    EXPECT_EQ(big.size(), 301u + 1u + 16u);
    EXPECT_EQ(big.substr(0, 2), "10");
}

// Runs the reply scope as a handler would and returns the carrier's text.
std::string Reply(const std::string& body, int final_code, bool with_data)
{
    ReplyCarrier carrier;
    {
        Json::Value request;
        Json::Value reply;
        int code = SESS_ERR_UNSET;
        reply["method"] = "cmd";
        HttpSess_Helper scope(body, request, reply, carrier, code);
        if (code != SESS_ERR_SUCCESS)
            return carrier.reply_text().empty() ? std::string("(scope still open)") : carrier.reply_text();
        if (with_data)
            reply["data"]["sessid"] = "abc";
        code = final_code;
    }
    return carrier.reply_text();
}

TEST(HttpSessHelper, RepliesOnEveryWayOut)
{
    EXPECT_EQ(Reply("{}", 0, true),
              "{\n   \"data\" : {\n      \"sessid\" : \"abc\"\n   },\n   \"error\" : 0,\n   \"message\" : \"success\",\n"
              "   \"method\" : \"cmd\"\n}\n");
    EXPECT_EQ(Reply("{}", -16, false), "{\n   \"error\" : -16,\n   \"method\" : \"cmd\"\n}\n");
    EXPECT_EQ(Reply("{}", -255, false), "{\n   \"error\" : -255,\n   \"method\" : \"cmd\"\n}\n");
    EXPECT_EQ(Reply("{}", -18, false),
              "{\n   \"error\" : -18,\n   \"message\" : \"record not exsit\",\n   \"method\" : \"cmd\"\n}\n");
}

TEST(HttpSessHelper, BodiesThatAreNoObjectGiveParameterFail)
{
    const std::string fail = "{\n   \"error\" : -11,\n   \"message\" : \"parameter fail\",\n   \"method\" : \"cmd\"\n}\n";
    for (const std::string& body : {std::string(""), std::string("not json"), std::string("[1]"), std::string("7"),
                                    std::string("null"), std::string(100000, '['), std::string("{\"a\": ")})
    {
        SCOPED_TRACE(body.substr(0, 20));
        ReplyCarrier carrier;
        {
            Json::Value request;
            Json::Value reply;
            int code = SESS_ERR_UNSET;
            reply["method"] = "cmd";
            HttpSess_Helper scope(body, request, reply, carrier, code);
            EXPECT_EQ(code, SESS_ERR_PARAMETER);
            EXPECT_TRUE(request.isObject());
        }
        EXPECT_EQ(carrier.reply_text(), fail);
    }
}

// What a keyed command replies on each way out of read_keys(), and whether its reader ran.
TEST(JsonCommandCall, ReadKeysGivesTheCodeOfEachWayOut)
{
    enum Reader { kTakes, kRefuses, kThrows };
    struct Case
    {
        const char* body;
        Reader reader;
        bool read_ran;
        bool taken;
        const char* reply;
    };
    const char* fail = "{\n   \"error\" : -11,\n   \"message\" : \"parameter fail\",\n   \"method\" : \"cmd\"\n}\n";
    const Case cases[] = {
        {"{\"k\": 1}", kTakes, true, true,
         "{\n   \"error\" : 0,\n   \"message\" : \"success\",\n   \"method\" : \"cmd\"\n}\n"},
        {"{\"k\": 1}", kRefuses, true, false, fail},
        {"{\"k\": 1}", kThrows, true, false, fail},
        {"not json", kTakes, false, false, fail},
        {"[1]", kTakes, false, false, fail},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.body) + " reader " + std::to_string(c.reader));
        ReplyCarrier carrier;
        bool ran = false;
        {
            JsonCommandCall call("cmd", c.body, carrier);
            bool taken = call.read_keys("cmd", [&] {
                ran = true;
                if (c.reader == kThrows)
                    throw std::runtime_error("refused by the JSON library");
                return c.reader == kTakes && call.request["k"].asInt() == 1;
            });
            EXPECT_EQ(taken, c.taken);
        }
        EXPECT_EQ(ran, c.read_ran);
        EXPECT_EQ(carrier.reply_text(), c.reply);
    }
}

TEST(HttpSessErrorCode, Texts)
{
    EXPECT_STREQ(HttpSessErrorText(0), "success");
    EXPECT_STREQ(HttpSessErrorText(-1), "user or password fail");
    EXPECT_STREQ(HttpSessErrorText(-2), "user not exsit");
    EXPECT_STREQ(HttpSessErrorText(-7), "token fail");
    EXPECT_STREQ(HttpSessErrorText(-8), "database fail");
    EXPECT_STREQ(HttpSessErrorText(-11), "parameter fail");
    EXPECT_STREQ(HttpSessErrorText(-13), "auth cerifiacation fail");
    EXPECT_STREQ(HttpSessErrorText(-18), "record not exsit");
    EXPECT_STREQ(HttpSessErrorText(-22), "data repeat");
    for (int code : {-16, -20, -255, 1, -3})
        EXPECT_EQ(HttpSessErrorText(code), nullptr) << code;
}

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& v : vectors)
    {
        char out[64];
        int len = static_cast<int>(v.first.size());
        ASSERT_NE(Base64Encode(out, sizeof(out), reinterpret_cast<const unsigned char*>(v.first.data()), len), nullptr);
        EXPECT_EQ(std::string(out), v.second);
    }
}

TEST(Base64, RefusesTooSmallOrTooLarge)
{
    const unsigned char three[] = {1, 2, 3};
    char out[8];
    EXPECT_EQ(Base64Encode(out, 4, three, 3), nullptr);  // no room for the NUL
    EXPECT_NE(Base64Encode(out, 5, three, 3), nullptr);
    EXPECT_EQ(Base64Encode(out, 8, three, 52500000), nullptr);
    EXPECT_EQ(Base64Encode(out, 8, three, -1), nullptr);
}

}  // namespace
