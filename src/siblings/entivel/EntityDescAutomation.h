// The automation object of an entity description, handed to renderer servers and scripts.
#pragma once

#include "platform/com/CmdTarget.h"

class CEntityDesc;

/// Read-only automation view of one entity description. The description holds one
/// reference; clients may hold more. When the description goes away it detaches, and the
/// members of a detached object fail with E_UNEXPECTED (reported through the dispatch
/// exception), so a client that outlives the description never reads freed memory.
class CEntityDescAutomation final : public CCmdTarget
{
public:
    explicit CEntityDescAutomation(const CEntityDesc& desc);

    /// Called by the description's destructor: forgets the description and drops its reference.
    static void DetachAndRelease(CEntityDescAutomation* automation);

    const CDispatchMap* GetDispatchMap() const override;

private:
    const CEntityDesc& Desc() const;

    long GetTypeKey_();
    BSTR GetName_();
    BSTR GetDescription_();
    short GetGeometryType_();
    short GetZType_();
    long GetFieldCount_();
    BSTR GetFieldName_(long index);

    const CEntityDesc* m_pDesc;
};
