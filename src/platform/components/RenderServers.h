// The maker's renderer components, by ProgID: the renderer objects that the library's renderers
// configure through nested dispatch objects, and that draw a map layer's features when they sit
// in its group renderer (pies at records, grid meshes from a grid handle or a grid record, and
// the layer's annotation objects through a registered painter included).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct IDispatch;
class CDC;
struct POINT;

/// The ProgIDs of the renderer components: "Faldrin.Renderer", "Faldrin.RendererFactory",
/// "ClassBreaksRender.Renderer", "ContourRender.Renderer", "AnnotationTextRender.Renderer",
/// "AnnotationObjectRender.Renderer", "FaultRender.Renderer", "GridRender.Renderer",
/// "SymbolLibraryRender.Renderer", "PostedTextRender.Renderer", "ThematicRender.Renderer",
/// "Faldrin.PieRenderer", and "StdFont" for the OLE fonts of text symbols.
const std::vector<std::string>& RenderServerProgIds();

/// Registers every renderer component in the class registry (once per process; later calls do
/// nothing). The objects keep every property put into them, answer it back, hand out their
/// sub-objects (made on first read and kept) and log every call they receive
/// (CRecordingDispatch::FromIDispatch gives the log of any of them).
void RegisterRenderServers();

/// A new component of progId with one reference for the caller; null for other names.
[[nodiscard]] IDispatch* CreateRenderServer(const std::string& progId);

/// What the grid component reads of a grid mesh that the library names by a handle (the grid
/// property of "GridRender.Renderer"): its size, the map position of a node (numbers from 1,
/// fractions allowed) and a node's value (false for a blank node).
struct RenderGridMesh
{
    long columns = 0;
    long rows = 0;
    std::function<void(double column, double row, double& x, double& y)> position;
    std::function<bool(long column, long row, double& value)> value;
};

/// Finds the living grid of a handle and describes it in mesh; false when the handle names no
/// grid (any more). The mesh is used at once, during one drawing, and not kept.
using RenderGridResolver = std::function<bool(long handle, RenderGridMesh& mesh)>;

/// Sets the one resolver of grid handles (the grid library sets it when it hands out its first
/// handle); null removes it.
void SetRenderGridResolver(RenderGridResolver resolver);

/// Draws the drawing objects (annotation graphics) that a layer keeps apart from its features,
/// for the annotation-object component: on dc, turning map points into pixels through toPixel
/// (false: the point cannot be shown). False when nothing could be drawn.
using DrawingObjectPainter =
    std::function<bool(CDC& dc, const std::function<bool(double x, double y, POINT& pixel)>& toPixel)>;

/// Registers the painter of the drawing objects of entity type typeKey kept in a data folder;
/// the annotation-object component set up for that folder and type draws them after the
/// layer's features. A later registration for the same folder and type replaces it. The
/// returned token (never 0) unregisters it.
long RegisterDrawingObjectPainter(const std::string& folder, long typeKey, DrawingObjectPainter painter);
/// Removes a painter; unknown tokens and 0 are ignored.
void UnregisterDrawingObjectPainter(long token);
