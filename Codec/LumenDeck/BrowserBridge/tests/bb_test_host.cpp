// Test host for BrowserBridge: loads the plug-in manager and BrowserBridge from a staged
// tree (plus any extra plug-in files, such as a frame source double), creates the service
// by class id and runs it, as BridgeHost does, without the other plug-ins.
//
//   bb_test_host <stage> [--plugin <file.so>]... [-- <arguments for run>]
//
// The service takes config/, log/ and www/ from this program's own folder, so a test runs
// a copy of it in a folder of its own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Codec/Ix_Service.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/Platform.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

int main(int argc, char** argv)
{
    os::IgnoreSigpipe();
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <stage> [--plugin <file.so>]... [-- <run arguments>]\n", argv[0]);
        return 2;
    }
    const std::string stage = argv[1];
    std::vector<std::string> extra_plugins;
    std::vector<char*> run_args = {argv[0]};
    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc)
            extra_plugins.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--") == 0)
        {
            for (++i; i < argc; ++i)
                run_args.push_back(argv[i]);
        }
    }

    PluginLoaderEx loader(ToWide(stage + "/private/DadiveR3/core"), nullptr);
    if (loader.LoadPluginFiles(L"/private/Codec/LumenDeck/BrowserBridge", L"BrowserBridge", 0, 1) <= 0)
    {
        std::printf("loaderEx.LoadPluginFiles: BrowserBridge fail----\n");
        return 3;
    }
    Ix_PluginLoader* plugins = PluginLoaderEx::GetPluginLoader();
    for (const std::string& file : extra_plugins)
    {
        if (!plugins || plugins->LoadPluginFile(ToWide(file).c_str()) != 1)
        {
            std::printf("load plug-in %s fail----\n", file.c_str());
            return 3;
        }
    }

    Ix_Object* obj = nullptr;
    PluginLoaderEx::CreateObject(clsid::kBrowserBridge, Ix_Service::iid(), &obj, nullptr);
    if (!obj)
    {
        std::printf("create service %s fail----\n", clsid::kBrowserBridge);
        return 4;
    }
    Ix_Service* service = static_cast<Ix_Service*>(obj);
    service->run(static_cast<int>(run_args.size()), run_args.data());
    std::printf("service running\n");
    std::fflush(stdout);
    service->wait();
    XReleaseChecked(service);
    return 0;
}
