/*
 * Reads an entity description through its IDispatch object, addressing properties and methods by
 * number as an automation client would. The driver holds its own reference to that object, so the
 * object can outlive the description behind it. The second test destroys the description first and
 * expects a COM exception from the next call.
 */
#include "siblings/entivel/EntityDesc.h"

#include "platform/com/DispatchDriver.h"
#include "platform/com/OleException.h"
#include "siblings/entivel/TableDesc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<CEntityDesc> MakeFaults()
{
    auto desc = std::make_unique<CEntityDesc>((2300u << 16) | 100u, "Faults", "Fault traces", 1);
    auto table = std::make_unique<CTableDesc>();
    table->AddField(new CFieldDesc("Throw", 5, 12, 2));
    // release() gives up the pointer in the same step, so the table isn't also deleted at the end
    // of this function.
    desc->SetTableDesc(table.release());
    return desc;
}

} // namespace

TEST(CEntityDesc, AutomationReadsTheDescription)
{
    auto desc = MakeFaults();
    COleDispatchDriver driver;
    // TRUE asks for an added reference, which the driver gives back when it lets go of the object.
    driver.AttachDispatch(desc->GetIDispatch(TRUE));

    long key = 0;
    driver.GetProperty(1, VT_I4, &key);
    // The type number fills the high word and the subtype the low word: 2300 * 65536 + 100 =
    // 150732900, which still fits a signed VT_I4.
    EXPECT_EQ(key, static_cast<long>((2300u << 16) | 100u));
    CString name;
    driver.GetProperty(2, VT_BSTR, &name);
    EXPECT_EQ(name, "Faults");
    short geometry = -1;
    driver.GetProperty(4, VT_I2, &geometry);
    EXPECT_EQ(geometry, 1);
    long fields = 0;
    driver.GetProperty(6, VT_I4, &fields);
    EXPECT_EQ(fields, 1);
    CString field;
    driver.InvokeHelper(7, DISPATCH_METHOD, VT_BSTR, &field, VTS_I4, 0L);
    EXPECT_EQ(field, "Throw");

    // The same object answers every call.
    LPDISPATCH again = desc->GetIDispatch(FALSE);
    EXPECT_EQ(again, driver.m_lpDispatch);
}

TEST(CEntityDesc, AutomationOutlivingItsDescriptionFailsCleanly)
{
    auto desc = MakeFaults();
    COleDispatchDriver driver;
    driver.AttachDispatch(desc->GetIDispatch(TRUE));
    desc.reset();

    long key = 0;
    EXPECT_THROW(
        {
            try {
                driver.GetProperty(1, VT_I4, &key);
            } catch (COleDispatchException* e) {
                e->Delete();
                // MFC exceptions are thrown as pointers and need Delete(), so they are caught here
                // and turned into an int for EXPECT_THROW. Either exception type will do; a normal
                // return fails the test.
                throw 1;
            } catch (COleException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
    driver.ReleaseDispatch();
}
