// The contour, fault, grid and symbol-library copies into their components.
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"

#include "siblings/entivel/RenderDescs.h"

int CContourRenderer::CopyContours(const CRenderContour&)
{
    return 1;
}

int CFaultRenderer::CopyFaults(const CRenderFault&)
{
    return 1;
}

int CGridRenderer::CopyGrid(const CRenderGrid&)
{
    return 1;
}

int CSymbolLibraryRenderer::CopySymbolLibrary(const CRenderDefault&)
{
    return 1;
}
