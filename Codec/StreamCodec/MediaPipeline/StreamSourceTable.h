// Which stream-source plug-in serves which protocol number: what to preload, which plug-in
// folders to load and which class to create.
#pragma once

#include <string>
#include <vector>

struct StreamSourceRow
{
    struct VendorRows
    {
        const char* folder;  // below the install root, e.g. "\videoIpc\HikVision"
        const char* decode;  // vendor decode row
        const char* net;     // vendor network row, or null
    };

    int protocol;
    VendorRows vendor;            // folder null: no vendor SDK
    const char* library_group;    // null: none
    std::vector<const char*> plugins;  // plug-in folders (= file names), loaded in order
    const char* clsid;
    // Folder the plug-in folders lie in instead of the caller's (the test source only).
    const char* base_folder = nullptr;
};

// The row of `protocol`, or null. `with_test_source` adds the row of the test source plug-in
// (protocol PROTOCOL_TEST_SOURCE), which no real plug-in uses.
const StreamSourceRow* FindStreamSourceRow(int protocol, bool with_test_source);

// The rows of the resource-tree adapters (protocols 2 and 3), or null.
const StreamSourceRow* FindResourceTreeRow(int protocol);

// The test source: FakeSource in <root>/private/Codec/Test/StreamAdapter/FakeSource, enabled
// by [SETTING] test_source = 1 in MediaPipeline's settings file.
enum { PROTOCOL_TEST_SOURCE = 29901 };
extern const char* const kTestSourceClassId;
