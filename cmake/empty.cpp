// The engine library is built from vtd_interface and the libraries below it; this unit only gives the target a source.
