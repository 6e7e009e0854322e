// The texts of a vendor SDK's error codes, read from a copy of the vendor's error header
// ("NET_DVR_Error.ini": #define lines with a name, a code and a // comment, CR LF ended) that
// ships next to each device plug-in. The text of a code is the name of its constant.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class VendorErrorMap
{
public:
    enum Vendor
    {
        kHikvision,  // #define NET_DVR_NAME <code> //...
        kDahua,      // #define NET_NAME _EC(<code>) //...
    };

    explicit VendorErrorMap(Vendor vendor) : vendor_(vendor) {}

    // Empties the map, then fills it from the file (absent or unreadable: stays empty).
    void load_file(const std::string& path);
    // The same from the file's bytes; a later line with a code replaces an earlier one.
    void load_text(const std::string& text);

    // The name of `code`, or "" when the map has none.
    std::string name_of(int code) const;
    size_t size() const;

private:
    Vendor vendor_;
    mutable std::mutex mutex_;
    std::map<int, std::string> names_;
};
