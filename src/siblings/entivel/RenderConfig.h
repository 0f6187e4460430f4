// Process-wide drawing settings shared by the renderers of the entity library's users.
#pragma once

/// Settings that every drawing of the process follows.
struct CRenderConfig
{
    /// Layers drawn by outside components are drawn into an off-screen picture first and
    /// copied to the target in one step.
    bool m_bOffScreen = false;
};

/// The one configuration of the process; starts with every setting off.
extern CRenderConfig g_oRenderConfig;
