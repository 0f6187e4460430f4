// The messages of failures that only an unusual platform answer reaches: an image layer that
// raises while it takes its file, a header that opens but cannot take the new extents.
#include "SheetFixture.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/win/LastError.h"
#include "sheets/ImageSheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "support/ScriptedUI.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// The DISPID of an image layer's File property.
constexpr DISPID kImageLayerFile = 6;

class HeaderSheet : public TestSheet
{
public:
    using CSheet::WriteExtentsToHeaders;
    void SetBox(double minX, double minY, double maxX, double maxY)
    {
        m_MinPt = XYZPt{minX, minY, 0};
        m_MaxPt = XYZPt{maxX, maxY, 0};
    }
};

} // namespace

TEST(CImageSheet, ImageLayerThatRaisesWhileTakingItsFileShowsTheLastError)
{
    ScopedScriptedUI ui;
    ScopedTempFolder folder;
    TestDoc doc(folder.String());
    mo::RegisterMapObjects();
    std::ofstream(folder / "photo.tif") << "not read";
    // A layer object whose File raises something that is not a framework exception, after the
    // system has said why.
    CScopedProgID layer("MapObjects2.ImageLayer", std::function<IUnknown*()>([] {
                            CRecordingDispatch* object = CRecordingDispatch::Create("ImageLayer");
                            object->OnCall(kImageLayerFile, [](CRecordingDispatch&, const CRecordingDispatch::Call&,
                                                               DISPPARAMS*, VARIANT*, EXCEPINFO*) -> HRESULT {
                                ::SetLastError(ERROR_ACCESS_DENIED);
                                throw std::runtime_error("refused");
                            });
                            return static_cast<IUnknown*>(object);
                        }));

    CImageSheet sheet;
    sheet.SetDocument(&doc);
    const CString group = sheet.MakeObjectGroupName(stImage, nullptr, (folder / "photo.tif").c_str());
    ASSERT_TRUE(sheet.Create(folder.String().c_str(), group, nullptr, stImage));
    EXPECT_FALSE(sheet.AccessFiles(mpSheetRead, nullptr));
    ASSERT_EQ(ui.Shown().size(), 2u);
    EXPECT_EQ(ui.Shown()[0].text, "Unknown Exception\n\nGetLastError Returned:\nAccess is denied.");
    EXPECT_EQ(ui.Shown()[0].caption, "Create Image Sheet Error");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Error);
    EXPECT_EQ(ui.Shown()[1].text, "Could not create Image Sheet");
}

TEST(CSheet, HeaderThatCannotTakeTheExtentsIsReportedByItsFailure)
{
    struct Case
    {
        const char* name;
        bool remove; // the index is gone, else it is cut short of a header
        const char* expected;
    };
    const Case cases[] = {{"cut short", false, "Error updating extents in file %s!"},
                          {"missing", true, "%s could not be opened!\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedScriptedUI ui;
        SheetGroup<HeaderSheet> group(MakeEntityTypeKey(10, 1), mpSheetWrite);
        group.sheet.SetBox(1, 2, 3, 4);
        const std::string index = group.File(".shx");
        if (c.remove)
            std::filesystem::remove(index);
        else
            std::filesystem::resize_file(index, 50);

        EXPECT_FALSE(group.sheet.WriteExtentsToHeaders());
        CString expected;
        expected.Format(c.expected, index.c_str());
        ASSERT_FALSE(ui.Shown().empty());
        EXPECT_EQ(ui.Shown()[0].caption, "Error!");
        EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Warning);
        if (c.remove)
            EXPECT_EQ(ui.Shown()[0].text.Find(expected), 0);
        else
            EXPECT_EQ(ui.Shown()[0].text, expected);
    }
}
