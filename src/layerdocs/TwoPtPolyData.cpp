// CTwoPtPolyData.
#include "layerdocs/TwoPtPolyData.h"

CTwoPtPolyData::CTwoPtPolyData(const char* name) : m_strName(name ? name : "")
{
}

CTwoPtPolyData::CTwoPtPolyData(const CTwoPtPolyData& other)
    : m_strName(other.m_strName), m_FirstNode(other.m_FirstNode), m_SecondNode(other.m_SecondNode)
{
}

CTwoPtPolyData& CTwoPtPolyData::operator=(const CTwoPtPolyData& other)
{
    // Self-assignment skips the copies and still returns this record.
    if (this != &other) {
        m_strName = other.m_strName;
        m_FirstNode = other.m_FirstNode;
        m_SecondNode = other.m_SecondNode;
    }
    return *this;
}

void CTwoPtPolyData::SetNodes(const CNode* first, const CNode* second)
{
    // Each pointer is tested by itself, so SetNodes(&a, nullptr) replaces the first node and keeps
    // the second.
    if (first)
        m_FirstNode = *first;
    if (second)
        m_SecondNode = *second;
}
