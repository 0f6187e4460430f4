// The drainage-ellipse query in the project database's own form.
#include "siblings/stravel/ORVDataFactory.h"

#include <cstdlib>
#include <string>

namespace {

using Source = CORVDrainageRequest::Source;

// Wraps the text as a SqlMarker value, so that it is not pasted into the statement as SQL.
std::string V(const CString& text)
{
    return SqlMarker::Value(text.str());
}

bool IsNumber(const CString& text)
{
    if (text.IsEmpty())
        return false;
    char* end = nullptr;
    // The number must reach the end of the text: "12x" stops at 'x' and is refused.
    std::strtod(text, &end);
    return end && *end == '\0';
}

// A database zone "<name>" without its brackets.
CString Bare(CString zone)
{
    while (!zone.IsEmpty() && zone[0] == '<')
        zone = zone.Mid(1);
    while (!zone.IsEmpty() && zone[zone.GetLength() - 1] == '>')
        zone = zone.Left(zone.GetLength() - 1);
    return zone;
}

// The attribute of the zone data for the well; its default when the well has none or a
// negative value.
std::string Attribute(const CString& zone, const CString& attribute, const CString& fallback)
{
    // An empty fallback becomes the keyword NULL, not a marker for an empty text.
    const std::string d = fallback.IsEmpty() ? std::string("NULL") : V(fallback);
    // The subselect refers to w, so it works only inside a query on WellHeader w. The CASE has no
    // ELSE, so a negative value turns into NULL and coalesce moves on to the default.
    return "coalesce((SELECT CASE WHEN z.\"Value\" >= 0 THEN z.\"Value\" END FROM ZoneValues z WHERE z.\"Well ID\" = "
           "w.\"Well ID\" AND z.\"Zone\" = " + V(zone) + " AND z.\"Attribute\" = " + V(attribute) + " LIMIT 1), " + d + ")";
}

// The stream of the well: production summed, reserves from the first source of the priority
// list that has a value (per zone when one zone is asked for).
std::string Stream(const CString& stream, bool allZones, const CString& zone, const CString& list)
{
    // Both kinds of subselect below name their table x, which this condition depends on.
    const std::string inZone = allZones ? std::string() : " AND x.\"Name\" = " + V(zone);
    std::string column;
    if (stream == "Cum Oil" || stream == "Cum Gas") {
        column = stream == "Cum Oil" ? "\"Oil\"" : "\"Gas\"";
        return "(SELECT sum(x." + column + ") FROM Production x WHERE x.\"Well ID\" = w.\"Well ID\"" + inZone + ")";
    }
    if (stream == "EUR Oil")
        column = "\"Oil EUR\"";
    else if (stream == "EUR Gas")
        column = "\"Gas EUR\"";
    else if (stream == "Reserves Oil")
        column = "\"Oil Reserves\"";
    else if (stream == "Reserves Gas")
        column = "\"Gas Reserves\"";
    else
        return "NULL";
    // For each row x the inner select finds the first source, by "ID" in the named list, with a
    // value for the same well and zone name. Only rows of that source are summed, so estimates of
    // two sources are not added up. If the list runs A, B and a zone has no value from A but 50
    // from B, the zone counts 50.
    return "(SELECT sum(x." + column + ") FROM Reserves x WHERE x.\"Well ID\" = w.\"Well ID\"" + inZone +
           " AND x.\"Source\" = (SELECT s.\"Source\" FROM SourcePriority s JOIN Reserves y ON y.\"Source\" = s.\"Source\" "
           "WHERE s.\"List Name\" = " + V(list) + " AND y.\"Well ID\" = x.\"Well ID\" AND y.\"Name\" = x.\"Name\" AND y." +
           column + " IS NOT NULL ORDER BY s.\"ID\" LIMIT 1))";
}

} // namespace

CString CORVDataFactory::FormatDrainageSQL(const CORVDrainageRequest& r)
{
    // The table name is pasted into the statement at the end, so it must be one that the factory
    // itself made.
    if (!IsTemporaryObject(r.wellTable)) {
        Report("\"" + r.wellTable + "\" is not a well table of the data factory");
        return CString();
    }
    const bool allZones = r.zone == "<All Zones>";
    // Bottom-hole coordinates are used only when both are present; otherwise the row could mix the
    // latitude of one point with the longitude of another.
    std::string sql = "SELECT w.\"Well ID\", "
                      "CASE WHEN w.\"BH Longitude\" IS NOT NULL AND w.\"BH Latitude\" IS NOT NULL THEN w.\"BH Latitude\" "
                      "ELSE w.\"Latitude\" END AS \"Latitude\", "
                      "CASE WHEN w.\"BH Longitude\" IS NOT NULL AND w.\"BH Latitude\" IS NOT NULL THEN w.\"BH Longitude\" "
                      "ELSE w.\"Longitude\" END AS \"Longitude\", ";
    // A database stream is matched on the bare zone name, "Upper" for "<Upper>", while the zone
    // attribute lookup gets r.zone as it is.
    switch (r.valueSource) {
    case Source::Database: sql += Stream(r.value, allZones, Bare(r.zone), r.sourcePriorityList); break;
    case Source::ZoneAttribute: sql += Attribute(r.zone, r.value, CString()); break;
    case Source::Constant:
        if (!IsNumber(r.value)) {
            Report("the drainage value \"" + r.value + "\" is not a number");
            return CString();
        }
        sql += V(r.value);
        break;
    }
    sql += " AS \"Value\"";
    // The position here is the index into r.parameters and the text is the result column's name,
    // so the two orders must agree. Ratio and Orientation, at 4 and 5, may not be blank as
    // constants.
    static const char* names[6] = {"NetThickness", "Porosity", "Sw", "BoBg", "Ratio", "Orientation"};
    for (int i = 0; i < 6; ++i) {
        const auto& p = r.parameters[i];
        if (p.source == Source::ZoneAttribute) {
            sql += ", " + Attribute(r.parameterZone, p.text, p.defaultValue);
        } else if (IsNumber(p.text)) {
            sql += ", " + V(p.text);
        } else if (i < 4 && p.text.IsEmpty()) {
            // An empty text stays an empty text (only volumes need these four).
            sql += ", " + V(p.text);
        } else {
            Report(CString("the drainage parameter ") + names[i] + " \"" + p.text + "\" is not a number");
            return CString();
        }
        sql += std::string(" AS \"") + names[i] + "\"";
    }
    sql += " FROM WellHeader w WHERE w.\"Well ID\" IN (SELECT \"ID\" FROM dba.\"" + r.wellTable.str() + "\")";
    return CString(std::move(sql));
}
