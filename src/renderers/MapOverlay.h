// CMapOverlay: what a map display draws over its map when the control draws its tracking layer.
#pragma once

struct CDrawContext;

/// One overlay of a display (its pies, its drainage ellipses): drawn through the context of
/// the tracking layer's drawing, its features and then its legend.
class CMapOverlay
{
public:
    virtual ~CMapOverlay() = default;

    /// False when the overlay draws nothing at all (not even its legend).
    virtual bool IsOverlayShown() const = 0;
    /// Draws the features when draw is set, then the legend when the overlay shows one.
    virtual void DrawOverlay(const CDrawContext& context, bool draw) const = 0;

protected:
    CMapOverlay() = default;
    CMapOverlay(const CMapOverlay&) = default;
    CMapOverlay& operator=(const CMapOverlay&) = default;
};
