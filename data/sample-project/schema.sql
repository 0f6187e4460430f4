-- The project database: one SQLite file, Project.sqlite, in the project folder.
-- Coordinates are in the project's database coordinate system; "Latitude" is y and
-- "Longitude" is x. Dates are texts YYYY-MM-DD. Depths are in the project depth unit.
PRAGMA foreign_keys = OFF;

CREATE TABLE WellHeader (
    "Well ID" TEXT PRIMARY KEY NOT NULL,
    "Well Name" TEXT,
    "Operator" TEXT,
    "Status" TEXT,
    "Field" TEXT,
    "Scout Field" TEXT,
    "Latitude" REAL,
    "Longitude" REAL,
    "BH Latitude" REAL,
    "BH Longitude" REAL,
    "Spud date" TEXT,
    "Permit date" TEXT,
    "User date" TEXT,
    "Data date" TEXT,
    "Comp Date" TEXT,
    "Fm at TD" TEXT,
    "TD" REAL,
    "Elevation" REAL,
    "Proposed" INTEGER NOT NULL DEFAULT 0,
    "Protected" INTEGER NOT NULL DEFAULT 0
);

-- Well data by kind: "Name" is the formation (or curve, test or fault name), "Zone" the
-- producing or reservoir zone, "Depth" the measured depth and "Value" the kind's number
-- (TVDSS of a top, cumulative volume of production, pressure of a test, ...).
CREATE TABLE Completions ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX Completions_well ON Completions ("Well ID");
CREATE TABLE Cores ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX Cores_well ON Cores ("Well ID");
CREATE TABLE DSTs ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX DSTs_well ON DSTs ("Well ID");
CREATE TABLE IPs ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX IPs_well ON IPs ("Well ID");
CREATE TABLE ProductionTests ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX ProductionTests_well ON ProductionTests ("Well ID");
CREATE TABLE Faults ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX Faults_well ON Faults ("Well ID");
CREATE TABLE VelocitySurveys ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX VelocitySurveys_well ON VelocitySurveys ("Well ID");
CREATE TABLE RasterLogs ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX RasterLogs_well ON RasterLogs ("Well ID");
CREATE TABLE Microseismic ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX Microseismic_well ON Microseismic ("Well ID");
CREATE TABLE MechanicalData ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX MechanicalData_well ON MechanicalData ("Well ID");
CREATE TABLE TubingData ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX TubingData_well ON TubingData ("Well ID");
CREATE TABLE TubingEquipment ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX TubingEquipment_well ON TubingEquipment ("Well ID");
CREATE TABLE Production ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Oil" REAL, "Gas" REAL, "Water" REAL);
CREATE INDEX Production_well ON Production ("Well ID");
CREATE TABLE Perforations ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Top" REAL, "Base" REAL);
CREATE INDEX Perforations_well ON Perforations ("Well ID");
CREATE TABLE Tops ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL);
CREATE INDEX Tops_well ON Tops ("Well ID");
CREATE TABLE Logs ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Curve" TEXT);
CREATE INDEX Logs_well ON Logs ("Well ID");
CREATE TABLE Reserves ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Source" TEXT, "Oil EUR" REAL, "Gas EUR" REAL, "Oil Reserves" REAL, "Gas Reserves" REAL);
CREATE INDEX Reserves_well ON Reserves ("Well ID");
CREATE TABLE Workovers ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Kind" TEXT);
CREATE INDEX Workovers_well ON Workovers ("Well ID");
CREATE TABLE Workovers12 ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Kind" TEXT);
CREATE INDEX Workovers12_well ON Workovers12 ("Well ID");
CREATE TABLE WorkoversCAP ("Well ID" TEXT NOT NULL, "Name" TEXT, "Zone" TEXT, "Date" TEXT, "Depth" REAL, "Value" REAL, "Kind" TEXT);
CREATE INDEX WorkoversCAP_well ON WorkoversCAP ("Well ID");

CREATE TABLE DeviationSurveys ("Well ID" TEXT NOT NULL, "MD" REAL NOT NULL, "Inclination" REAL NOT NULL, "Azimuth" REAL NOT NULL);
CREATE INDEX DeviationSurveys_well ON DeviationSurveys ("Well ID", "MD");
CREATE TABLE FormationAliases ("Alias" TEXT NOT NULL, "Formation" TEXT NOT NULL);
CREATE INDEX FormationAliases_alias ON FormationAliases ("Alias");
CREATE TABLE Zones ("Zone" TEXT NOT NULL, "Attribute" TEXT NOT NULL);
CREATE TABLE ZoneValues ("Well ID" TEXT NOT NULL, "Zone" TEXT NOT NULL, "Attribute" TEXT NOT NULL, "Value" REAL);
CREATE INDEX ZoneValues_well ON ZoneValues ("Well ID");
CREATE TABLE ProductionZones ("Zone" TEXT NOT NULL, "Owner" TEXT NOT NULL);
CREATE TABLE CurveAliases ("Alias" TEXT NOT NULL, "Curve" TEXT NOT NULL, "Position" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE SourcePriority ("List Name" TEXT NOT NULL, "ID" INTEGER NOT NULL, "Source" TEXT NOT NULL);
-- Land-grid polygons: the congressional description of each polygon.
CREATE TABLE LandGrid (
    "POLYGON ID" INTEGER PRIMARY KEY,
    "Range" TEXT, "Range Dir" TEXT, "Section" TEXT, "Township" TEXT, "Spare" TEXT,
    "Township Dir" TEXT, "Meridian" TEXT, "Quarter" TEXT, "Lot" TEXT
);
-- Project-wide settings: depth unit ("Depth Unit": "feet" or "meters") and user defaults.
CREATE TABLE ProjectSettings ("Name" TEXT PRIMARY KEY NOT NULL, "Value" TEXT);
-- Display names of columns.
CREATE TABLE FieldAliases ("Table" TEXT NOT NULL, "Field" TEXT NOT NULL, "Alias" TEXT NOT NULL);

