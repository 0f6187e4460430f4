// The display's tracking objects: its sprites taken off the screen together before any of
// them changes, and put back together after, so that overlapping sprites never save each
// other's pixels.
#pragma once

#include "display/MapDisplay.h"

#include <list>
#include <memory>

class CORVSprite;

/// One sprite of the display (not owned) and whether it is to stay off the screen.
class CMapDisplay::CMDTrackingObject
{
public:
    /// draw false only marks the sprite as shown without drawing it.
    CMDTrackingObject(CMapDisplay* owner, CORVSprite* sprite, bool draw)
        : m_pOwner(owner), m_pSprite(sprite), m_bDraw(draw)
    {
    }
    virtual ~CMDTrackingObject() = default;

    /// The display the sprite is shown on (not owned).
    CMapDisplay* GetOwner() const { return m_pOwner; }
    CORVSprite* GetSprite() const { return m_pSprite; }
    void SetSprite(CORVSprite* sprite) { m_pSprite = sprite; }
    bool GetDraw() const { return m_bDraw; }
    bool GetHidden() const { return m_bHidden; }
    void SetHidden(bool hidden) { m_bHidden = hidden; }
    /// Whether the sprite itself is off the screen.
    bool GetSpriteHidden() const;

private:
    CMapDisplay* m_pOwner = nullptr;
    CORVSprite* m_pSprite = nullptr;
    bool m_bDraw = true;
    bool m_bHidden = true;
};

/// The tracking objects of a display, in order; owned by the stack. Each phase takes the map
/// window's device context for its duration.
class CMapDisplay::CTrackingObjectStack
{
public:
    explicit CTrackingObjectStack(CMapDisplay* owner) : m_pOwner(owner) {}
    ~CTrackingObjectStack();
    CTrackingObjectStack(const CTrackingObjectStack&) = delete;
    CTrackingObjectStack& operator=(const CTrackingObjectStack&) = delete;

    /// Takes object.
    void AddTail(std::unique_ptr<CMDTrackingObject> object);
    /// The tracking object of sprite, null when none.
    CMDTrackingObject* FindSprite(const CORVSprite* sprite) const;
    int GetCount() const { return static_cast<int>(m_Objects.size()); }

    /// Puts back the background of every sprite on the screen; each object's hidden flag
    /// takes its sprite's state.
    void EraseAll();
    /// Saves the background of every object not hidden.
    void SaveAll();
    /// Draws every object not hidden (or only marks it shown when it does not draw).
    void DrawAll();

    /// Centres the sprite on point (x and y less half its height) and shows it; nothing for
    /// a null point or a sprite without a tracking object.
    void MoveSprite(CORVSprite* sprite, const POINT* point);
    /// False when the sprite is off the screen already or has no tracking object.
    bool HideSprite(CORVSprite* sprite);
    /// False when the sprite is on the screen already or has no tracking object.
    bool UnHideSprite(CORVSprite* sprite);

private:
    void EraseAll(CDC* dc);
    void SaveAll(CDC* dc);
    void DrawAll(CDC* dc);
    /// EraseAll, the change, SaveAll, DrawAll on one device context.
    template <class Change>
    void Around(Change change);

    CMapDisplay* m_pOwner = nullptr;
    std::list<std::unique_ptr<CMDTrackingObject>> m_Objects;
};
