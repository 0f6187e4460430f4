/*
 * Reads the key of a correction from whichever record a record set currently stands on. The
 * constructor looks up one field object per attribute, and GetKeyString later only reads those
 * objects, so no column is searched for again during the walk.
 */
#include "sheets/ECKeyMo.h"

#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Exception.h"
#include "siblings/entivel/EntityDesc.h"

CECKeyMo::CECKeyMo(const CEntityCorrectionKey& definition, CMoFields* fields, CEntityDesc* description)
    : CEntityCorrectionKey(definition)
{
    if (!fields || !description)
        return;
    for (const CString& attribute : m_Attributes) {
        const CString column = description->GetShortAttributeName(attribute, 1);
        LPDISPATCH field = nullptr;
        try {
            field = fields->Item(COleVariant(column));
        } catch (CException* e) {
            e->Delete();
        }
        // A column the table lacks still takes its place: every key of the walk then fails.
        m_KeyFields.push_back(std::make_unique<CMoField>(field, TRUE));
    }
}

CECKeyMo::~CECKeyMo() = default;

bool CECKeyMo::GetKeyString(CString& text)
{
    text.Empty();
    bool any = false;
    for (const auto& field : m_KeyFields) {
        if (!field->m_lpDispatch) {
            text.Empty();
            return false;
        }
        // The test is on any, not on text, so an empty first value keeps its place: "" and "7"
        // give "~7".
        if (any)
            text += "~";
        text += field->GetValueAsString();
        any = true;
    }
    return any;
}
