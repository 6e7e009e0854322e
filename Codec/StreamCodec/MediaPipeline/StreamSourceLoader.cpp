/*
 * Finds the table row for a protocol, preloads the libraries it names, loads its plug-in files and
 * creates an object of its class. The steps run in that order, so preloading is done before the
 * plug-ins load.
 */
#include "StreamSourceLoader.h"

#include "DadiveR3/ModuleHandle.h"
#include "ModuleSettings.h"
#include "Utils/LibraryGroups.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

// A row without a vendor folder skips both vendor steps, and either vendor name may be null on its
// own, as decode is for IMOS.
void PreloadLibraries(const StreamSourceRow& row)
{
    if (row.vendor.folder)
    {
        if (row.vendor.decode)
            LoadVendorDecodeLibraries(row.vendor.folder, row.vendor.decode);
        if (row.vendor.net)
            LoadVendorNetLibraries(row.vendor.folder, row.vendor.net);
    }
    if (row.library_group)
        LoadLibraryGroup(row.library_group);
}

}  // namespace

void LoadRowObject(const StreamSourceRow& row, const std::wstring& folder, int iid, Ix_Object** out)
{
    *out = nullptr;
    // Inside a host the manager is loaded already and the loader takes its folder; the
    // relative path only serves a process that has none.
    PluginLoaderEx loader(L"../../private/DadiveR3/core", xModuleHandle());
    PreloadLibraries(row);
    // A row's own base replaces the caller's folder altogether; it is not appended to it.
    const std::wstring base = row.base_folder ? ToWide(row.base_folder) : folder;
    for (const char* plugin : row.plugins)
        loader.LoadPluginFiles(base + L"/" + ToWide(plugin), ToWide(plugin), 0, 1);
    CreateObjectByClassId(ClassId(row.clsid), iid, out);
}

int get_stream_protocol_adapter(std::wstring folder, int protocol,
                                XComPtr<Ix_StreamProtocolAdapter>& source)
{
    const StreamSourceRow* row = FindStreamSourceRow(protocol, MediaPipelineSetting("test_source", 0) == 1);
    if (!row)
        return -1;
    Ix_Object* obj = nullptr;
    LoadRowObject(*row, folder, Ix_StreamProtocolAdapter::iid(), &obj);
    source.attach(static_cast<Ix_StreamProtocolAdapter*>(obj));
    return 0;
}
