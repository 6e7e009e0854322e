// The frame source the frame port reads from.
#pragma once

#include "IFrameSource.h"

// The plug-in class named by [TEST] frame_source when that setting is present and the
// class can be created; otherwise the player registry. Called once, at start.
IFrameSource* ChooseFrameSource();
