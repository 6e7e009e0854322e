// MediaFileKit as a plug-in, loaded from the staged tree through the plug-in manager: its class
// table, the wrappers' forwarding, the file decoder's life and the file player with the test
// file-decode adapter.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Codec/Ix_CodecFileAnalyzer.h"
#include "Codec/Ix_CodecFileDecoder.h"
#include "Codec/Ix_CodecFileEncoder.h"
#include "Codec/Ix_CodecFilePlayer.h"
#include "Codec/Ix_FileDecodeAdpter.h"
#include "DadiveR3/ClassEntry.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "KitMedia.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

// Must name the same file the loader opens in SetUpTestSuite, since the class table test looks it
// up among the libraries already loaded.
const std::string kStagedKit = std::string(LUMENDECK_STAGE) + "/private/Codec/FileCodec/MediaFileKit/MediaFileKit.so";

// Loads the plug-in once for the whole suite and gives the tests two records to check: a log
// shared by the suite and a journal that starts empty for each test.
class PluginClassesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        log_ = new std::string(dir_.file("kit.log"));
        journal_ = new std::string(dir_.file("journal.txt"));
        // Set before the plug-in is loaded, so the path is in place however early the adapter
        // looks for it.
        setenv("LUMENDECK_FILE_ADAPTER_JOURNAL", journal_->c_str(), 1);
        ZQACE_Logging_Strategy::instance()->open_log(log_->c_str(), "MediaFileKitTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        // Static, so the loader outlives this function and is not destroyed while tests still use
        // classes from the plug-in.
        static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
        // The outcome is kept rather than asserted here; SetUp then fails each test when nothing
        // was loaded.
        loaded_ = loader.LoadPluginFiles(L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit", 0, 1) > 0;
    }

    void SetUp() override
    {
        ASSERT_TRUE(loaded_);
        ASSERT_TRUE(KitMedia::instance().ok());
        // Truncating the journal keeps the calls of an earlier test out of this one's comparison.
        std::ofstream(*journal_, std::ios::trunc).flush();
    }

    static std::string journal() { return ReadFileBytes(*journal_); }
    // Flushes first, so that lines still waiting in the logger reach the file before it is read.
    // The log is not cleared between tests.
    static std::string logged()
    {
        ZQACE_Logging_Strategy::instance()->flush(5000);
        return ReadFileBytes(*log_);
    }

    // A failed creation shows only as an empty pointer, because the result of create is not passed
    // on.
    template <class I>
    static XComPtr<I> Create(const char* id)
    {
        XComPtr<I> p;
        p.create(ClassId(id));
        return p;
    }

    // Static because SetUpTestSuite fills them before any test object exists.
    static TempDir dir_;
    static std::string* log_;
    static std::string* journal_;
    static bool loaded_;
};

TempDir PluginClassesTest::dir_("mediafilekit_plugin");
std::string* PluginClassesTest::log_ = nullptr;
std::string* PluginClassesTest::journal_ = nullptr;
bool PluginClassesTest::loaded_ = false;

// Six classes of type 1 in this order, then the empty entry.
TEST_F(PluginClassesTest, ClassTableInItsOrder)
{
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this inspects
    // the copy the loader brought in and never loads a second one.
    void* lib = dlopen(kStagedKit.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib);
    // dlsym checks no types: this signature has to match the exported function by hand.
    auto table = reinterpret_cast<int (*)(int*, unsigned*, void*, unsigned)>(dlsym(lib, "pxGetClassEntryTable"));
    ASSERT_NE(nullptr, table);
    // Room for eight entries, so a seventh class would show in the returned count instead of being
    // cut off by the array.
    ClassEntry entries[8];
    // The caller passes the size of its own entry struct along with the array.
    unsigned size = sizeof(ClassEntry);
    int version = 0;
    ASSERT_EQ(6, table(&version, &size, entries, 8));
    const struct
    {
        const char* name;
        const char* id;
    } expected[] = {
        {"Cx_Object<Cx_CodecFilePlayer>", "{DA0CEBA6-F61A-4c7c-A58C-7112A03D8A1F}"},
        {"Cx_Object<Cx_CodecFileEncoder>", "{486207AE-45F4-4779-8FE5-14F9167156DF}"},
        {"Cx_Object<Cx_CodecFileEncoderZQ>", "{A576EA73-2806-48c1-B64D-6FDA57DF919D}"},
        {"Cx_Object<Cx_CodecFileDecoder>", "{977F6034-8040-4a66-8EF9-979CEC398506}"},
        {"Cx_Object<Cx_CodecFileAnalyzer>", "{4CB7CB93-FB99-4a47-AF50-F0CD6B552919}"},
        {"Cx_Object<Cx_CodecFileAnalyzerZQ>", "{5B492F8B-8DB5-43ef-87F7-B7416A8A2F3F}"},
    };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(1, entries[i].type) << i;
        EXPECT_STREQ(expected[i].name, entries[i].class_name);
        EXPECT_STREQ(expected[i].id, entries[i].clsid.c_str());
    }
}

// Each class answers its interface (and only that) under its own class name.
TEST_F(PluginClassesTest, EveryClassAnswersItsInterface)
{
    const struct
    {
        const char* id;
        int iid;
        const char* name;
    } classes[] = {
        {clsid::kCodecFilePlayer, Ix_CodecFilePlayer::iid(), "Cx_CodecFilePlayer"},
        {clsid::kCodecFileEncoder, Ix_CodecFileEncoder::iid(), "Cx_CodecFileEncoder"},
        {clsid::kCodecFileEncoderZQ, Ix_CodecFileEncoder::iid(), "Cx_CodecFileEncoderZQ"},
        {clsid::kCodecFileDecoder, Ix_CodecFileDecoder::iid(), "Cx_CodecFileDecoder"},
        {clsid::kCodecFileAnalyzer, Ix_CodecFileAnalyzer::iid(), "Cx_CodecFileAnalyzer"},
        {clsid::kCodecFileAnalyzerZQ, Ix_CodecFileAnalyzer::iid(), "Cx_CodecFileAnalyzerZQ"},
    };
    for (const auto& c : classes)
    {
        Ix_Object* obj = nullptr;
        ASSERT_EQ(0, CreateObjectByClassId(ClassId(c.id), c.iid, &obj)) << c.name;
        ASSERT_NE(nullptr, obj) << c.name;
        EXPECT_STREQ(c.name, obj->class_name());
        XReleaseChecked(obj);
        // Cleared so that the check below cannot see the pointer just released.
        obj = nullptr;
        // One above the player's interface id serves as an id that none of the six classes
        // answers. Only the pointer is checked, not the return code.
        CreateObjectByClassId(ClassId(c.id), Ix_CodecFilePlayer::iid() + 1, &obj);
        EXPECT_EQ(nullptr, obj) << c.name << " answers an interface it lacks";
    }
    // The numeric ids derive from the interface names, so renaming an interface changes its id.
    EXPECT_EQ(XInterfaceIdOf("Ix_CodecFileAnalyzer"), Ix_CodecFileAnalyzer::iid());
    EXPECT_EQ(XInterfaceIdOf("Ix_FileDecodeAdpter"), Ix_FileDecodeAdpter::iid());
}

TEST_F(PluginClassesTest, StreamHeaderThroughTheTwoAnalyzers)
{
    const std::string zq = dir_.file("h.zq");
    {
        // The writer lives only in this block, so its file is finished before the analyzer below
        // opens it.
        XComPtr<Ix_CodecFileEncoder> w = Create<Ix_CodecFileEncoder>(clsid::kCodecFileEncoderZQ);
        StreamHeader1 h = StreamHeader1::Make(kWireCodecHevc);
        ASSERT_EQ(0, w->open_file(zq, const_cast<char*>(h.data()), StreamHeader1::kSize));
        std::string frame(100, 'k');
        // The interface's order: frame type first.
        EXPECT_EQ(0, w->input_package(1, &frame[0], 100, 5000));
        // The second frame comes 40 ms after the first, at 5040 against 5000. Reading it back
        // gives 40, so times in the file count from the first frame.
        EXPECT_EQ(0, w->input_package(2, &frame[0], 50, 5040));
        EXPECT_EQ(0, w->input_yuv(&frame[0], 100, 10, 10, 0));
        EXPECT_EQ(0, w->refresh_rate(500));
        // Released without close_file: the wrapper closes the file.
    }
    XComPtr<Ix_CodecFileAnalyzer> r = Create<Ix_CodecFileAnalyzer>(clsid::kCodecFileAnalyzerZQ);
    ASSERT_EQ(0, r->open_file(zq));
    StreamHeader1 got;
    ASSERT_EQ(0, r->get_stream_header(got));
    EXPECT_EQ(kWireCodecHevc, got.vcodecid());
    std::vector<char> buf(200);
    int type = 0, len = 0;
    int64_t ts = 0;
    ASSERT_EQ(0, r->read_video_frame(type, buf.data(), 200, len, ts));
    EXPECT_EQ(1, type);
    EXPECT_EQ(100, len);
    ASSERT_EQ(0, r->read_video_frame(type, buf.data(), 200, len, ts));
    EXPECT_EQ(2, type);
    EXPECT_EQ(40, ts);

    XComPtr<Ix_CodecFileAnalyzer> ff = Create<Ix_CodecFileAnalyzer>(clsid::kCodecFileAnalyzer);
    ASSERT_EQ(0, ff->open_file(KitMedia::instance().path("clip.mp4")));
    // 12345 is a marker: the FFmpeg analyzer answers 0 yet leaves the header alone, so a result of
    // 0 does not prove that a header was filled in.
    StreamHeader1 untouched = StreamHeader1::Make(12345);
    EXPECT_EQ(0, ff->get_stream_header(untouched));
    EXPECT_EQ(12345, untouched.vcodecid());
    EXPECT_EQ(kWireCodecH264, ff->get_video_codecid());
}

// Ignores the picture and only counts calls. The counter is atomic because a decoder's worker may
// raise it while the test thread polls it.
class CountingSink : public ICodecSink
{
public:
    int decframe_callback(PicturePlanes*, PictureInfo*) override
    {
        ++pictures;
        return 0;
    }
    std::atomic<int> pictures{0};
};

// Releasing the last reference while the decoder plays stops its worker first.
TEST_F(PluginClassesTest, ReleasingAPlayingDecoderStopsItsWorker)
{
    // Declared before the decoder pointer, so the sink still exists if the test leaves early and
    // the decoder is released on the way out.
    CountingSink sink;
    XComPtr<Ix_CodecFileDecoder> d = Create<Ix_CodecFileDecoder>(clsid::kCodecFileDecoder);
    ASSERT_TRUE(d);
    d->set_callback(&sink);
    ASSERT_EQ(0, d->open_file(KitMedia::instance().path("clip.mp4")));
    // A non-null window paces playback, so after three pictures the clip is far from its end and
    // the release hits a running worker.
    int window = 0;
    ASSERT_EQ(0, d->play(&window));
    ASSERT_TRUE(WaitUntil([&] { return sink.pictures >= 3; }, 10000));
    d.release();
    // At 25 pictures a second a surviving worker would deliver about seven more in the 300 ms that
    // follow, and the counts would differ.
    const int after = sink.pictures;
    usleep(300 * 1000);
    EXPECT_EQ(after, sink.pictures.load());
}

// Every operation of the player reaches the adapter with its arguments, and the adapter's
// result comes back; file ids 0 and below mean the FFmpeg adapter.
TEST_F(PluginClassesTest, FilePlayerForwardsToTheAdapterOfTheFileId)
{
    for (int fid : {1, 0, -5})
    {
        // SetUp clears the journal once per test, but this loop compares it once per file id.
        std::ofstream(*journal_, std::ios::trunc).flush();
        CountingSink sink;
        XComPtr<Ix_CodecFilePlayer> p = Create<Ix_CodecFilePlayer>(clsid::kCodecFilePlayer);
        ASSERT_TRUE(p);
        // The adapter is chosen by the file id, which arrives only with open, so the player has to
        // keep the sink until then. The journal shows it handed over before open_file and again
        // before play.
        EXPECT_EQ(0, p->set_callback(&sink));
        ASSERT_EQ(0, p->open("/media/movie.mp4", fid)) << fid;
        int window = 0;
        // The test adapter answers each control with a number of its own, 11 to 21, so a call
        // forwarded to the wrong operation shows in its result.
        EXPECT_EQ(11, p->play(&window));
        EXPECT_EQ(1, sink.pictures.load()) << "the player's sink reached the adapter";
        EXPECT_EQ(12, p->pause());
        EXPECT_EQ(13, p->resume());
        EXPECT_EQ(14, p->fast());
        EXPECT_EQ(15, p->slow());
        // The journal writes the speed times ten, so 1.5 appears as 15.
        EXPECT_EQ(16, p->set_speed(1.5f));
        EXPECT_EQ(17, p->one_by_one());
        EXPECT_EQ(123456, p->get_playtime());
        EXPECT_EQ(789, p->get_pos());
        // 1 << 33 is 8589934592, which does not fit in 32 bits; a position narrowed on the way
        // would arrive as 0.
        EXPECT_EQ(18, p->set_pos(int64_t(1) << 33));
        EXPECT_EQ(640, p->get_width());
        EXPECT_EQ(480, p->get_height());
        EXPECT_EQ(19, p->snap("/tmp/snap.jpg"));
        EXPECT_EQ(20, p->stop());
        EXPECT_EQ(21, p->close_file());
        // The whole journal is compared, so an extra, missing or reordered call fails as well as a
        // wrong argument.
        EXPECT_EQ("set_callback sink\nopen_file /media/movie.mp4\nset_callback sink\nplay window\npause\nresume\n"
                  "fast\nslow\nset_speed 15\none_by_one\nget_playtime\nget_pos\nset_pos 8589934592\nget_width\n"
                  "get_height\nsnap /tmp/snap.jpg\nstop\nclose_file\n",
                  journal())
            << "fid " << fid;
    }
    XComPtr<Ix_CodecFilePlayer> p = Create<Ix_CodecFilePlayer>(clsid::kCodecFilePlayer);
    EXPECT_EQ(-1, p->open("/media/refuse.mp4", 1)) << "the adapter's open result comes back";
}

// A file id without an adapter, and adapters that are not installed: the player has none.
TEST_F(PluginClassesTest, FilePlayerWithoutAnAdapter)
{
    // Id 4 has no adapter assigned, while 2 is a known id whose adapter cannot be created here;
    // both leave the player without one.
    for (int fid : {4, 2, 3, 9, 10})
    {
        XComPtr<Ix_CodecFilePlayer> p = Create<Ix_CodecFilePlayer>(clsid::kCodecFilePlayer);
        EXPECT_EQ(-1, p->open("/media/movie.mp4", fid)) << fid;
        // Without an adapter the controls fail with -1, while the queries further down answer 0.
        EXPECT_EQ(-1, p->play(nullptr));
        EXPECT_EQ(-1, p->pause());
        EXPECT_EQ(-1, p->set_pos(100));
        EXPECT_EQ(-1, p->snap("x"));
        EXPECT_EQ(-1, p->stop());
        EXPECT_EQ(-1, p->close_file());
        EXPECT_EQ(0, p->get_playtime());
        EXPECT_EQ(0, p->get_pos());
        EXPECT_EQ(0, p->get_width());
    }
    // Only an unknown id is logged with this message, which tells it apart from an adapter that is
    // merely not installed.
    EXPECT_NE(std::string::npos, logged().find("get_file_adapter fail(fid:4)"));
    EXPECT_EQ(std::string::npos, logged().find("get_file_adapter fail(fid:2)")) << "2 is a known id";
    EXPECT_EQ(std::string(), journal()) << "no adapter was called";
}

}  // namespace
