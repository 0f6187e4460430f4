// Text measures through the shared library the display draws with: the drawing stand-in's
// thread caches (the last context, the last font measured) each keep their own thread slot
// there, however the library was linked.
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstdint>

// A font measured right after the context was looked up keeps its own measures, whatever its
// height (one equal to the context's handle included) and whatever was measured before it.
TEST(CDC, TextMetricsInTheLibraryAreThoseOfTheFont)
{
    const HDC hdc = CreateImageSurfaceDC(40, 40, 96);
    ASSERT_NE(hdc, nullptr);
    CDC dc;
    dc.Attach(hdc);
    const auto handleHeight = static_cast<int>(reinterpret_cast<std::uintptr_t>(hdc) & 0x7FFFFFFF);
    for (const int weight : {FW_NORMAL, FW_BOLD}) {
        SCOPED_TRACE(weight);
        CFont small, large;
        small.CreateFont(-12, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
        large.CreateFont(handleHeight, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
        CFont* old = dc.SelectObject(&small);
        TEXTMETRIC tm{};
        dc.GetTextMetrics(&tm);
        EXPECT_LT(tm.tmHeight, 30);
        dc.SetTextColor(RGB(0, 0, 0)); // a context look-up between the two fonts
        dc.SelectObject(&large);
        dc.GetTextMetrics(&tm);
        EXPECT_GT(tm.tmHeight, handleHeight / 2);
        dc.SelectObject(old);
    }
    dc.Detach();
    DeleteDC(hdc);
}
