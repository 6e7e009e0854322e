// Loads the plug-in that serves a protocol number through the plug-in manager and creates
// its object by class id.
#pragma once

#include <string>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/XComPtr.h"
#include "StreamSourceTable.h"

// 0 for every protocol of the source table, whether or not an object came out of it (then
// `source` is empty); -1 for any other number, with nothing loaded and `source` untouched.
int get_stream_protocol_adapter(std::wstring folder, int protocol,
                                XComPtr<Ix_StreamProtocolAdapter>& source);

// Preloads what `row` names, loads its plug-in folders below `folder` (or the row's own base
// folder) and creates its class for interface `iid`; *out is null when that fails.
void LoadRowObject(const StreamSourceRow& row, const std::wstring& folder, int iid, Ix_Object** out);
