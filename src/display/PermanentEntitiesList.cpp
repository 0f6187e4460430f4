#include "display/PermanentEntitiesList.h"

CPermanentEntitiesList::CPermanentEntitiesList(CMapDisplay* owner)
    : m_pEntities(std::make_unique<CEntities>(TRUE)), m_pSpares(std::make_unique<CEntities>(TRUE)), m_pOwner(owner)
{
    for (int i = 0; i < kInitialSpares; ++i)
        m_pSpares->AddTail(new CEntity);
}

CPermanentEntitiesList::~CPermanentEntitiesList()
{
    m_pEntities->Delete();
    m_pSpares->Delete();
}
