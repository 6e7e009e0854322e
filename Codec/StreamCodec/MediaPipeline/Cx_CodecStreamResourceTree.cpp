#include "Cx_CodecStreamResourceTree.h"

#include "StreamSourceLoader.h"
#include "StreamSourceTable.h"

Ix_StreamResourceTreeAdapter* Cx_CodecStreamResourceTree::adapter(int protocol)
{
    if (!adapter_)
    {
        const StreamSourceRow* row = FindResourceTreeRow(protocol);
        if (!row)
            return nullptr;
        Ix_Object* obj = nullptr;
        LoadRowObject(*row, L"/private/Codec/StreamCodec/StreamAdapter", Ix_StreamResourceTreeAdapter::iid(), &obj);
        adapter_.attach(static_cast<Ix_StreamResourceTreeAdapter*>(obj));
    }
    return adapter_.get();
}

int Cx_CodecStreamResourceTree::get_resource_tree(const StreamOpenParam& request, int arg1, int arg2)
{
    Ix_StreamResourceTreeAdapter* a = adapter(request.protocol);
    return a ? a->get_resource_tree(request, arg1, arg2) : -1;
}

int Cx_CodecStreamResourceTree::get_resource_tree_layer(const StreamOpenParam& request, std::string parent,
                                                        int arg1, int arg2)
{
    Ix_StreamResourceTreeAdapter* a = adapter(request.protocol);
    return a ? a->get_resource_tree_layer(request, parent, arg1, arg2) : -1;
}
