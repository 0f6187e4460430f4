// Codes of interactive tracking: resize handles and resize modes.
#pragma once

/// The eight resize handles of a shape, from the top clockwise.
enum mpResizeHandle : int
{
    mpResizeTop = 0,
    mpResizeTopRight = 1,
    mpResizeRight = 2,
    mpResizeBottomRight = 3,
    mpResizeBottom = 4,
    mpResizeBottomLeft = 5,
    mpResizeLeft = 6,
    mpResizeTopLeft = 7,
};

/// How a shape is being resized.
enum mpResizeMode : int
{
    mpResizeModeNone = 0,
    mpResizeModeCenteredCircle = 1,
    mpResizeModeCenteredRectangle = 2,
    mpResizeModeCenteredEllipse = 3,
    mpResizeModeHandle = 4,
};

/// What a snap takes: nothing, the nearest node, the nearest point of a segment, or the
/// nearest end node.
enum SnapMode : int
{
    snapOff = 0,
    snapNearestNode = 1,
    snapNearestPoint = 2,
    snapNearestEndNode = 5,
};
