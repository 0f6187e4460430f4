/*
 * Exposes an entity description to automation clients as read-only properties and one method. Each
 * getter reaches the description through Desc(), which throws once the description has detached,
 * so a client's late call ends in an exception instead of a read through a dead pointer. The
 * description's side ends the link with DetachAndRelease, after which the object lives on only for
 * as long as clients hold references.
 */
#include "siblings/entivel/EntityDescAutomation.h"

#include "platform/com/Bstr.h"
#include "platform/com/DispatchMap.h"
#include "platform/mfc/Exception.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"

CEntityDescAutomation::CEntityDescAutomation(const CEntityDesc& desc) : m_pDesc(&desc)
{
    EnableAutomation();
}

void CEntityDescAutomation::DetachAndRelease(CEntityDescAutomation* automation)
{
    // The pointer is cleared before the reference is dropped, because the release may delete the
    // object and nothing may touch it afterwards.
    automation->m_pDesc = nullptr;
    automation->ExternalRelease();
}

const CDispatchMap* CEntityDescAutomation::GetDispatchMap() const
{
    // Built on the first call and shared by all instances, since it holds member pointers and no
    // object state.
    static const CDispatchMap map = CDispatchMapBuilder<CEntityDescAutomation>()
                                        .Property("TypeKey", VT_I4, &CEntityDescAutomation::GetTypeKey_)
                                        .Property("Name", VT_BSTR, &CEntityDescAutomation::GetName_)
                                        .Property("Description", VT_BSTR, &CEntityDescAutomation::GetDescription_)
                                        .Property("GeometryType", VT_I2, &CEntityDescAutomation::GetGeometryType_)
                                        .Property("ZType", VT_I2, &CEntityDescAutomation::GetZType_)
                                        .Property("FieldCount", VT_I4, &CEntityDescAutomation::GetFieldCount_)
                                        .Method("FieldName", VT_BSTR, &CEntityDescAutomation::GetFieldName_)
                                        .DefaultValue("Name")
                                        .Build();
    return &map;
}

const CEntityDesc& CEntityDescAutomation::Desc() const
{
    if (m_pDesc == nullptr)
        AfxThrowInvalidArgException();
    return *m_pDesc;
}

long CEntityDescAutomation::GetTypeKey_()
{
    // VT_I4 is signed, so a key with its top bit set reaches the client as a negative number.
    return static_cast<long>(Desc().GetTypeKey());
}

BSTR CEntityDescAutomation::GetName_()
{
    return TextToBSTR(Desc().GetName().view());
}

BSTR CEntityDescAutomation::GetDescription_()
{
    return TextToBSTR(Desc().GetDescription().view());
}

short CEntityDescAutomation::GetGeometryType_()
{
    return static_cast<short>(Desc().GetGeometryType());
}

short CEntityDescAutomation::GetZType_()
{
    return static_cast<short>(Desc().GetZType());
}

long CEntityDescAutomation::GetFieldCount_()
{
    const CTableDesc* table = Desc().GetTableDesc();
    return table ? table->GetFieldCount() : 0;
}

BSTR CEntityDescAutomation::GetFieldName_(long index)
{
    const CTableDesc* table = Desc().GetTableDesc();
    // A missing table and an index without a field both end as null here and raise the same
    // exception, whereas FieldCount answers 0 when there is no table.
    const CFieldDesc* field = table ? table->GetField(static_cast<int>(index)) : nullptr;
    if (field == nullptr)
        AfxThrowInvalidArgException();
    return TextToBSTR(field->GetName().view());
}
