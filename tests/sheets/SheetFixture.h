// Sheets on real shapefile sets in a temporary folder, with a layer document that hands out the
// folder's data connection.
#pragma once

#include "layerdocs/LyrDoc.h"
#include "platform/com/OleVariant.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/Sheet.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// A layer document over a folder at an access level.
class TestDoc : public CLyrDoc
{
public:
    explicit TestDoc(const std::string& folder, mpLayerAccess level = mpLayerWrite)
    {
        GetAttributes().SetPaths((folder + "/Layer.vsl").c_str(), folder.c_str(), folder.c_str());
        GetAttributes().SetLayerName("Test Layer");
        m_nLevel = level;
    }
    void SetLevel(mpLayerAccess level) { m_nLevel = level; }
};

/// A plain sheet whose record conversion is a small one of its own: the unique id, the nodes of
/// the shape's parts and the "Area" value; enough to tell records apart in the results.
class TestSheet : public CSheet
{
public:
    bool MakeEntityFromRecord(CMoShapeExt&, CMoFields& fields, CEntity* entity) override
    {
        long id = 0;
        GetValue(fields, "UniqueId", id);
        entity->SetUniqueId(static_cast<DWORD>(id));
        IDispatch* shape = nullptr;
        GetValue(fields, "SHAPE", shape);
        if (!shape)
            return false;
        COleDispatchDriver holder(shape, TRUE);
        if (m_nShapeType == 21) {
            CMoPoint point(shape, FALSE);
            entity->AddNode(point.GetX(), point.GetY(), 0.0);
        } else {
            CMoLine figure(shape, FALSE);
            CMoParts parts(figure.GetParts(), TRUE);
            for (long p = 0; p < parts.GetCount(); ++p) {
                CMoPoints points(parts.Item(COleVariant(p)), TRUE);
                for (long k = 0; k < points.GetCount(); ++k) {
                    CMoPoint point(points.Item(COleVariant(k)), TRUE);
                    entity->AddNode(point.GetX(), point.GetY(), 0.0, static_cast<int>(p));
                }
            }
        }
        if (m_pEntityDesc->GetTableDesc() && m_pEntityDesc->GetTableDesc()->GetField("Area")) {
            double area = 0.0;
            GetValue(fields, "Area", area);
            CString text;
            text.Format("%.17g", area);
            entity->SetAttrValue("Area", text);
        }
        return true;
    }

    CMoRecordsetEx* Records() { return m_pRecordset.get(); }
    bool HasWriter() const { return m_pFastShapeFile != nullptr; }
    CFastShapeFile* Writer() { return m_pFastShapeFile.get(); }
    void MarkLoaded(int schema)
    {
        m_nRecordSchema = schema;
        m_bRecomputeAfterLoad = true;
    }
    void ForgetExtents() { EmptyExtents(); }
};

/// The unique ids of a result list, in list order.
inline std::vector<long> Ids(const CEntities& entities)
{
    std::vector<long> ids;
    for (CEntity* entity : entities)
        ids.push_back(static_cast<long>(entity->GetUniqueId()));
    return ids;
}

/// One object group of a description: its files created in a fresh folder with a sheet of
/// class SheetT open in a mode.
template <typename SheetT>
struct SheetGroup
{
    ScopedTempFolder folder;
    TestDoc doc;
    std::unique_ptr<CEntityDesc> desc;
    SheetT sheet;
    CString name;

    /// A group of a catalogue type.
    SheetGroup(DWORD typeKey, mpSheetAccess mode) : doc(folder.String())
    {
        mo::RegisterMapObjects();
        desc.reset(CEntityMgr().CopyEntityDesc(typeKey));
        EXPECT_NE(desc, nullptr);
        Init(mode);
    }
    SheetGroup(std::unique_ptr<CEntityDesc> description, mpSheetAccess mode)
        : doc(folder.String()), desc(std::move(description))
    {
        mo::RegisterMapObjects();
        Init(mode);
    }
    void Init(mpSheetAccess mode)
    {
        sheet.SetDocument(&doc);
        name = sheet.MakeObjectGroupName(stDefault, desc.get(), nullptr);
        sheet.Create(folder.String().c_str(), name, nullptr, stDefault);
        EXPECT_TRUE(sheet.CreateFiles(desc.get()));
        if (mode != mpSheetNone) {
            EXPECT_TRUE(sheet.AccessFiles(mode, nullptr));
        }
    }

    std::string File(const char* extension) const { return folder / (std::string(name) + extension); }
    bool Exists(const char* extension) const { return std::filesystem::exists(File(extension)); }
};

/// One object group on a test sheet, open for writing unless told otherwise.
struct TestGroup : SheetGroup<TestSheet>
{
    explicit TestGroup(DWORD typeKey, bool open = true) : SheetGroup(typeKey, open ? mpSheetWrite : mpSheetNone) {}
    TestGroup(std::unique_ptr<CEntityDesc> description, bool open)
        : SheetGroup(std::move(description), open ? mpSheetWrite : mpSheetNone)
    {
    }

    /// Appends a record with a shape, the system fields and numbers (field, value) of its own.
    void Add(LPDISPATCH shape, long uniqueId, long override, const std::vector<std::pair<const char*, double>>& numbers = {})
    {
        CMoRecordsetEx* records = sheet.Records();
        ASSERT_NE(records, nullptr);
        records->AddNew();
        records->SetValue("SHAPE", shape);
        records->SetValue("UniqueId", uniqueId);
        records->SetValue("TypeId", static_cast<long>(desc->GetTypeKey()));
        records->SetValue("Override", override);
        for (const auto& [field, value] : numbers) {
            CMoField f(records->GetField(field), TRUE);
            f.SetValue(COleVariant(value));
        }
        records->Update();
    }
    void AddPoint(double x, double y, long uniqueId, long override = 0,
                  const std::vector<std::pair<const char*, double>>& numbers = {})
    {
        CMoPoint point;
        ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
        point.SetXYZM(x, y, 0, 0);
        Add(point.m_lpDispatch, uniqueId, override, numbers);
    }
    /// A closed square ring of side size with its lower left corner at (x, y).
    void AddSquare(double x, double y, double size, long uniqueId, long override = 0,
                   const std::vector<std::pair<const char*, double>>& numbers = {})
    {
        const tagDPNT2D ring[5] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
        short type = 0;
        std::unique_ptr<COleDispatchDriver> polygon(CLyrDoc::CreateSearchObject(ring, 5, type));
        ASSERT_EQ(type, 23);
        Add(polygon->m_lpDispatch, uniqueId, override, numbers);
    }
    /// Flushes what was added so that new record sets see it.
    void Flush() { sheet.Records()->StopEditing(); }
};
