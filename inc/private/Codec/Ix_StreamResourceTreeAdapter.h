// A device platform's resource tree (areas and channels). MediaPipeline's resource-tree class
// loads the vendor's adapter for the request's protocol and forwards to it.
#pragma once

#include <string>

#include "DadiveR3/Ix_Object.h"
#include "Utils/StreamRecords.h"

class Ix_StreamResourceTreeAdapter : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_StreamResourceTreeAdapter)

    // The two int arguments belong to the vendor adapter.
    virtual int get_resource_tree(const StreamOpenParam& request, int arg1, int arg2) = 0;
    virtual int get_resource_tree_layer(const StreamOpenParam& request, std::string parent,
                                        int arg1, int arg2) = 0;
};
