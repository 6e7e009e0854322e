// MediaPipeline.so as the plug-in manager sees it: its class table, object creation by class
// id and interface, and the resource tree without vendor adapters.
#include "Codec/Ix_CodecStreamAudioInput.h"
#include "Codec/Ix_CodecStreamAudioOutput.h"
#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecStreamFirstScreen.h"
#include "Codec/Ix_CodecStreamPackager.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "Codec/Ix_CodecStreamPublisher.h"
#include "Codec/Ix_CodecStreamTranscoder.h"
#include "Codec/Ix_CodecSwscale.h"
#include "Codec/Ix_StreamResourceTreeAdapter.h"
#include "DadiveR3/ClassEntry.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleExports.h"
#include "MediaPipelineTestSupport.h"
#include "Utils/Platform.h"

using namespace mptest;

namespace {

template <class F>
F Export(const char* name)
{
    HMODULE m = os::FindLoadedModule(std::string(LUMENDECK_STAGE) +
                                     "/private/Codec/StreamCodec/MediaPipeline/MediaPipeline.so");
    EXPECT_NE(m, nullptr);
    return reinterpret_cast<F>(os::GetProcAddress(m, name));
}

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(LoadMediaPipeline()); }
};

}  // namespace

TEST_F(ModuleTest, ClassTableListsTheBuiltClassesInTableOrder)
{
    auto table = Export<PxGetClassEntryTableFunc>("pxGetClassEntryTable");
    ASSERT_NE(table, nullptr);
    int version = 0;
    unsigned size = 0;
    const int count = table(&version, &size, nullptr, 0);
    ASSERT_EQ(count, 10);
    std::vector<ClassEntry> entries(static_cast<size_t>(count));
    ASSERT_EQ(table(nullptr, &size, entries.data(), static_cast<unsigned>(count)), count);
    const struct
    {
        const char* name;
        const char* id;
    } expected[] = {
        {"Cx_Object<Cx_CodecStreamPlayer>", "{AFE521DD-2FF5-4444-8DDD-AB5869F38004}"},
        {"Cx_Object<Cx_CodecStreamResourceTree>", "{875F86AD-8CD9-4ae7-AB5A-4164620F94CC}"},
        {"Cx_Object<Cx_CodecStreamPublisher>", "{A146E7CB-22FF-4e2d-BA70-59F607A849D0}"},
        {"Cx_Object<Cx_CodecStreamPackager>", "{6DF5A70D-7743-481d-B3E1-9C55FF8B74AD}"},
        {"Cx_Object<Cx_CodecStreamTranscoder>", "{97E7143F-DD30-48b3-8EB1-841DD71F2137}"},
        {"Cx_Object<Cx_CodecStreamFirstScreen>", "{C0637655-8A15-4183-B98C-25A821E8DE6A}"},
        {"Cx_Object<Cx_CodecStreamDecoder>", "{871B30AB-1CC5-44aa-9CA5-F1EA06279A1E}"},
        {"Cx_Object<Cx_CodecStreamAudioInput>", "{983F18EC-F1FB-4b40-901E-3590EFCADE6D}"},
        {"Cx_Object<Cx_CodecStreamAudioOutput>", "{5445250F-90AB-4605-A0FE-0B3A616DF0CA}"},
        {"Cx_Object<Cx_CodecSwscale>", "{E36EB22A-DAF3-4aac-A46E-729F6DCCC691}"},
    };
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(entries[i].type, 1);
        EXPECT_STREQ(entries[i].class_name, expected[i].name);
        EXPECT_STREQ(entries[i].clsid.c_str(), expected[i].id);
    }
}

TEST_F(ModuleTest, EachClassAnswersItsOwnInterfaceOnly)
{
    EXPECT_TRUE(Create<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer));
    EXPECT_TRUE(Create<Ix_StreamResourceTreeAdapter>(clsid::kCodecStreamResourceTree));
    EXPECT_TRUE(Create<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder));
    EXPECT_TRUE(Create<Ix_CodecSwscale>(clsid::kCodecSwscale));
    EXPECT_TRUE(Create<Ix_CodecStreamPublisher>(clsid::kCodecStreamPublisher));
    EXPECT_TRUE(Create<Ix_CodecStreamPackager>(clsid::kCodecStreamPackager));
    EXPECT_TRUE(Create<Ix_CodecStreamTranscoder>(clsid::kCodecStreamTranscoder));
    EXPECT_TRUE(Create<Ix_CodecStreamFirstScreen>(clsid::kCodecStreamFirstScreen));
    EXPECT_TRUE(Create<Ix_CodecStreamAudioInput>(clsid::kCodecStreamAudioInput));
    EXPECT_TRUE(Create<Ix_CodecStreamAudioOutput>(clsid::kCodecStreamAudioOutput));
    EXPECT_FALSE(Create<Ix_CodecStreamPackager>(clsid::kCodecStreamPublisher));
    EXPECT_FALSE(Create<Ix_CodecStreamAudioOutput>(clsid::kCodecStreamAudioInput));
    EXPECT_FALSE(Create<Ix_CodecSwscale>(clsid::kCodecStreamDecoder));
    EXPECT_FALSE(Create<Ix_CodecStreamPlayer>(clsid::kCodecSwscale));
    auto can_unload = Export<PxCanUnloadPluginFunc>("pxCanUnloadPlugin");
    ASSERT_NE(can_unload, nullptr);
    EXPECT_TRUE(can_unload());  // every object above is released again
    XComPtr<Ix_CodecStreamDecoder> held = Create<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
    EXPECT_FALSE(can_unload());
}

TEST_F(ModuleTest, ResourceTreeWithoutAVendorAdapterAnswersMinusOne)
{
    XComPtr<Ix_StreamResourceTreeAdapter> tree = Create<Ix_StreamResourceTreeAdapter>(clsid::kCodecStreamResourceTree);
    ASSERT_TRUE(tree);
    StreamOpenParam request;
    request.protocol = 20002;  // no resource tree for this protocol
    EXPECT_EQ(tree->get_resource_tree(request, 0, 0), -1);
    request.protocol = PROTOCOL_HIKVISION;  // vendor adapters are not part of the system
    EXPECT_EQ(tree->get_resource_tree(request, 0, 0), -1);
    EXPECT_EQ(tree->get_resource_tree_layer(request, "root", 0, 0), -1);
}
