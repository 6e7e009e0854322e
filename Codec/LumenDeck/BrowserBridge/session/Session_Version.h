// "version": what this service is.
#pragma once

#include "ISession.h"

class Session_Version : public ISession
{
public:
    // A GUID-form serial fixed for this build.
    static constexpr const char* kSerial = "5B2E7C14-9A3D-4F61-B8E0-2C7D91A4F356";
    static constexpr const char* kProductName = "lumen_deck";
    static constexpr const char* kVersion = "ver1.05";
    static constexpr const char* kBuildDate = "Jun 10 2020";

    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};
