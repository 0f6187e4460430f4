/*
 * Turns the entity library's tables into what the dBASE writers take: one flat schema built from
 * table descriptions, and the values of a single exchange row by field index. The row adapter
 * holds only a reference, so the row must outlive it. Numeric type codes choose how a value is
 * converted or tested for being missing.
 */
#include "formats/TableDescList.h"

#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TableXchg.h"

void CTableDescList::RemoveAndDeleteAll()
{
    while (GetCount() > 0)
    {
        CTableDesc* table = RemoveHead();
        if (table)
            table->Delete();
    }
}

DbfSchema DbfSchemaFromTables(const CTableDescList& tables)
{
    DbfSchema schema;
    for (POSITION pos = tables.GetHeadPosition(); pos;)
    {
        const CTableDesc* table = tables.GetNext(pos);
        if (!table)
            continue;
        for (int i = 0; i < table->GetFieldCount(); ++i)
        {
            const CFieldDesc* field = table->GetField(i);
            DbfFieldSpec spec;
            spec.name = table->GetFieldName(i, 0);
            spec.altName = table->GetFieldName(i, 1);
            // A field without a description still takes its place in the schema, as type 8 with
            // width 0 and no decimals.
            spec.type = field ? field->GetType() : 8;
            spec.width = field ? field->GetWidth() : 0;
            spec.decimals = field ? field->GetDecimals() : 0;
            schema.push_back(spec);
        }
    }
    return schema;
}

int CTableXchgValues::GetFieldCount() const
{
    return m_row.GetFieldCount();
}

CString CTableXchgValues::GetFieldDataAsStr(short index) const
{
    CString text;
    if (m_row.GetFieldDataAsStr(index, text) <= 0)
        return CString();
    if (m_row.GetFieldType(index) == 7)
    {
        // "YYYY-MM-DD[ HH:MM:SS]" becomes the dBASE form YYYYMMDD.
        CString digits;
        // Stopping at eight digits drops the time: "2024-03-07 10:15:00" gives 20240307.
        for (int i = 0; i < text.GetLength() && digits.GetLength() < 8; ++i)
            if (text[i] >= '0' && text[i] <= '9')
                digits += text[i];
        return digits;
    }
    if (m_row.GetFieldType(index) == 11)
    {
        // The writers turn "TRUE" and "FALSE" into the Y and N of a logical field.
        bool value = false;
        // When the typed read yields no value, the row's own text is returned below.
        if (m_row.GetFieldData(static_cast<int>(index), value) > 0)
            return value ? CString("TRUE") : CString("FALSE");
    }
    return text;
}

bool CTableXchgValues::IsMissingNumber(short index) const
{
    const int type = m_row.GetFieldType(index);
    if (type == 3)
    {
        long value = 0;
        // Only -1 counts as missing; any other result, 0 included, does not.
        return m_row.GetFieldData(static_cast<int>(index), value) == -1;
    }
    if (type == 5)
    {
        double value = 0;
        return m_row.GetFieldData(static_cast<int>(index), value) == -1;
    }
    return false;
}
