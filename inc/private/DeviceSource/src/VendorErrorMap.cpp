#include "../VendorErrorMap.h"

#include <cstdio>
#include <cstdlib>

#include <boost/regex.hpp>

namespace {

// A vendor header is a few hundred lines; anything far larger is not one.
const long kMaxFileBytes = 16 * 1024 * 1024;

const char* Pattern(VendorErrorMap::Vendor vendor)
{
    if (vendor == VendorErrorMap::kDahua)
        return "#define[\\t ]{1,10}(NET_[A-Z_]{1,32})[\\t ]{1,30}_EC\\(([0-9]{1,4})\\)[\\t ]{1,20}//(.*?)\\r\\n";
    return "#define[\\t ]{1,10}(NET_DVR_[A-Z_]{1,32})[\\t ]{1,30}([0-9]{1,4})[\\t ]{1,20}//(.*?)\\r\\n";
}

std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && static_cast<long>(text.size()) < kMaxFileBytes)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

}  // namespace

void VendorErrorMap::load_file(const std::string& path)
{
    load_text(ReadWholeFile(path));
}

void VendorErrorMap::load_text(const std::string& text)
{
    std::map<int, std::string> names;
    try
    {
        const boost::regex pattern(Pattern(vendor_), boost::regex::perl);
        // "." stays inside one line: a line without its CR LF never takes the next line along.
        const auto flags = boost::match_default | boost::match_not_dot_newline;
        for (boost::sregex_iterator it(text.begin(), text.end(), pattern, flags), end; it != end; ++it)
            names[std::atoi((*it)[2].str().c_str())] = (*it)[1].str();
    }
    catch (const std::exception&)
    {
        // A text the matcher gives up on keeps what it had matched before.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    names_.swap(names);
}

std::string VendorErrorMap::name_of(int code) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(code);
    return it == names_.end() ? std::string() : it->second;
}

size_t VendorErrorMap::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return names_.size();
}
