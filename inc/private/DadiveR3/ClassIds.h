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

// MediaPipeline's classes not listed above.
namespace clsid {
static const char* const kCodecStreamResourceTree = "{875F86AD-8CD9-4ae7-AB5A-4164620F94CC}";
static const char* const kCodecStreamPublisher = "{A146E7CB-22FF-4e2d-BA70-59F607A849D0}";
static const char* const kCodecStreamTranscoder = "{97E7143F-DD30-48b3-8EB1-841DD71F2137}";
static const char* const kCodecStreamFirstScreen = "{C0637655-8A15-4183-B98C-25A821E8DE6A}";

// Stream sources, by protocol number (MediaPipeline's source table).
static const char* const kStreamProtocolAdapterFile = "{BE84F22B-3C6D-4bea-9207-B3ED44B599BB}";
static const char* const kStreamProtocolAdapterHikvision = "{849AC42D-BDBF-4f2a-9D67-494E166D13EA}";
static const char* const kStreamProtocolAdapterDahua = "{8DE5E443-A892-4846-828B-B10C2CE912DE}";
static const char* const kStreamProtocolAdapterAster = "{25BC6530-354F-4019-9CD9-73A2A614C710}";
static const char* const kStreamProtocolAdapterImos = "{E6A532BF-52E0-4726-872F-2FB064A67B08}";
static const char* const kStreamProtocolAdapterOnvif = "{4EBF64EE-5DDF-42d4-B965-1A8438F1A926}";
static const char* const kStreamProtocolAdapterRtmp = "{FE6D73A4-6183-4bf4-9A33-26461C48FEEF}";
static const char* const kStreamProtocolAdapterIceSession = "{970C8010-A115-4891-8551-EB7FFB6E2BCD}";
static const char* const kStreamProtocolAdapterNativeError = "{E9307CA1-A4B4-4918-A3C8-67F57A558523}";

// MediaFileKit's classes not listed above.
static const char* const kCodecFilePlayer = "{DA0CEBA6-F61A-4c7c-A58C-7112A03D8A1F}";
static const char* const kCodecFileEncoder = "{486207AE-45F4-4779-8FE5-14F9167156DF}";
static const char* const kCodecFileDecoder = "{977F6034-8040-4a66-8EF9-979CEC398506}";
static const char* const kCodecFileAnalyzerZQ = "{5B492F8B-8DB5-43ef-87F7-B7416A8A2F3F}";

// File-decode adapters the file player creates, by file id (outside plug-ins; the last three
// are registered without braces).
static const char* const kFileReaderFfmpeg = "{CE5870BB-38F5-48cf-A849-C2259CFC314C}";
static const char* const kFileReaderHikvision = "EB9C9B86-3109-405b-AE16-0A10D2880134";
static const char* const kFileReaderDahua = "601BA8A8-1EC9-4dfa-BCB4-028F027C3280";
static const char* const kFileReaderH3c = "1DA12D29-A92C-4681-A69B-3EBAD56CAB67";

// Vendor resource-tree adapters (in the device plug-ins).
static const char* const kResourceTreeHikvision = "{F9D8A427-D85B-4cd8-9A64-810E86FFF3C9}";
static const char* const kResourceTreeDahua = "{D8FC8E01-54D9-4d9c-BDCF-BE7052BCC6EF}";
}  // namespace clsid
