#include "PipelineFactory.h"

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassId.h"

namespace {

class ClassIdFactory : public PipelineFactory
{
public:
    Ix_Object* create(const char* clsid, int iid) override
    {
        Ix_Object* obj = nullptr;
        int rc = CreateObjectByClassId(ClassId(clsid), iid, &obj);
        if (rc != 0 || !obj)
        {
            ACE_ERROR((LM_ERROR, "%D CreateObjectByClassId(%s) fail:%d\n", clsid, rc));
            return nullptr;
        }
        return obj;
    }
};

}  // namespace

PipelineFactory* ClassIdPipelineFactory()
{
    static ClassIdFactory factory;
    return &factory;
}
