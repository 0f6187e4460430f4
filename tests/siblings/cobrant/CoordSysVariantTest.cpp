// The VARIANT form of a coordinate system, and the error box.
#include "siblings/cobrant/TCoordSys.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/TErrorMsg.h"

#include "platform/com/OleVariant.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

namespace {

TEST(CTCoordSys, VariantFormReadsBackEqual)
{
    CTCoordSys relative;
    ASSERT_EQ(relative.initRelative(mpFeet), 0);
    CTCoordSys bng, texas, proj;
    ASSERT_EQ(bng.initFromEPSG(27700), 0);
    ASSERT_EQ(texas.initFromEPSG(32040), 0);
    ASSERT_EQ(proj.init("+proj=longlat +ellps=clrk66 +no_defs"), 0);
    for (const CTCoordSys* original : {&bng, &texas, &proj, &relative}) {
        // The variant starts with a number in it, so createVariant must replace the old content
        // and type.
        COleVariant variant(42);
        ASSERT_NE(original->createVariant(variant), 0);
        EXPECT_EQ(variant.vt, VT_ARRAY | VT_VARIANT);
        // The array form must read back the same with or without the flag, which matters only for
        // plain text and codes.
        for (bool lenient : {false, true}) {
            CTCoordSys copy;
            ASSERT_EQ(copy.initFromVariant(variant, lenient), 0);
            EXPECT_TRUE(copy == *original);
            EXPECT_EQ(copy.getDefinition(), original->getDefinition());
            EXPECT_EQ(copy.getUnitsType(), original->getUnitsType());
        }
        // Passed by reference, as automation may.
        COleVariant byRef;
        // The reference only points at the variant above and does not own it; clearing a VT_BYREF
        // variant leaves its target alone, so the array is not freed twice.
        byRef.vt = VT_BYREF | VT_VARIANT;
        byRef.pvarVal = &variant;
        CTCoordSys copy;
        EXPECT_EQ(copy.initFromVariant(byRef, true), 0);
        EXPECT_TRUE(copy == *original);
    }
}

TEST(CTCoordSys, VariantOfAnUninitialisedSystemFailsAndIsEmpty)
{
    CTCoordSys none;
    // Old content must not survive a failure, or a caller could take it for the result.
    COleVariant variant("left over");
    EXPECT_EQ(none.createVariant(variant), 0);
    EXPECT_EQ(variant.vt, VT_EMPTY);
}

// Without the flag only the array form is accepted. With it, a string is read as a definition and
// an integer as an EPSG code.
TEST(CTCoordSys, VariantTextFormsNeedTheFlag)
{
    COleVariant text("EPSG:27700");
    COleVariant code(32040);
    CTCoordSys system;
    // Both refusals come before any success, so the check that the system is still uninitialised
    // covers the two of them.
    EXPECT_EQ(system.initFromVariant(text, false), cobrant::kBadVariant);
    EXPECT_EQ(system.initFromVariant(code, false), cobrant::kBadVariant);
    EXPECT_FALSE(system.isInitialized());
    ASSERT_EQ(system.initFromVariant(text, true), 0);
    EXPECT_EQ(system.getName(), "OSGB36 / British National Grid");
    ASSERT_EQ(system.initFromVariant(code, true), 0);
    EXPECT_EQ(system.getUnitsType(), mpUSSurveyFeet);
}

TEST(CTCoordSys, VariantThatHoldsNoSystemIsRefusedAndChangesNothing)
{
    CTCoordSys system;
    ASSERT_EQ(system.initFromEPSG(4326), 0);

    COleVariant wrongCount;
    wrongCount.vt = VT_ARRAY | VT_VARIANT;
    // The variant owns the array from here on and frees it when it is destroyed.
    wrongCount.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    COleVariant numbers;
    numbers.vt = VT_ARRAY | VT_VARIANT;
    // New elements of a VT_VARIANT array are VT_EMPTY, so this array fails on what its elements
    // hold, whereas the one above fails on their number.
    numbers.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);  // two empty elements
    COleVariant unknownCode(99999999);
    COleVariant badText("no such system");
    COleVariant real(2.5);
    COleVariant empty;

    struct Case
    {
        const char* name;
        const VARIANT* variant;
        int expected;
    };
    // The two codes tell the causes apart: kBadVariant means that the variant's shape or type is
    // unusable, kBadDefinition that a text or code was found but names no system.
    const Case cases[] = {
        {"empty", &empty, cobrant::kBadVariant}, {"three elements", &wrongCount, cobrant::kBadVariant},
        {"empty elements", &numbers, cobrant::kBadVariant}, {"a double", &real, cobrant::kBadVariant},
        {"unknown code", &unknownCode, cobrant::kBadDefinition}, {"bad text", &badText, cobrant::kBadDefinition},
    };
    for (const Case& c : cases) {
        // The flag is set so that the text and the code get as far as being looked up; the other
        // cases must fail in spite of it.
        EXPECT_EQ(system.initFromVariant(*c.variant, true), c.expected) << c.name;
        EXPECT_EQ(system.getDefinition(), "EPSG:4326") << c.name;
    }
}

TEST(CTErrorMsg, MsgBoxShowsTheCodesTextAsAnError)
{
    // Records the message boxes for the rest of the test instead of waiting for a user, so it must
    // exist before the first MsgBox call.
    ScopedScriptedUI ui;
    CTErrorMsg::MsgBox(cobrant::kNoCoordSys);
    CTErrorMsg::MsgBox(2049);
    // Stops the test here if a box is missing, because the lines below index both entries, which
    // are in call order.
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[0].text, CTErrorMsg::GetMessageText(cobrant::kNoCoordSys));
    EXPECT_EQ(ui.Shown()[0].caption, "Coordinate System Error");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Error);
    EXPECT_EQ(ui.Shown()[1].text, CTErrorMsg::GetMessageText(2049));
}

} // namespace
