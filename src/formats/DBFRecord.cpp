/*
 * Reads and writes the fields of one record by name or index, converting between text and numbers.
 * A name is resolved through the table on each call, and the getters also require the index to lie
 * inside the vector, which may hold fewer strings than the table has fields. The numeric getters
 * turn missing-number texts into large sentinels, and SetDouble accepts its sentinel back.
 */
#include "formats/DBFRecord.h"

#include "formats/DBFFile.h"
#include "formats/DbfFormat.h"

#include <cfloat>
#include <cstdlib>

CDBFRecord::CDBFRecord(CDBFFile* table) : m_pTable(table) {}

int CDBFRecord::FieldIndex(const char* fieldName)
{
    return m_pTable ? m_pTable->FieldIndex(fieldName) : -1;
}

bool CDBFRecord::GetLong(const char* fieldName, long* value)
{
    const int index = FieldIndex(fieldName);
    if (index < 0 || static_cast<size_t>(index) >= size())
    {
        if (value)
            *value = 0;
        return false;
    }
    const CString& text = (*this)[static_cast<size_t>(index)];
    // std::atol gives 0 for text that is blank or not a number, so such a field reads as 0 with a
    // true result.
    long result = std::atol(text);
    if (result == 999999 || result == -99999 || DbfFormat::IsStarFilled(text))
        result = 2147483647;
    if (value)
        *value = result;
    return true;
}

bool CDBFRecord::GetDouble(const char* fieldName, double* value)
{
    const int index = FieldIndex(fieldName);
    if (index < 0 || static_cast<size_t>(index) >= size())
    {
        if (value)
            *value = 0.0;
        return false;
    }
    const CString& text = (*this)[static_cast<size_t>(index)];
    double result = DbfFormat::ParseNumber(text);
    if (result == 999999.9 || result == -99999.0 || DbfFormat::IsStarFilled(text))
        result = static_cast<double>(FLT_MAX);
    if (value)
        *value = result;
    return true;
}

bool CDBFRecord::GetString(int fieldIndex, CString& value)
{
    if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= size())
    {
        value.Empty();
        return false;
    }
    value = (*this)[static_cast<size_t>(fieldIndex)];
    return true;
}

bool CDBFRecord::SetDouble(const char* fieldName, const double* value)
{
    const int index = FieldIndex(fieldName);
    if (index < 0 || !value)
        return false;
    // A short record grows to reach the field; the strings added before it are empty.
    if (static_cast<size_t>(index) >= size())
        resize(static_cast<size_t>(index) + 1);
    // m_pTable is not null here, since FieldIndex gives -1 without a table.
    const CDBFFieldInfo* field = m_pTable->GetFieldInfo(index);
    const int length = static_cast<int>(field->m_nLength);
    const int decimals = static_cast<int>(field->m_nDecimals);
    CString& text = (*this)[static_cast<size_t>(index)];
    if (*value == -99999.0 || *value == static_cast<double>(FLT_MAX))
        text.Format("%*.*i", length, 0, static_cast<int>(DbfFormat::kMissingNumber));
    else
        text.Format("%*.*f", length, decimals, *value);
    // The width pads on the left and Trim removes the padding: length 8, decimals 2 and 3.14159
    // format as four spaces and 3.14, stored as "3.14".
    text.Trim();
    return true;
}
