// CECKeyMo: the key text of an entity correction, read from the current record of a map-object
// record set.
#pragma once

#include "siblings/entivel/EntityCorrections.h"

#include <memory>
#include <vector>

class CEntityDesc;
class CMoField;
class CMoFields;

/// Made once for a walk over a record set: holds one field for each attribute of the key
/// definition, which follow the record set's current record. Must not outlive the fields it
/// was made from.
class CECKeyMo : public CEntityCorrectionKey
{
public:
    /// fields and description are not owned; without either the key has no fields.
    CECKeyMo(const CEntityCorrectionKey& definition, CMoFields* fields, CEntityDesc* description);
    ~CECKeyMo() override;
    CECKeyMo(const CECKeyMo&) = delete;
    CECKeyMo& operator=(const CECKeyMo&) = delete;

    /// The key of the current record: the key fields' texts in order, joined by one "~". False
    /// with an empty text when there are no key fields or the table lacks one of them.
    bool GetKeyString(CString& text);
    using CEntityCorrectionKey::GetKeyString;

private:
    std::vector<std::unique_ptr<CMoField>> m_KeyFields;
};
