/*
 * Builds a small class tree, CObject to CShape to CWell, and checks the runtime class records made
 * by the macros: names, sizes, base links, creation by name and kind tests. CShape is dynamic-only
 * and CWell serializable, so the tests can compare both kinds. Classes are registered before the
 * tests start, which is why a name can be looked up without a set-up step.
 */
#include "platform/mfc/Object.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CShape : public CObject
{
    DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CWell : public CShape
{
    DECLARE_SERIAL(CWell)
};
// 4 is the schema number, read back below as m_wSchema.
IMPLEMENT_SERIAL(CWell, CShape, 4)

} // namespace

TEST(CRuntimeClass, DescribesClassAndBase)
{
    CRuntimeClass* well = RUNTIME_CLASS(CWell);
    EXPECT_STREQ(well->m_lpszClassName, "CWell");
    EXPECT_EQ(well->m_nObjectSize, static_cast<int>(sizeof(CWell)));
    EXPECT_EQ(well->m_wSchema, 4u);
    EXPECT_EQ(well->m_pBaseClass, RUNTIME_CLASS(CShape));
    EXPECT_EQ(RUNTIME_CLASS(CShape)->m_pBaseClass, RUNTIME_CLASS(CObject));
    EXPECT_EQ(RUNTIME_CLASS(CObject)->m_pBaseClass, nullptr);
    EXPECT_TRUE(well->IsSerializable());
    EXPECT_FALSE(RUNTIME_CLASS(CShape)->IsSerializable());
    EXPECT_TRUE(well->IsDerivedFrom(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(RUNTIME_CLASS(CShape)->IsDerivedFrom(well));
}

TEST(CRuntimeClass, CreatesObjectsByRegisteredName)
{
    // Compared by address: the lookup by name must return the very record that RUNTIME_CLASS
    // gives, not an equal copy.
    EXPECT_EQ(CRuntimeClass::FromName("CWell"), RUNTIME_CLASS(CWell));
    EXPECT_EQ(CRuntimeClass::FromName("CFileException"), RUNTIME_CLASS(CFileException))
        << "classes of the library register at start-up";
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);

    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CWell"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(CWell));
    EXPECT_EQ(CRuntimeClass::CreateObject("CShape"), nullptr) << "a dynamic-only class has no factory";
}

TEST(CObject, IsKindOfFollowsTheClassTree)
{
    CWell well;
    // Asked through a base reference, the answer still depends on the real type of the object.
    const CObject& object = well;
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CWell)));
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CShape)));
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(object.IsKindOf(RUNTIME_CLASS(CException)));
    CArchiveException archiveError;
    EXPECT_TRUE(archiveError.IsKindOf(RUNTIME_CLASS(CException)));
}
