// Fuzz target: arbitrary bytes as a vendor error-text file (NET_DVR_Error.ini), read by both
// vendors' patterns; every name that comes out must be one the pattern allows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DeviceSource/VendorErrorMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (VendorErrorMap::Vendor vendor : {VendorErrorMap::kHikvision, VendorErrorMap::kDahua})
    {
        VendorErrorMap map(vendor);
        map.load_text(text);
        const std::string prefix = vendor == VendorErrorMap::kHikvision ? "NET_DVR_" : "NET_";
        for (int code = 0; code < 10000 && code < static_cast<int>(map.size()) * 50 + 100; ++code)
        {
            const std::string name = map.name_of(code);
            if (!name.empty() && (name.compare(0, prefix.size(), prefix) != 0 || name.size() > prefix.size() + 32))
                abort();
        }
    }
    return 0;
}
