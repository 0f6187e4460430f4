/*
 * Builds the key text by which a table record finds its entity correction. The constructor
 * translates the key's attributes to column names once, and GetKeyString looks those up in each
 * record.
 */
#include "formats/ECKeyFS.h"

#include "formats/ShapeDataInterface.h"
#include "siblings/entivel/EntityDesc.h"

CECKeyFS::CECKeyFS(const CEntityCorrectionKey& key, const CEntityDesc* description) : CEntityCorrectionKey(key)
{
    if (!description)
        return;
    m_ShortNames.reserve(m_Attributes.size());
    for (const CString& attribute : m_Attributes)
        m_ShortNames.push_back(description->GetShortAttributeName(attribute, 1));
}

bool CECKeyFS::GetKeyString(CString& text, CShapeDataInterface* record) const
{
    text.Empty();
    if (!record || m_ShortNames.empty())
        return false;
    bool any = false;
    for (const CString& name : m_ShortNames) {
        const int index = record->FieldIndex(name);
        CString value;
        if (index < 0 || !record->GetString(index, value)) {
            text.Empty();
            return false;
        }
        // Tests any, not text, so an empty first value keeps its separator: "" and "5" give "~5".
        if (any)
            text += "~";
        text += value;
        any = true;
    }
    return any;
}
