#pragma once

#include <string>
#include <vector>

namespace libtables {

struct GroupRow
{
    std::string key;
    std::vector<std::string> libraries;
};

struct VendorRow
{
    std::string key;
    std::vector<std::string> libraries;  // each with its leading "\"
    bool standard_search;
    bool report_each_failure;  // the net_hekai row names every library that fails to load
};

const std::vector<GroupRow>& Groups();
const std::vector<VendorRow>& DecodeRows();
const std::vector<VendorRow>& NetRows();

}  // namespace libtables
