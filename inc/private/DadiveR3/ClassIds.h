// Every class id of the system, defined once. Each unit keeps its own copy (internal linkage).
#pragma once

namespace clsid {
static const char* const kBrowserBridge = "{DCFF48BC-F10F-4356-B7D0-503D3824CC76}";
static const char* const kSourceProcessService = "{0999BF0E-F877-4f7f-8651-F900664505C3}";
static const char* const kCodecStreamPlayer = "{AFE521DD-2FF5-4444-8DDD-AB5869F38004}";
static const char* const kCodecStreamDecoder = "{871B30AB-1CC5-44aa-9CA5-F1EA06279A1E}";
static const char* const kCodecStreamPackager = "{6DF5A70D-7743-481d-B3E1-9C55FF8B74AD}";
static const char* const kCodecSwscale = "{E36EB22A-DAF3-4aac-A46E-729F6DCCC691}";
static const char* const kCodecStreamAudioInput = "{983F18EC-F1FB-4b40-901E-3590EFCADE6D}";
static const char* const kCodecStreamAudioOutput = "{5445250F-90AB-4605-A0FE-0B3A616DF0CA}";
static const char* const kCodecFileAnalyzer = "{4CB7CB93-FB99-4a47-AF50-F0CD6B552919}";
static const char* const kCodecFileEncoderZQ = "{A576EA73-2806-48c1-B64D-6FDA57DF919D}";
static const char* const kStreamProtocolAdapterRtsp = "{0A565B06-9256-4bb3-9F80-FF7568B85D65}";
}  // namespace clsid
