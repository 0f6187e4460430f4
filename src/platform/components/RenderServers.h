// The maker's renderer components, by ProgID: the renderer objects that the library's renderers
// configure through nested dispatch objects, and that draw a map layer's features when they sit
// in its group renderer.
#pragma once

#include <string>
#include <vector>

struct IDispatch;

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
