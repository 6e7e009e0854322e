// The system's code page. The original ran in GBK; here text inside the program is UTF-8.
#pragma once

constexpr const char* kSystemCodePage = "UTF-8";
constexpr bool kSystemCodePageIsUtf8 = true;
