// The engine library is built from vtd_core; this unit only gives the target a source.
