#pragma once

#include "name_comparison.h"
#include "name_digests.h"
#include "name_list.h"

// The report: every name whose twin, the name followed by "32", is also in the list, with names
// compared as `comparison` says. Lines keep list order and each name's own letter case, one line
// per entry, duplicates included. `digests`, where the names were gathered with them, spare the
// report a pass over the names.
NameList ReportTwins(const NameList& names, const NameComparison& comparison, const NameDigests* digests = nullptr);
