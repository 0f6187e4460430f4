/*
 * Changes sprites in a fixed cycle: restore the backgrounds, apply the change, save the new
 * backgrounds, draw. Moving, hiding and showing all pass through Around, which runs the cycle on
 * one device context. Each object's hidden flag carries the decision through it: EraseAll sets it
 * from the sprite, the change may override it, and SaveAll and DrawAll obey it.
 */
#include "tools/TrackingObjects.h"

#include "tools/ORVSprite.h"

bool CMapDisplay::CMDTrackingObject::GetSpriteHidden() const
{
    return !m_pSprite || m_pSprite->IsHidden();
}

CMapDisplay::CTrackingObjectStack::~CTrackingObjectStack()
{
    m_Objects.clear();
}

void CMapDisplay::CTrackingObjectStack::AddTail(std::unique_ptr<CMDTrackingObject> object)
{
    if (object)
        m_Objects.push_back(std::move(object));
}

CMapDisplay::CMDTrackingObject* CMapDisplay::CTrackingObjectStack::FindSprite(const CORVSprite* sprite) const
{
    // An object may hold a null sprite, so a null argument could otherwise match one.
    if (!sprite)
        return nullptr;
    for (const auto& object : m_Objects)
        if (object->GetSprite() == sprite)
            return object.get();
    return nullptr;
}

void CMapDisplay::CTrackingObjectStack::EraseAll(CDC* dc)
{
    for (const auto& object : m_Objects) {
        CORVSprite* sprite = object->GetSprite();
        if (!sprite)
            continue;
        object->SetHidden(sprite->IsHidden());
        if (!sprite->IsHidden())
            sprite->RestoreBackground(dc);
    }
}

void CMapDisplay::CTrackingObjectStack::SaveAll(CDC* dc)
{
    for (const auto& object : m_Objects)
        if (!object->GetHidden() && object->GetSprite())
            object->GetSprite()->SaveBackground(dc);
}

void CMapDisplay::CTrackingObjectStack::DrawAll(CDC* dc)
{
    for (const auto& object : m_Objects) {
        CORVSprite* sprite = object->GetSprite();
        if (object->GetHidden() || !sprite)
            continue;
        if (object->GetDraw())
            sprite->Draw(dc);
        else
            sprite->SetHidden(false);
    }
}

template <class Change>
void CMapDisplay::CTrackingObjectStack::Around(Change change)
{
    // Without an owner the phases still run, with a null context, and nothing is released.
    CDC* dc = m_pOwner ? m_pOwner->GetOcxDC() : nullptr;
    EraseAll(dc);
    // Has to follow EraseAll, which overwrites the hidden flags, and precede SaveAll, which reads
    // them.
    change();
    // All backgrounds are saved before the first sprite is drawn, so none contains another
    // sprite's pixels.
    SaveAll(dc);
    DrawAll(dc);
    if (dc)
        m_pOwner->ReleaseOcxDC(dc);
}

void CMapDisplay::CTrackingObjectStack::EraseAll()
{
    CDC* dc = m_pOwner ? m_pOwner->GetOcxDC() : nullptr;
    EraseAll(dc);
    if (dc)
        m_pOwner->ReleaseOcxDC(dc);
}

void CMapDisplay::CTrackingObjectStack::SaveAll()
{
    CDC* dc = m_pOwner ? m_pOwner->GetOcxDC() : nullptr;
    SaveAll(dc);
    if (dc)
        m_pOwner->ReleaseOcxDC(dc);
}

void CMapDisplay::CTrackingObjectStack::DrawAll()
{
    CDC* dc = m_pOwner ? m_pOwner->GetOcxDC() : nullptr;
    DrawAll(dc);
    if (dc)
        m_pOwner->ReleaseOcxDC(dc);
}

void CMapDisplay::CTrackingObjectStack::MoveSprite(CORVSprite* sprite, const POINT* point)
{
    CMDTrackingObject* object = FindSprite(sprite);
    if (!point || !object)
        return;
    Around([&] {
        // Moving also brings back a sprite that was off the screen.
        object->SetHidden(false);
        // For height 32 and point (100, 50) the sprite goes to (84, 34).
        const int half = sprite->GetHeight() / 2; // the height serves both axes
        sprite->SetPosition(point->x - half, point->y - half);
    });
}

bool CMapDisplay::CTrackingObjectStack::HideSprite(CORVSprite* sprite)
{
    CMDTrackingObject* object = FindSprite(sprite);
    if (!object || sprite->IsHidden())
        return false;
    Around([&] { object->SetHidden(true); });
    return true;
}

bool CMapDisplay::CTrackingObjectStack::UnHideSprite(CORVSprite* sprite)
{
    CMDTrackingObject* object = FindSprite(sprite);
    if (!object || !sprite->IsHidden())
        return false;
    Around([&] { object->SetHidden(false); });
    return true;
}
