// The resource tree: loads the device plug-in's resource-tree adapter for the request's
// protocol on first use and forwards every call to it.
#pragma once

#include "Codec/Ix_StreamResourceTreeAdapter.h"
#include "DadiveR3/Cx_Object.h"
#include "DadiveR3/XComPtr.h"

class Cx_CodecStreamResourceTree : public Ix_StreamResourceTreeAdapter
{
    X_CLASS_BEGIN(Cx_CodecStreamResourceTree)
        X_INTERFACE(Ix_StreamResourceTreeAdapter)
    X_CLASS_END()

protected:
    Cx_CodecStreamResourceTree() = default;
    ~Cx_CodecStreamResourceTree() override = default;

public:
    int get_resource_tree(const StreamOpenParam& request, int arg1, int arg2) override;
    int get_resource_tree_layer(const StreamOpenParam& request, std::string parent, int arg1, int arg2) override;

private:
    // The adapter, loaded on the first call; it then serves every later call.
    Ix_StreamResourceTreeAdapter* adapter(int protocol);

    XComPtr<Ix_StreamResourceTreeAdapter> adapter_;
};
