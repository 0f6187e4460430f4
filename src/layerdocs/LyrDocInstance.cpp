/*
 * Ties one document to the references that share it and derives the document's access level from
 * theirs. Each reference carries its own status; the highest of them is what the document is asked
 * to take. The list does not own its entries, while the document is deleted with the instance.
 */
#include "layerdocs/LyrDocInstance.h"

#include "layerdocs/LyrDocReference.h"

#include <algorithm>

CLyrDocInstance::CLyrDocInstance(CLyrDoc* document, const char* layerFile)
    : m_pDocument(document), m_strLayerFile(layerFile ? layerFile : "")
{
    m_References.reserve(10);
}

CLyrDocInstance::~CLyrDocInstance()
{
    // The manager has unlinked the instance before it destroys it, so detaching the last
    // reference does not come back here.
    const std::vector<CLyrDocReference*> attached = m_References;
    // Walks a copy because detaching a reference may erase it from m_References, which would
    // invalidate the loop.
    for (CLyrDocReference* reference : attached)
        reference->Dereference();
    m_pDocument.reset();
}

bool CLyrDocInstance::HasReference(const CLyrDocReference* reference) const
{
    return std::find(m_References.begin(), m_References.end(), reference) != m_References.end();
}

void CLyrDocInstance::AddReference(CLyrDocReference* reference)
{
    if (reference && !HasReference(reference))
        m_References.push_back(reference);
}

bool CLyrDocInstance::RemoveReference(CLyrDocReference* reference)
{
    auto it = std::find(m_References.begin(), m_References.end(), reference);
    // A reference that still holds a level stays listed; without it the highest status would
    // ignore a level in use.
    if (it == m_References.end() || (*it)->m_nStatus != mpLayerClosed)
        return false;
    m_References.erase(it);
    return true;
}

mpLayerAccess CLyrDocInstance::GetHighestStatus() const
{
    mpLayerAccess highest = mpLayerClosed;
    for (const CLyrDocReference* reference : m_References)
        highest = std::max(highest, reference->m_nStatus);
    return highest;
}

void CLyrDocInstance::AccessTaken()
{
    // The minimum can only lower a status: 2, 1 and -1 become 1, 1 and -1, so a closed reference
    // is not reopened.
    for (CLyrDocReference* reference : m_References)
        reference->m_nStatus = std::min(reference->m_nStatus, mpLayerVslRead);
    if (m_pDocument)
        m_pDocument->AccessTaken();
}

bool CLyrDocInstance::ApplyHighestStatus()
{
    if (!m_pDocument)
        return false;
    return m_pDocument->SetLayerAccess(GetHighestStatus(), true);
}
