// The key of an entity correction read from a record of a shapefile's table.
#include "formats/ECKeyFS.h"

#include "formats/ShapeDataInterface.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A record of named texts, in the order given.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Stands in for a shapefile's table with text columns only. The numeric getters and the setter
// report failure, so a key can be built from nothing but FieldIndex and GetString.
class TextRecord final : public CShapeDataInterface
{
public:
    explicit TextRecord(std::vector<std::pair<std::string, std::string>> fields) : m_fields(std::move(fields)) {}
    bool GetLong(const char*, long*) override { return false; }
    bool GetDouble(const char*, double*) override { return false; }
    int FieldIndex(const char* name) override
    {
        // Names are compared exactly, case included, and the first match wins.
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].first == name)
                return static_cast<int>(i);
        return -1;
    }
    bool GetString(int index, CString& value) override
    {
        // A result of -1 from FieldIndex may be passed straight in: it fails here and leaves the
        // value untouched.
        if (index < 0 || static_cast<size_t>(index) >= m_fields.size())
            return false;
        value = m_fields[static_cast<size_t>(index)].second.c_str();
        return true;
    }
    bool SetDouble(const char*, const double*) override { return false; }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

} // namespace

TEST(CECKeyFS, KeyTextJoinsTheShortColumnsOfTheKeyInItsOrder)
{
    // The description is a copy owned by the test, so it outlives the temporary manager that made
    // it. The key is given only a plain pointer to it.
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(2000, 100)));
    ASSERT_NE(desc, nullptr);
    const CECKeyFS key(CEntityCorrectionKey({"ImageFile", "Well ID"}), desc.get());
    // The key is declared with long names, and the description turns "Well ID" into the short
    // column name WellId.
    EXPECT_EQ(key.GetShortNames(), (std::vector<CString>{"ImageFile", "WellId"}));

    // The record lists its columns in the opposite order, so the order of the text can only come
    // from the key.
    TextRecord record(Fields{{"WellId", "W~1"}, {"ImageFile", "orvpi_W-1.emf"}});
    CString text;
    EXPECT_TRUE(key.GetKeyString(text, &record));
    EXPECT_EQ(text, "orvpi_W-1.emf~W~1") << "one tilde between values; a tilde in a value stays";

    TextRecord lacking(Fields{{"ImageFile", "orvpi_W-1.emf"}});
    EXPECT_FALSE(key.GetKeyString(text, &lacking));
    // The text still held the previous key, so this shows that a failed call empties it.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(key.GetKeyString(text, nullptr));

    // Without a description there are no columns, and no record has a key.
    const CECKeyFS bare(CEntityCorrectionKey({"Well ID"}), nullptr);
    EXPECT_FALSE(bare.GetKeyString(text, &record));
    EXPECT_EQ(text, "");
}
