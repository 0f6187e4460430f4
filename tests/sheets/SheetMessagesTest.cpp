// The messages of failures that only an unusual platform answer reaches: a component that raises
// while it is let go, an image layer that raises while it takes its file, a header that opens
// but cannot take the new extents.
#include "SheetFixture.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/win/LastError.h"
#include "sheets/CADFileInfo.h"
#include "sheets/ImageFileInfo.h"
#include "sheets/ImageSheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "support/ScriptedUI.h"

#include <gdal_priv.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// The DISPID of an image layer's File property.
constexpr DISPID kImageLayerFile = 6;

// Makes the header writer callable from a test and sets the sheet's extents by hand, so that there
// is a box to write without adding any record.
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

// A data set object whose last release raises once it is armed, as a failing component might.
class RaisingRelease final : public IDispatch
{
public:
    // While set, the very next release raises, whatever the count is. Release clears it again, so
    // one arming gives one exception.
    bool armed = false;
    bool armedAtLastHolder = false; // raises when only the test's own reference would be left
    // Only the two basic interfaces are answered. As COM asks, a successful answer carries a
    // reference that the caller has to release.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The object lives on the test's stack, so the count is only kept and nothing is deleted, even
    // at zero.
    ULONG Release() override
    {
        // The count is read before it is lowered, so 2 means the test's own reference plus the one
        // now being given back. With two references handed out the count is 3: the first release
        // finds 3 and passes, the second finds 2 and raises.
        if (armed || (armedAtLastHolder && m_refs == 2)) {
            // Both flags are cleared before the throw, so that releases during the clean-up that
            // follows do not raise a second time. The count stays as it was, because the throw
            // skips the decrement.
            armed = armedAtLastHolder = false;
            throw std::runtime_error("the component failed while letting go");
        }
        return --m_refs;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Every property or method asked of the data set is refused, so a caller can hold it but
    // learns nothing from it.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    ULONG m_refs = 1; // the test's own
};

// The DISPID of a data connection's FindGeoDataset.
constexpr DISPID kFindGeoDataset = 13;

// Writes a 4 by 4 image with one byte band. GDAL completes the file when the data set is
// destroyed, which happens on return, so the image is ready for the caller. A failed assertion
// here leaves this helper only, not the calling test.
void WriteTiff(const std::string& path)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::unique_ptr<GDALDataset> image(driver->Create(path.c_str(), 4, 4, 1, GDT_Byte, nullptr));
    ASSERT_NE(image, nullptr);
}

} // namespace

TEST(CImageFileInfo, DisconnectThatRaisesIsReportedAndEndsDisconnected)
{
    ScopedScriptedUI ui;
    ScopedTempFolder folder;
    mo::RegisterMapObjects();
    WriteTiff(folder / "photo.tif");
    // A world file: pixel width 1, no rotation, pixel height -1, and the centre of the upper left
    // pixel at (100.5, 200.5). The image therefore covers x from 100 to 104 and y from 197 to 201.
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Connect.
    std::ofstream(folder / "photo.tfw") << "1\n0\n0\n-1\n100.5\n200.5\n";
    RaisingRelease dataset;
    // The factory holds the data set by reference, so the data set is declared first and outlives
    // the registration.
    CScopedProgID connection("MapObjects2.DataConnection", std::function<IUnknown*()>([&dataset] {
                                 CRecordingDispatch* object = CRecordingDispatch::Create("DataConnection");
                                 COleVariant answer;
                                 answer.vt = VT_DISPATCH;
                                 answer.pdispVal = &dataset;
                                 object->SetResult(kFindGeoDataset, answer);
                                 return static_cast<IUnknown*>(object);
                             }));

    CImageFileInfo info;
    CString dir = folder.String().c_str(), name = "photo.tif";
    ASSERT_EQ(info.Connect(dir, name), 0);
    ASSERT_TRUE(ui.Shown().empty());
    // Armed only after a successful Connect, so the exception can come from nowhere but
    // Disconnect.
    dataset.armed = true;
    // The exception must not escape: it becomes E_FAIL and a single message. The data set is
    // dropped all the same, which is why the second call below has nothing to release and answers
    // 0.
    EXPECT_EQ(info.Disconnect(), E_FAIL);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "Unhandled error occurred accessing MapObjects.\nLithoscape::ImageFileInfo::Disconnect()");
    EXPECT_FALSE(info.IsConnected());
    EXPECT_EQ(info.Disconnect(), 0) << "nothing is held any more";
}

TEST(CCADFileInfo, DisconnectThatRaisesIsReportedAndEndsDisconnected)
{
    ScopedScriptedUI ui;
    ScopedTempFolder folder;
    mo::RegisterMapObjects();
    // The shortest drawing text: group code 0 with the value EOF, and no entities before it.
    std::ofstream(folder / "plan.dxf") << "0\nEOF\n";
    RaisingRelease dataset;
    // Each data connection hands out the data set with a reference for the caller only.
    CScopedProgID connection("MapObjects2.DataConnection", std::function<IUnknown*()>([&dataset] {
                                 CRecordingDispatch* object = CRecordingDispatch::Create("DataConnection");
                                 object->OnCall(kFindGeoDataset, [&dataset](CRecordingDispatch&,
                                                                            const CRecordingDispatch::Call&, DISPPARAMS*,
                                                                            VARIANT* result, EXCEPINFO*) -> HRESULT {
                                     // Each answer adds a reference for its receiver. Without it
                                     // the count would not show how many are still out, and
                                     // armedAtLastHolder would fire at the wrong release.
                                     dataset.AddRef();
                                     result->vt = VT_DISPATCH;
                                     result->pdispVal = &dataset;
                                     return S_OK;
                                 });
                                 return static_cast<IUnknown*>(object);
                             }));

    // The data sets are no map data: the connection fails, and letting go of the last of them
    // raises.
    CCADFileInfo info;
    // Armed before Connect, unlike in the image test, because here the failing Connect itself lets
    // go of what it took.
    dataset.armedAtLastHolder = true;
    CString dir = folder.String().c_str(), name = "plan.dxf";
    EXPECT_EQ(info.Connect(dir, name), E_FAIL);
    // Counts the one message under test instead of all messages, so others shown by the failed
    // connection do not matter.
    EXPECT_EQ(ui.CountContaining("Unhandled error occurred accessing MapObjects.\nLithoscape::CADFileInfo::Disconnect()"),
              1u);
    EXPECT_FALSE(info.IsConnected());
    // Emptied so that the last check sees only what the second Disconnect shows, which must be
    // nothing.
    ui.Clear();
    EXPECT_EQ(info.Disconnect(), 0) << "nothing is held any more";
    EXPECT_TRUE(ui.Shown().empty());
}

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
                                // A standard exception is no CException, so it reaches the handler
                                // for unknown exceptions. That handler can only report the
                                // system's last error, which is why the error is set directly
                                // before the throw.
                                throw std::runtime_error("refused");
                            });
                            return static_cast<IUnknown*>(object);
                        }));

    CImageSheet sheet;
    sheet.SetDocument(&doc);
    const CString group = sheet.MakeObjectGroupName(stImage, nullptr, (folder / "photo.tif").c_str());
    ASSERT_TRUE(sheet.Create(folder.String().c_str(), group, nullptr, stImage));
    // Create has succeeded with the refusing layer registered; the failure comes out when the
    // files are accessed. Two messages are expected in this order: the cause first, then the
    // general one.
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
    // A shapefile index starts with a header of 100 bytes. Cut to 50 bytes it still opens but
    // holds no whole header, while a removed one cannot be opened at all. Each failure has its own
    // text, with the path of the index in place of %s.
    const Case cases[] = {{"cut short", false, "Error updating extents in file %s!"},
                          {"missing", true, "%s could not be opened!\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedScriptedUI ui;
        SheetGroup<HeaderSheet> group(MakeEntityTypeKey(10, 1), mpSheetWrite);
        // Four different values give the writer a proper box, so the state of the index alone
        // decides the outcome.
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
        // For the missing index only the start of the message is fixed and more text may follow;
        // for the short one the whole message must match.
        if (c.remove)
            EXPECT_EQ(ui.Shown()[0].text.Find(expected), 0);
        else
            EXPECT_EQ(ui.Shown()[0].text, expected);
    }
}
