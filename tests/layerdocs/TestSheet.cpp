/*
 * Supplies the run-time class data behind CTestSheet's DECLARE_SERIAL, with schema number 1.
 */
#include "TestSheet.h"

IMPLEMENT_SERIAL(CTestSheet, CSheet, 1)
