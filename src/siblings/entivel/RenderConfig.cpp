/*
 * Defines the shared drawing settings, which start at their in-class defaults.
 */
#include "siblings/entivel/RenderConfig.h"

CRenderConfig g_oRenderConfig;
