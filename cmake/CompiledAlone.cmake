# Sources compiled on their own in a unity build: each defines a name local to it (in an
# anonymous namespace or static) that another source of its target defines too, so the two
# cannot share a translation unit. A source whose local names clash with a batch-mate's is added
# here (or its names made distinct).
set(LITHOSCAPE_COMPILED_ALONE
  src/display/DialogSelectWell.cpp
  src/display/MapDisplayOutput.cpp
  src/display/MapDisplaySelectionPaint.cpp
  src/display/MapDisplayText.cpp
  src/platform/gdi/Render.cpp
  src/platform/mapobjects/MapControl.cpp
  src/platform/mapobjects/MoDispatchObject.cpp
  src/platform/mapobjects/MoShapeObjects.cpp
  src/platform/mapobjects/SDEServer.cpp
  src/renderers/AnnotationTextRenderer.cpp
  src/renderers/ClassBreaksRenderer.cpp
  src/renderers/ContourRenderer.cpp
  src/renderers/DrainageEllipseDataHelper.cpp
  src/renderers/FaultRenderer.cpp
  src/renderers/GridRenderer.cpp
  src/renderers/PieDrawing.cpp
  src/renderers/PieRenderer.cpp
  src/renderers/PostedTextRenderer.cpp
  src/renderers/Renderer.cpp
  src/renderers/RendererSymbols.cpp
  src/renderers/ThematicRenderer.cpp
  src/sheets/CADBaseSheet.cpp
  src/sheets/ImageFileInfo.cpp
  src/sheets/ImageSheet.cpp
  src/sheets/SheetCopy.cpp
  src/sheets/SheetCopyObjects.cpp
  src/sheets/SheetQueries.cpp
  src/sheets/SheetRenderData.cpp
  src/sheets/SheetWrites.cpp
)
list(TRANSFORM LITHOSCAPE_COMPILED_ALONE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
set_source_files_properties(${LITHOSCAPE_COMPILED_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
