-- Sample wells for the project database. The number of wells is the one row of
-- temp.sample_size (made by scripts/make-sample-project.sh). Everything is derived from the
-- well number, so the same size always gives the same project.

CREATE TEMP TABLE n AS
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < (SELECT size FROM temp.sample_size))
SELECT i FROM c;

CREATE TEMP TABLE formations (k INTEGER, name TEXT, zone TEXT);
INSERT INTO formations VALUES (0, 'Belly River', 'Upper'), (1, 'Cardium', 'Upper'), (2, 'Viking', 'Middle'),
  (3, 'Mannville', 'Lower'), (4, 'Nisku', 'Lower');

INSERT INTO WellHeader ("Well ID", "Well Name", "Operator", "Status", "Field", "Scout Field", "Latitude", "Longitude",
  "BH Latitude", "BH Longitude", "Spud date", "Permit date", "User date", "Data date", "Comp Date", "Fm at TD", "TD",
  "Elevation", "Proposed", "Protected")
SELECT printf('W%05d', i),
  printf('%s %d-%d', CASE i % 4 WHEN 0 THEN 'Acme' WHEN 1 THEN 'Zenith' WHEN 2 THEN 'O''Brien' ELSE 'Prairie' END, i % 36 + 1, i / 36 + 1),
  CASE (i * 7) % 6 WHEN 0 THEN 'Acme Energy' WHEN 1 THEN 'Zenith Oil' WHEN 2 THEN 'O''Brien Resources'
    WHEN 3 THEN 'Prairie Gas' WHEN 4 THEN 'North Star' ELSE 'Summit' END,
  CASE i % 5 WHEN 0 THEN 'Oil' WHEN 1 THEN 'Gas' WHEN 2 THEN 'Dry' WHEN 3 THEN 'Suspended' ELSE 'Abandoned' END,
  CASE (i / 50) % 3 WHEN 0 THEN 'Pembina' WHEN 1 THEN 'Swan Hills' ELSE 'Judy Creek' END,
  NULL,
  5600000.0 + (i / 25) * 800 + (i * 53) % 100 * 3,
  500000.0 + (i % 25) * 800 + (i * 37) % 100 * 3,
  CASE WHEN i % 4 = 0 THEN 5600000.0 + (i / 25) * 800 + 450 END,
  CASE WHEN i % 4 = 0 THEN 500000.0 + (i % 25) * 800 + 260 END,
  printf('%04d-%02d-%02d', 1985 + i % 35, 1 + i % 12, 1 + i % 28),
  printf('%04d-%02d-%02d', 1985 + i % 35, 1 + (i + 11) % 12, 1 + (i * 3) % 28),
  NULL, printf('%04d-01-15', 2000 + i % 20),
  printf('%04d-%02d-%02d', 1985 + i % 35, 1 + (i + 2) % 12, 1 + i % 28),
  (SELECT name FROM formations WHERE k = i % 5),
  1200.0 + (i * 37) % 1500, 700.0 + (i * 13) % 200,
  i % 50 = 0, i % 40 = 0
FROM n;

INSERT INTO Tops ("Well ID", "Name", "Zone", "Depth", "Value")
SELECT printf('W%05d', i), f.name, f.zone, 400.0 + f.k * 250 + (i * 7) % 40, 400.0 + f.k * 250 + (i * 7) % 40 - (700.0 + (i * 13) % 200)
FROM n JOIN formations f ON f.k <= i % 5;

INSERT INTO FormationAliases VALUES ('Colorado Gp', 'Cardium'), ('Colorado Gp', 'Viking'), ('Lower Cret', 'Mannville'),
  ('Lower Cret', 'Viking');

-- Production: three yearly rows for oil and gas wells.
INSERT INTO Production ("Well ID", "Name", "Zone", "Date", "Oil", "Gas", "Water", "Value")
SELECT printf('W%05d', i), f.name, f.zone, printf('%04d-12-31', 2005 + i % 10 + y),
  CASE WHEN i % 5 = 0 THEN 1000.0 + (i * 17) % 900 ELSE 0 END,
  CASE WHEN i % 5 = 1 THEN 50000.0 + (i * 31) % 40000 ELSE (i * 3) % 200 END,
  (i * 11) % 300,
  CASE WHEN i % 5 = 0 THEN 1000.0 + (i * 17) % 900 ELSE 50000.0 + (i * 31) % 40000 END
FROM n JOIN formations f ON f.k = 1 + i % 3 JOIN (SELECT 0 AS y UNION ALL SELECT 1 UNION ALL SELECT 2) ON 1
WHERE i % 5 IN (0, 1);
INSERT INTO ProductionZones SELECT name, 'PUBLIC' FROM formations WHERE k BETWEEN 1 AND 3;

-- Reserves by source, and the order of the sources.
INSERT INTO Reserves ("Well ID", "Name", "Zone", "Source", "Oil EUR", "Gas EUR", "Oil Reserves", "Gas Reserves")
SELECT printf('W%05d', i), f.name, f.zone, s.source,
  CASE WHEN i % 5 = 0 THEN 20000.0 + (i * 7) % 5000 + s.shift END,
  CASE WHEN i % 5 = 1 THEN 900000.0 + (i * 13) % 50000 + s.shift END,
  CASE WHEN i % 5 = 0 THEN 5000.0 + (i * 7) % 900 END,
  CASE WHEN i % 5 = 1 THEN 200000.0 + (i * 13) % 9000 END
FROM n JOIN formations f ON f.k = 1 + i % 3
JOIN (SELECT 'Operator' AS source, 0 AS shift UNION ALL SELECT 'Consultant', 500) s ON 1
WHERE i % 5 IN (0, 1);
INSERT INTO SourcePriority VALUES ('Default', 1, 'Operator'), ('Default', 2, 'Consultant'),
  ('Consultant First', 1, 'Consultant'), ('Consultant First', 2, 'Operator');

INSERT INTO Perforations ("Well ID", "Name", "Zone", "Date", "Top", "Base", "Depth", "Value")
SELECT printf('W%05d', i), f.name, f.zone, printf('%04d-06-01', 2004 + i % 10),
  400.0 + f.k * 250 + (i * 7) % 40 + 2, 400.0 + f.k * 250 + (i * 7) % 40 + 8, 400.0 + f.k * 250 + (i * 7) % 40 + 2, 6
FROM n JOIN formations f ON f.k = 1 + i % 3 WHERE i % 5 IN (0, 1, 3);
INSERT INTO Completions ("Well ID", "Name", "Zone", "Date", "Depth", "Value")
SELECT "Well ID", "Name", "Zone", "Date", "Top", 1 FROM Perforations;

-- Deviated surveys: every fourth well builds 3 degrees per station from the fifth station,
-- up to 45 degrees, on its own azimuth.
INSERT INTO DeviationSurveys
SELECT printf('W%05d', i), s.j * 100.0, CASE WHEN s.j < 5 THEN 0 ELSE min((s.j - 4) * 3.0, 45) END, (i * 29) % 360
FROM n JOIN (WITH RECURSIVE st(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM st WHERE j < 25) SELECT j FROM st) s
  ON s.j * 100.0 <= 1200.0 + (i * 37) % 1500
WHERE i % 4 = 0;

INSERT INTO Cores ("Well ID", "Name", "Zone", "Date", "Depth", "Value")
SELECT printf('W%05d', i), f.name, f.zone, printf('%04d-03-01', 1990 + i % 25), 400.0 + f.k * 250 + 5, 400.0 + f.k * 250 + 5
FROM n JOIN formations f ON f.k = i % 5 WHERE i % 7 = 0;
INSERT INTO DSTs ("Well ID", "Name", "Zone", "Date", "Depth", "Value")
SELECT printf('W%05d', i), f.name, f.zone, printf('%04d-04-01', 1990 + i % 25), 400.0 + f.k * 250 + 10, 8000.0 + (i * 3) % 2000
FROM n JOIN formations f ON f.k = i % 5 WHERE i % 9 = 0;
INSERT INTO ProductionTests ("Well ID", "Name", "Zone", "Date", "Depth", "Value")
SELECT printf('W%05d', i), f.name, f.zone, printf('%04d-05-01', 1995 + i % 20), 400.0 + f.k * 250 + 3, 0.5 + (i % 10) / 4.0
FROM n JOIN formations f ON f.k = 1 + i % 3 WHERE i % 6 = 0;
INSERT INTO IPs ("Well ID", "Name", "Zone", "Date", "Depth", "Value")
SELECT printf('W%05d', i), f.name, f.zone, printf('%04d-07-01', 1995 + i % 20), 400.0 + f.k * 250 + 4, 20.0 + (i * 7) % 300
FROM n JOIN formations f ON f.k = 1 + i % 3 WHERE i % 8 = 0;
INSERT INTO Faults ("Well ID", "Name", "Depth", "Value")
SELECT printf('W%05d', i), printf('F%d', i % 4), 900.0 + (i * 11) % 600, -(200.0 + (i * 11) % 600) FROM n WHERE i % 13 = 0;
INSERT INTO VelocitySurveys ("Well ID", "Name", "Date") SELECT printf('W%05d', i), 'Checkshot', '2001-01-01' FROM n WHERE i % 17 = 0;
INSERT INTO Logs ("Well ID", "Name", "Curve", "Depth")
SELECT printf('W%05d', i), c.alias, c.curve, 0 FROM n JOIN (SELECT 'Gamma' AS alias, 'GR' AS curve, 1 AS m
  UNION ALL SELECT 'Sonic', 'DT', 2 UNION ALL SELECT 'Density', 'RHOB', 3) c ON i % (c.m + 1) = 0;
INSERT INTO CurveAliases VALUES ('Gamma', 'GR', 1), ('Gamma', 'SGR', 2), ('Sonic', 'DT', 1), ('Sonic', 'DTC', 2),
  ('Density', 'RHOB', 1);
INSERT INTO RasterLogs ("Well ID", "Name") SELECT printf('W%05d', i), 'Raster' FROM n WHERE i % 3 = 0;
INSERT INTO Microseismic ("Well ID", "Name", "Date") SELECT printf('W%05d', i), 'Array', '2015-02-01' FROM n WHERE i % 97 = 0;
INSERT INTO Workovers ("Well ID", "Name", "Date", "Kind")
SELECT printf('W%05d', i), 'Cardium', printf('%04d-09-01', 2008 + i % 10),
  CASE i % 3 WHEN 0 THEN 'Workover' WHEN 1 THEN 'Sidetrack' ELSE 'Subsequent' END FROM n WHERE i % 11 = 0;
INSERT INTO Workovers12 SELECT * FROM Workovers WHERE "Date" >= '2012-01-01';
INSERT INTO WorkoversCAP SELECT * FROM Workovers WHERE "Kind" <> 'Subsequent';
INSERT INTO MechanicalData ("Well ID", "Name") SELECT printf('W%05d', i), 'Casing' FROM n WHERE i % 5 = 1;
INSERT INTO TubingData ("Well ID", "Name") SELECT printf('W%05d', i), 'Tubing' FROM n WHERE i % 5 = 2;
INSERT INTO TubingEquipment ("Well ID", "Name") SELECT printf('W%05d', i), 'Packer' FROM n WHERE i % 10 = 3;

INSERT INTO Zones VALUES ('Cardium', 'Porosity'), ('Cardium', 'Net Pay'), ('Cardium', 'Sw'), ('Viking', 'Porosity'),
  ('Viking', 'Net Pay'), ('Viking', 'Sw');
INSERT INTO ZoneValues
SELECT printf('W%05d', i), z."Zone", z."Attribute",
  CASE z."Attribute" WHEN 'Porosity' THEN 0.05 + (i % 20) / 100.0 WHEN 'Net Pay' THEN 2.0 + i % 15 ELSE 0.2 + (i % 5) / 20.0 END
FROM n JOIN Zones z ON 1 WHERE i % 2 = 0;

-- Land-grid polygons: one per section of a few townships.
INSERT INTO LandGrid
SELECT i, printf('%d', 1 + i % 30), 'W', printf('%03d', 1 + i % 36), printf('%d', 40 + i / 36), '', 'N', 'W5',
  CASE i % 4 WHEN 0 THEN 'NE' WHEN 1 THEN 'NW' WHEN 2 THEN 'SW' ELSE 'SE' END, printf('%d', 1 + i % 16)
FROM n WHERE i <= 144;

INSERT INTO FieldAliases VALUES ('WellHeader', 'Spud date', 'Spud Date'), ('WellHeader', 'TD', 'Total Depth');
INSERT INTO ProjectSettings VALUES ('Depth Unit', 'meters'), ('Workover Table', '1'), ('Depth Reference', 'TVDSS'),
  ('Source Priority List', 'Default');

DROP TABLE temp.n;
DROP TABLE temp.formations;
