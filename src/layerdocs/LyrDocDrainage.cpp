// The layer's drainage ellipse group as the host reaches it.
#include "layerdocs/LyrDoc.h"

#include "layerdocs/ObjectGroupData.h"
#include "renderers/DrainageEllipseSheet.h"
#include "siblings/entivel/EntivelTypes.h"

CDrainageEllipseFactoryMessenger* CLyrDoc::GetDrainageFactoryMessengerFromObjectGroup()
{
    const CObjectGroupData* group = m_Attributes.GetObjectGroups().FindObjectGroup(MakeEntityTypeKey(10, 104));
    if (!group)
        return nullptr;
    return dynamic_cast<CDrainageEllipseSheet*>(group->GetSheet());
}
