// MediaPipeline's own settings: section "SETTING" of its own settings reader (one per module).
// The file is $LUMENDECK_MEDIAPIPELINE_INI when that is set (tests), else config/configure.ini
// in MediaPipeline's own folder. The delivered file sets only overlay_font (the transcoder's
// overlay font), so every other key reads as its default: stream_strategy 1,
// timestamp_strategy 0, test_source 0.
#pragma once

#include <string>

int MediaPipelineSetting(const char* key, int default_value);
// "" when the key is missing.
std::string MediaPipelineTextSetting(const char* key);

// The settings file MediaPipeline reads (it need not exist).
std::string MediaPipelineSettingsFile();
