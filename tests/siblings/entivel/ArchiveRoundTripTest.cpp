// Records of the entity library written through an MFC archive and read back.
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/SDEConnectionInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the writer on an archive in memory and returns a copy of the bytes. The copy is needed
// because the data pointer belongs to the file, which ends with this function.
std::vector<BYTE> Store(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        // The archive buffers its output, so it is closed, and its block left, before the file's
        // data and length are read.
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return std::vector<BYTE>(data, data + file.GetLength());
}

// The bytes come by value because CMemFile works directly on a writable buffer, which has to
// outlive both the file and the archive.
void LoadFrom(std::vector<BYTE> bytes, const std::function<void(CArchive&)>& read)
{
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    read(ar);
    // A reader that stops short would pass a plain comparison but leave the next record in a real
    // file starting at the wrong place.
    EXPECT_TRUE(ar.IsBufferEmpty()) << "the reader took the whole record";
    ar.Close();
}

// Which archive error reading the bytes ends with; -1 when none.
int LoadError(std::vector<BYTE> bytes, const std::function<void(CArchive&)>& read)
{
    // MFC throws its exceptions as pointers, so they are caught as such and freed with Delete. The
    // cause is copied first because the object is gone afterwards.
    try {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        read(ar);
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

} // namespace

TEST(CEntity, ArchiveRoundTripWithTwoPartsAndFields)
{
    CEntityMgr mgr;
    // The caller owns the entity that NewEntity returns, hence the unique_ptr.
    std::unique_ptr<CEntity> fault(mgr.NewEntity(mgr.LookupEntityDesc(MakeEntityTypeKey(2300, 100))));
    ASSERT_TRUE(fault);
    fault->SetUniqueId(4711);
    fault->SetFeatureId(-3);
    CTableXchg* row = fault->GetTableXchg();
    // The name holds a two-byte UTF-8 character, which must pass through the record unchanged. The
    // space after it also ends the hex escape: an f directly behind would be read as another hex
    // digit.
    row->SetFieldData("Fault Name", "Big \xC3\xA9 fault");
    row->SetFieldData("IsPartial", false);
    row->SetFieldData("Override", 2);
    // The last argument of AddNode is the part, so two nodes go to part 0 and one to part 1. Node
    // fields are filled in both parts, to show that values return to the right node.
    fault->AddNode(1.5, 2.5, 3.5, 0)->GetTableXchg()->SetFieldData("Displacement (U,D,X,T)", "D");
    fault->AddNode(4.0, 5.0, 6.0, 0)->SetSelected(true);
    CNode* second = fault->AddNode(-7.0, 8.25, 0.0, 1);
    second->GetTableXchg()->SetFieldData("Fault Influence", 12.5);

    const std::vector<BYTE> bytes = Store([&](CArchive& ar) { fault->Serialize(ar); });
    CEntity read;
    LoadFrom(bytes, [&](CArchive& ar) { read.Serialize(ar); });

    EXPECT_EQ(read, *fault);
    EXPECT_EQ(read.PartCount(), 2);
    EXPECT_EQ(read.NodeCount(0), 2);
    // GetNode takes the node index first and the part second, so this is the second node of part
    // 0, the one that was selected.
    EXPECT_TRUE(read.GetNode(1, 0)->IsSelected());
    double influence = 0;
    // The sign of the result tells the cases apart: positive for a field with a value, negative
    // for a null one such as CustomClr below.
    EXPECT_GT(read.GetNode(0, 1)->GetTableXchg()->GetFieldData("Fault Influence", influence), 0);
    EXPECT_EQ(influence, 12.5);
    LONG customColour = 0;
    EXPECT_LT(read.GetTableXchg()->GetFieldData("CustomClr", customColour), 0) << "null stays null";
    EXPECT_EQ(read.GetUniqueId(), 4711u);
    EXPECT_EQ(read.GetFeatureId(), -3);
    // The equality above therefore cannot include the entity id, since the two ids differ.
    EXPECT_NE(read.GetEntityID(), fault->GetEntityID()) << "a read entity has an id of its own";
    ASSERT_NE(read.AddNode(0, 0, 0, 1)->GetTableXchg(), nullptr) << "new nodes keep the type's node fields";
}

TEST(CEntityDesc, ArchiveRoundTrip)
{
    CEntityMgr mgr;
    for (DWORD key : {DWORD(402), MakeEntityTypeKey(2300, 100), MakeEntityTypeKey(2500, 100)}) {
        // CopyEntityDesc hands over a description that this test owns and may change without
        // touching the manager's own.
        std::unique_ptr<CEntityDesc> desc(mgr.CopyEntityDesc(key));
        ASSERT_TRUE(desc);
        desc->SetMinVisibleParms(1000, mpScaleRatio);
        desc->SetMaxTextVisibleParms(25000, mpScaleRatio);
        desc->SetMapTipStatus(TRUE);
        desc->SetZName(2, "Top");
        CSymbolDesc render(30, "Status");  // a kind this library has no class for
        render.SetSetting("Field", "WellStatus");
        render.Enable(FALSE);
        desc->SetRenderDesc(render);

        const std::vector<BYTE> bytes = Store([&](CArchive& ar) { desc->Serialize(ar); });
        std::unique_ptr<CEntityDesc> read;
        LoadFrom(bytes, [&](CArchive& ar) { read.reset(CEntityDesc::Load(ar)); });
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, *desc) << desc->GetName().GetString();
        // The cast picks the lookup by render type, while a plain number such as 0 in the next
        // test is an index.
        ASSERT_NE(read->GetRenderDesc(mpRenderType(30)), nullptr);
        EXPECT_FALSE(read->GetRenderDesc(mpRenderType(30))->IsEnabled());
        EXPECT_EQ(read->GetRenderDesc(mpRenderType(30))->GetSetting("Field"), CString("WellStatus"));
    }
}

namespace {

// A render kind that a module brings along, storing a colour of its own.
class CColourSymbolDesc : public CSymbolDesc
{
public:
    CColourSymbolDesc() : CSymbolDesc(40, "Colour") {}
    // Returns a new object of the derived type, so a copy made through a base pointer keeps
    // m_colour. The caller has to free it.
    CSymbolDesc* CopyVirtual() const override { return new CColourSymbolDesc(*this); }
    bool IsEqual(const CSymbolDesc& other) const override
    {
        // The cast is reached only when the base comparison has succeeded, so it relies on that
        // comparison to turn down other kinds.
        return CSymbolDesc::IsEqual(other) && static_cast<const CColourSymbolDesc&>(other).m_colour == m_colour;
    }
    // One method serves both directions, so reading and writing must handle the same fields in the
    // same order.
    void SerializeSettings(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << m_colour;
        else
            ar >> m_colour;
    }
    DWORD m_colour = 0;
};

} // namespace

TEST(CSymbolDesc, KindsUnknownToTheReaderComeBackUnchanged)
{
    // The registration outlives this statement and applies to later loads of kind 40. It tells the
    // reader which class to create for that kind.
    CSymbolDesc::RegisterKind(40, [] { return std::make_unique<CColourSymbolDesc>(); });
    CColourSymbolDesc colour;
    colour.m_colour = 0x00FF8040;
    CEntityDesc desc(MakeEntityTypeKey(10, 1), "P", "Points", mpPoint);
    desc.SetRenderDesc(colour);
    const std::vector<BYTE> written = Store([&](CArchive& ar) { desc.Serialize(ar); });

    std::unique_ptr<CEntityDesc> known;
    LoadFrom(written, [&](CArchive& ar) { known.reset(CEntityDesc::Load(ar)); });
    // With the kind registered, the loaded object is the real class and not a plain CSymbolDesc.
    ASSERT_NE(dynamic_cast<const CColourSymbolDesc*>(known->GetRenderDesc(0)), nullptr);
    EXPECT_EQ(*known, desc);

    // A null factory takes the registration away, so the same bytes are now read as by a program
    // without the module.
    CSymbolDesc::RegisterKind(40, nullptr);
    std::unique_ptr<CEntityDesc> unknown;
    LoadFrom(written, [&](CArchive& ar) { unknown.reset(CEntityDesc::Load(ar)); });
    ASSERT_NE(unknown->GetRenderDesc(0), nullptr);
    EXPECT_EQ(unknown->GetRenderDescType(0), 40);
    // The reader cannot interpret the colour here, so the test compares bytes: saving again must
    // give exactly the record that was read, or the module's settings would be lost.
    EXPECT_EQ(Store([&](CArchive& ar) { unknown->Serialize(ar); }), written);
}

TEST(CEntityCorrections, ArchiveRoundTrip)
{
    CEntityMgr mgr;
    CEntityCorrections corrections(402);
    corrections.m_nRetainResized = 0;
    corrections.SetUniqueIdMark(99);
    std::unique_ptr<CEntity> post(mgr.NewEntity(mgr.LookupEntityDesc(402)));
    post->GetTableXchg()->SetFieldData("DataId", "W-1");
    // DataId and RenderId together form the key of a correction: W-1 and 3 give the W-1~3 looked
    // up below.
    post->GetTableXchg()->SetFieldData("RenderId", 3);
    post->AddNode(0, 0, 0);
    post->AddNode(2, 1, 0);
    // The entity has to be reported before it is changed, because the later update is judged
    // against this first state.
    corrections.EntityAdded(post.get());
    // The nodes go from (0,0) and (2,1) to (5,5) and (9,7). The position changes and the size
    // grows from 2 by 1 to 4 by 2, so the correction must carry both the moved and the resized
    // flag.
    post->GetNode(0)->SetLocation(5, 5, 0);
    post->GetNode(1)->SetLocation(9, 7, 0);
    corrections.EntityUpdated(post.get());
    // The copy gets a DataId and a unique id of its own, so its deletion is recorded under another
    // key than the changes to W-1.
    std::unique_ptr<CEntity> gone(new CEntity(*post));
    gone->DereferenceEntityID();
    gone->GetTableXchg()->SetFieldData("DataId", "W-2");
    gone->SetUniqueId(4);
    corrections.EntityDeleted(gone.get());
    corrections.LookupCorrection("W-1~3")->SetAddInfo("moved by hand");

    const std::vector<BYTE> bytes = Store([&](CArchive& ar) { corrections.Serialize(ar); });
    CEntityCorrections read(402);
    LoadFrom(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read, corrections);
    EXPECT_EQ(read.m_nRetainResized, 0);
    // The deletion has to work after loading too: the entity is still recognised as one to remove.
    EXPECT_TRUE(read.ShouldEntityBeRemoved(gone.get()));
    ASSERT_NE(read.LookupCorrection("W-1~3"), nullptr);
    EXPECT_EQ(read.LookupCorrection("W-1~3")->GetCorrectionValue(),
              CEntityCorrection::corrMoved | CEntityCorrection::corrResized | CEntityCorrection::corrAddInfo);
}

// A round trip would still pass if writer and reader changed together. Fixed bytes catch that,
// since records already stored would no longer load.
TEST(CScaleDependent, RecordBytesArePinned)
{
    CScaleDependent vis;
    vis.SetMinVisParms(mpScaleRatio, 1.0);
    vis.SetIgnoreVisForPrint(TRUE);
    const std::vector<BYTE> bytes = Store([&](CArchive& ar) { vis.Serialize(ar); });
    // A condition takes 13 bytes: one for set, four for the kind and eight for the value, low byte
    // first, so 1.0 ends in F0 3F. The whole record is 1 + 4 * 13 + 4 = 57 bytes.
    std::vector<BYTE> want = {1,                                                  // version
                              1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};       // minimum: set, kind 0, 1.0
    for (int i = 0; i < 3; ++i)                                                   // three unset conditions
        want.insert(want.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    want.insert(want.end(), {1, 0, 0, 0});                                        // print without conditions
    EXPECT_EQ(bytes, want);
    CScaleDependent read;
    LoadFrom(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read, vis);
}

TEST(CEntityDesc, DamagedRecordsThrowArchiveErrors)
{
    CEntityMgr mgr;
    std::unique_ptr<CEntityDesc> desc(mgr.CopyEntityDesc(402));
    std::vector<BYTE> bytes = Store([&](CArchive& ar) { desc->Serialize(ar); });
    // Load returns an object the caller owns, so a successful read is deleted at once. When it
    // throws there is nothing to delete.
    auto load = [](CArchive& ar) { delete CEntityDesc::Load(ar); };

    std::vector<BYTE> future = bytes;
    // The first byte is the record version, and 9 is one the reader does not know, so it must stop
    // before reading further.
    future[0] = 9;
    EXPECT_EQ(LoadError(future, load), CArchiveException::badSchema);
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    EXPECT_EQ(LoadError(cut, load), CArchiveException::endOfFile);

    CEntityDesc target(*desc);
    // The new name sets the target apart from the record, so a failed read that had already stored
    // the name would show up in the comparison.
    target.SetName("Kept");
    const CEntityDesc before(target);
    EXPECT_EQ(LoadError(cut, [&](CArchive& ar) { target.Serialize(ar); }), CArchiveException::endOfFile);
    EXPECT_EQ(target, before) << "a failed read leaves the description as it was";
}

TEST(CEntityDesc, ArcSDESettingsAreStoredWithoutThePassword)
{
    CEntityDesc desc(MakeEntityTypeKey(10, 1), "Wells", "SDE Wells", mpPoint);
    const std::vector<BYTE> plain = Store([&](CArchive& ar) { desc.Serialize(ar); });
    ASSERT_FALSE(plain.empty());
    // The first byte tells the two forms apart: 1 without connection settings and 2 with them.
    EXPECT_EQ(plain[0], 1) << "descriptions without ArcSDE settings keep the first record form";

    CSDEConnectionInfo settings;
    settings.SetServer("sde91:gis1");
    settings.SetInstance("5151");
    settings.SetDatabase("gis");
    settings.SetUser("scott");
    settings.SetPassword("tiger-secret");
    settings.SetVersion("sde.DEFAULT");
    desc.SetSDEConnectionInfo(&settings);
    const std::vector<BYTE> bytes = Store([&](CArchive& ar) { desc.Serialize(ar); });
    EXPECT_EQ(bytes[0], 2);
    // The string is built from the whole byte range, so zero bytes inside the record do not end
    // the search early.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("tiger"), std::string::npos);

    std::unique_ptr<CEntityDesc> read;
    LoadFrom(bytes, [&](CArchive& ar) { read.reset(CEntityDesc::Load(ar)); });
    ASSERT_TRUE(read);
    const CSDEConnectionInfo* back = read->GetSDEConnectionInfo();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetServer(), "sde91:gis1");
    EXPECT_EQ(back->GetInstance(), "5151");
    EXPECT_EQ(back->GetDatabase(), "gis");
    EXPECT_EQ(back->GetUser(), "scott");
    EXPECT_EQ(back->GetVersion(), "sde.DEFAULT");
    EXPECT_EQ(back->GetPassword(), "");
    // The password was set on one side and is empty on the other, so the comparison has to leave
    // it out.
    EXPECT_EQ(*read, desc);

    // Another server is another description; dropping the settings gives version 1 again.
    settings.SetServer("sde91:gis2");
    read->SetSDEConnectionInfo(&settings);
    // The same settings object was changed after desc received it, so this holds only if desc took
    // a copy and did not keep the pointer.
    EXPECT_NE(*read, desc);
    read->SetSDEConnectionInfo(nullptr);
    EXPECT_EQ(Store([&](CArchive& ar) { read->Serialize(ar); })[0], 1);
}
