// CORVDataInitializer: the data sibling's entry point for the current project.
#pragma once

class CORVDataFactory;
class CORVUserDefaultsImpl;
class CORVUnitsObjectImpl;

class CORVDataInitializer
{
public:
    /// The data factory (one per process; its services work on the current project).
    static CORVDataFactory* GetDataFactory();
    /// The user defaults, read from the current project on first use and after the project
    /// changes. Never null; without a project database the defaults are the built-in ones.
    static CORVUserDefaultsImpl* GetUserDefaults();
    /// The project's units, read like the user defaults. Never null.
    static CORVUnitsObjectImpl* GetUnitsObject();
    /// Forgets the read defaults and closes the project database (the next use reads again).
    static void Reset();
};
