// The layer's drainage ellipse and pie groups as the host reaches them.
#include "layerdocs/LyrDoc.h"

#include "layerdocs/ObjectGroupData.h"
#include "renderers/DrainageEllipseSheet.h"
#include "renderers/PiesSheet.h"
#include "siblings/entivel/EntivelTypes.h"

CDrainageEllipseFactoryMessenger* CLyrDoc::GetDrainageFactoryMessengerFromObjectGroup()
{
    // The result is null without such a group, and also when its sheet is of another class, as the
    // cast checks the real type.
    const CObjectGroupData* group = m_Attributes.GetObjectGroups().FindObjectGroup(MakeEntityTypeKey(10, 104));
    if (!group)
        return nullptr;
    return dynamic_cast<CDrainageEllipseSheet*>(group->GetSheet());
}

CPieFactoryHost* CLyrDoc::GetPieFactoryHost()
{
    // A missing group needs no test: dynamic_cast turns a null sheet into a null result.
    return dynamic_cast<CPiesSheet*>(FindObjectGroup(MakeEntityTypeKey(10, 103)));
}
