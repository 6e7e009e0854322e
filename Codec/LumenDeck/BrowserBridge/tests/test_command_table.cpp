// The command table and the commands answered in full here.
#include <gtest/gtest.h>

#include <set>

#include "session/Session_Factory.h"
#include "session/Session_Version.h"

namespace {

// Looks commands up in the one Session_Factory table of the process and checks their names, their
// types and the replies of some handlers. Answer does the whole round: it finds the handler, runs
// it with a fresh ReplyCarrier and returns the text collected there. The table is filled once and
// shared by the tests, so what one test inserts stays for the next. The count of 32 therefore has
// to be checked before the insert test adds its own name.
class CommandTable : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The suite's setup runs again when the tests are repeated in one process; the static flag
        // keeps init to a single call.
        static bool filled = false;
        if (!filled)
            Session_Factory::instance()->init();
        filled = true;
    }
    static Session_Factory* table() { return Session_Factory::instance(); }

    // The reply text of `name` with `body`, or "(none)" when the handler wrote nothing.
    static std::string Answer(const std::string& name, std::string body)
    {
        ISession* s = nullptr;
        int type = 0;
        // An ASSERT cannot be used in a function that returns a value, so a missing name is
        // recorded here and the null check below keeps the test from calling through it.
        EXPECT_EQ(table()->find(name, &s, &type), 0) << name;
        if (!s)
            return "(missing)";
        ReplyCarrier carrier;
        s->handle_command(name, body, carrier);
        return carrier.reply_text().empty() ? "(none)" : carrier.reply_text();
    }
};

TEST_F(CommandTable, HoldsThe32NamesThreeOfThemFrameRequests)
{
    // The loop below finds 32 different names, so together with this count it proves that the
    // table holds no others.
    EXPECT_EQ(table()->size(), 32u);
    std::set<std::string> frames;
    for (const char* name : {"live", "decoder", "set_config", "get_config", "real_play", "real_stop", "real_frame",
                             "real_resize", "real_ptz_control", "real_snap", "real_metadata", "record_query",
                             "record_play", "record_stop", "record_frame", "record_pause", "record_resume",
                             "record_playtime", "record_set_abstime", "record_get_abstime", "record_set_pos",
                             "record_get_pos", "record_set_rate", "record_snap", "record_metadata", "download_start",
                             "download_stop", "download_status", "version", "talkback_start", "talkback_stop",
                             "talkback_heartbeat"})
    {
        ISession* s = nullptr;
        int type = 0;
        ASSERT_EQ(table()->find(name, &s, &type), 0) << name;
        EXPECT_NE(s, nullptr);
        if (type == SESSION_TYPE_FRAME)
            frames.insert(name);
        else
            EXPECT_EQ(type, SESSION_TYPE_COMMAND) << name;
    }
    EXPECT_EQ(frames, (std::set<std::string>{"decoder", "real_frame", "record_frame"}));
}

TEST_F(CommandTable, NamesAreExact)
{
    for (const char* name : {"Version", " version", "version ", "", "VERSION"})
    {
        // A marker that is compared but never dereferenced. Together with type = 7 it shows that a
        // failed lookup leaves the pointer alone yet sets the type to 0.
        ISession* s = reinterpret_cast<ISession*>(0x1);
        int type = 7;
        EXPECT_EQ(table()->find(name, &s, &type), -1) << name;
        EXPECT_EQ(s, reinterpret_cast<ISession*>(0x1));  // left as it was
        EXPECT_EQ(type, 0);
    }
}

TEST_F(CommandTable, InsertKeepsAnExistingEntryUnlessReplacing)
{
    ISession* before = nullptr;
    int type = 0;
    ASSERT_EQ(table()->find("version", &before, &type), 0);
    ISession other;
    // The last argument decides about a name already present: 0 keeps the old entry and returns
    // -1, 1 replaces it and returns 0.
    EXPECT_EQ(table()->insert("version", &other, SESSION_TYPE_COMMAND, 0), -1);
    ISession* now = nullptr;
    table()->find("version", &now, &type);
    EXPECT_EQ(now, before);

    EXPECT_EQ(table()->insert("test_only_name", &other, SESSION_TYPE_FRAME, 0), 0);
    // Besides testing the replacement, this takes the pointer to `other` out of the table again;
    // `other` is a local that ends with this test, while the table lives on.
    EXPECT_EQ(table()->insert("test_only_name", before, SESSION_TYPE_COMMAND, 1), 0);
    table()->find("test_only_name", &now, &type);
    EXPECT_EQ(now, before);
    EXPECT_EQ(type, SESSION_TYPE_COMMAND);
}

TEST_F(CommandTable, VersionReply)
{
    // The comparison is byte for byte, so the order of the members, the three-space indent and the
    // final newline are all part of the expected reply.
    EXPECT_EQ(Answer("version", "{}"),
              "{\n"
              "   \"data\" : {\n"
              "      \"build_date\" : \"Jun 10 2020\",\n"
              "      \"capability\" : [ \"video\", \"talkback\" ],\n"
              "      \"product_name\" : \"lumen_deck\",\n"
              "      \"sn\" : \"5B2E7C14-9A3D-4F61-B8E0-2C7D91A4F356\",\n"
              "      \"version\" : \"ver1.05\"\n"
              "   },\n"
              "   \"error\" : 0,\n"
              "   \"message\" : \"success\",\n"
              "   \"method\" : \"version\"\n"
              "}\n");
    // An empty body is not the same as "{}": it gives error -11 and a reply without "data".
    EXPECT_EQ(Answer("version", ""),
              "{\n   \"error\" : -11,\n   \"message\" : \"parameter fail\",\n   \"method\" : \"version\"\n}\n");
}

TEST_F(CommandTable, SerialIsAGuidOfTheBuild)
{
    std::string sn = Session_Version::kSerial;
    ASSERT_EQ(sn.size(), 36u);
    for (size_t i = 0; i < sn.size(); ++i)
    {
        // Groups of 8, 4, 4, 4 and 12 hex digits put the hyphens at these indexes: 32 digits and 4
        // hyphens make 36.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(sn[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(sn[i]))) << i;
    }
}

TEST_F(CommandTable, EmptyCommandsWriteNoReplyWhateverTheBody)
{
    // Even a body that is not JSON gets no error reply here, unlike "version", which answers -11
    // to an empty body.
    for (const char* name : {"real_metadata", "record_metadata", "record_playtime", "record_set_rate", "set_config",
                             "get_config"})
        for (const char* body : {"{}", "", "not json", "[[["})
            EXPECT_EQ(Answer(name, body), "(none)") << name << " " << body;
}

}  // namespace
